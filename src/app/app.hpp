// Assembles the whole program on a console: the shell state with every
// action wired in, then the main cycle.
#pragma once

#include "console/console.hpp"
#include "menu/shell.hpp"

namespace ms {

// Fills in the entries that live above the menu engine: the job hand-off,
// the quit and the function-key actions.
void wire_actions(Shell& shell);

// Runs menushell until it ends (throws ProgramEnd or Failure). Running out
// of memory anywhere in it ends it with the out-of-memory error report.
void run_menushell(Console& console);

}  // namespace ms
