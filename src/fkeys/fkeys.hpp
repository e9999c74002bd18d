// Function-key actions: the handlers, the dispatch by type letter, the away
// message and the directory search.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// The action a function key's type letter selects; the letter is compared
// exactly ("u" is not "U"), and every other letter hands off a job.
enum class FkeyAction { job, away_message, rolvek, program, search, submenu };
FkeyAction fkey_action(const Text& type);

// Runs the action of fkeys[k] for a served press of key k.
Next dispatch_fkey(Shell& shell, int k);

Next show_away_message(Shell& shell);
Next search_directory(Shell& shell, const Text& label, const Text& command);

}  // namespace ms
