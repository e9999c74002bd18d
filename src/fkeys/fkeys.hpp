// Function-key actions: the handlers, the dispatch by type letter, the away
// message and the directory search.
#pragma once

#include "fkeys/fkey_types.hpp"
#include "menu/shell.hpp"

namespace ms {

// Runs the action of fkeys[k] for a served press of key k.
Next dispatch_fkey(Shell& shell, int k);

Next show_away_message(Shell& shell);
Next search_directory(Shell& shell, const Text& label, const Text& command);

}  // namespace ms
