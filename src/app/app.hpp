// Assembles the whole program on a console: the shell state with every
// action wired in, then the main cycle; and runs it to its end.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "menu/shell.hpp"

namespace ms {

// Fills in the entries that live above the menu engine: the job hand-off,
// the quit and the function-key actions.
void wire_actions(Shell& shell);

// How a run ended.
struct RunEnd {
  enum class Kind {
    returned,     // the part run returned (the whole program never does)
    program_end,  // ProgramEnd: a normal end, or exec_path starts next
    failure,      // Failure: `failure` ended it
    script_end,   // ScriptEnd: the scripted host's keys ran out
  };
  Kind kind = Kind::returned;
  // For program_end: the program to start in this one's place, if any.
  std::optional<std::string> exec_path;
  // For failure.
  Failure failure{};
};

// Runs menushell on `console` until it ends, and says how. Running out of
// memory anywhere in it ends it with the out-of-memory failure. A failure
// leaves its error report on the screen, as the program shows it at its
// end; the caller finishes the console.
RunEnd run_to_end(Console& console);

// Runs `part` of the program (the main cycle on a shell of the caller's, one
// activity) until it returns or the run ends, and says how. Nothing is drawn
// and running out of memory is not caught; a function-key press or a quit
// request that no main cycle serves passes on.
RunEnd run_to_end(const std::function<void()>& part);

}  // namespace ms
