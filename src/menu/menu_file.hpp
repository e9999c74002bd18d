// The menu file: NAME.MNU read into the item table, the function-key table
// and the screen texts of the open menu, and the text rules its labels and
// names are compared by.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// Letters a..z to A..Z; every other byte unchanged.
Text upper_case(const Text& text);

// True when a label compares greater than a single blank.
bool is_present(const Text& label);

// Fills the tables and screen texts from menu_name + ".MNU".
void load_menu(Shell& shell);

}  // namespace ms
