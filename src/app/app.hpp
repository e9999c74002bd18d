// Assembles the whole program on a console: the shell state with every
// action wired in, then the main cycle.
#pragma once

#include "console/console.hpp"

namespace ms {

// Runs menushell until it ends (throws ProgramEnd or Failure).
void run_menushell(Console& console);

}  // namespace ms
