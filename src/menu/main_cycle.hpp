// Start-up and the main cycle, and the entries of the cycle that move
// between menus.
#pragma once

#include <optional>

#include "menu/shell.hpp"

namespace ms {

// Start-up (colours, MAIN loaded; every key trap stays disabled until the
// first paint) and the main cycle; runs until the program ends by throwing
// ProgramEnd or Failure. A served function-key press continues at
// actions.dispatch_fkey.
void run_shell(Shell& shell);

Next show_idle_then_menu(Shell& shell);
Next show_menu(Shell& shell);
Next open_submenu(Shell& shell, const Text& name);
Next menu_back(Shell& shell);

// What Enter on item selected_index leads to: open_submenu or launch_selected.
Next classify_selected(Shell& shell);
// The submenu an item's command opens when Enter chooses it; nullopt for a job.
std::optional<Text> enter_submenu(const Text& command);

}  // namespace ms
