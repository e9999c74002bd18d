// The menu file: NAME.MNU read into the item table, the function-key table
// and the screen texts of the open menu, and the text rules its labels and
// names are compared by.
#pragma once

#include <optional>

#include "console/control.hpp"
#include "menu/shell.hpp"

namespace ms {

// Letters a..z to A..Z; every other byte unchanged.
Text upper_case(const Text& text);

// True when a label compares greater than a single blank.
bool is_present(const Text& label);

// Fills the tables and screen texts from menu_name + ".MNU".
void load_menu(Shell& shell);

// load_menu that gives its failure back instead of throwing it: the failure
// that ended the load (its file left open), or nullopt when the load ran
// through. A load cut short by a function-key press or by the end of a
// scripted host's keys (neither comes while a menu loads without keys)
// gives nullopt too.
std::optional<Failure> load_menu_outcome(Shell& shell);

}  // namespace ms
