// The ways control leaves an activity for good: a served function-key press,
// a quit asked for where the screen could not be shown, a failure, the end of
// the program, and the end of a scripted host's keys. These are the
// program's only exceptions, and three places catch them: the main cycle
// (src/menu/main_cycle.cpp) catches FkeyPress and QuitRequest and goes on;
// run_to_end (src/app/app.hpp) ends a run on ProgramEnd, Failure and
// ScriptEnd, and on std::bad_alloc as an out-of-memory failure, and says how
// it ended; load_menu_outcome (src/menu/menu_file.hpp) gives the failure of
// one menu load to the menu checker.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "dosfs/error.hpp"

namespace ms {

// The call site of a console operation; part of the error report's address.
#if defined(__cpp_lib_source_location)
using Site = std::source_location;
#else
// For a compiler whose library lacks std::source_location (clang 14 with
// libstdc++ 12, used for the fuzz build): the same interface from builtins.
class Site {
 public:
  static constexpr Site current(const char* file = __builtin_FILE(),
                                std::uint_least32_t line = __builtin_LINE()) noexcept {
    Site s;
    s.file_ = file;
    s.line_ = line;
    return s;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }
  constexpr const char* function_name() const noexcept { return ""; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

// A pending function-key press served at a step boundary: the running
// activity is abandoned and the key's action runs.
struct FkeyPress {
  int key;  // 1 to 10
};

// The user asked to quit where the screen could not be shown (Ctrl-C on a
// terminal too small for it): the program quits as from the menu.
struct QuitRequest {};

// A failing console operation. `segment` names the operation, `offset` its
// call site; both are the same in every run.
struct Failure {
  Error error;
  std::uint16_t segment;
  std::uint16_t offset;
};

// The end of the program: normal end, or another program to start in its
// place (exec_path set; already checked to exist and be startable).
struct ProgramEnd {
  std::optional<std::string> exec_path;
};

// A host's input has run out while the program still waits for it: the
// scripted host of the tests and tools throws it when its script is used up.
// It ends the run where it stands.
struct ScriptEnd {};

}  // namespace ms
