// The path command: "=" and item letters jump from MAIN through submenus to
// an item anywhere in the menu tree.
#pragma once

#include <optional>

#include "menu/shell.hpp"

namespace ms {

// Reads the path after "=" and walks it; always continues at
// resume_selection.
Next path_command(Shell& shell);

// The submenu a typed path goes through at an item that is not its last;
// nullopt where the path fails.
std::optional<Text> path_submenu(const Text& command);

}  // namespace ms
