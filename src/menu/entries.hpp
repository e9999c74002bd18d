// The activities of the menu shell. Each entry of the main cycle returns the
// Next entry to run; helpers that are plain steps return nothing.
#pragma once

#include <optional>

#include "menu/shell.hpp"

namespace ms {

// Letters a..z to A..Z; every other byte unchanged.
Text upper_case(const Text& text);

// True when a label compares greater than a single blank.
bool is_present(const Text& label);

// Menu file: fills the tables and screen texts from menu_name + ".MNU".
void load_menu(Shell& shell);

// Menu screen.
void paint_menu(Shell& shell);
// The item line of item i (1..20) at its place: highlighted, or normal as
// the selection loop redraws it.
void draw_item_line(Shell& shell, int i, bool highlighted);

// Selection loop: from its start (highlight on item A), or from the
// highlight step with selected_index as the caller set it. Returns the next
// entry; for Enter that is the classification of the chosen item.
Next selection_loop(Shell& shell);
Next resume_selection(Shell& shell);

// Idle screen until a key is pressed (the key is dropped).
void show_idle_screen(Shell& shell);
int pick_position(Shell& shell, int limit);

// Main cycle entries.
Next show_idle_then_menu(Shell& shell);
Next show_menu(Shell& shell);
Next open_submenu(Shell& shell, const Text& name);
Next menu_back(Shell& shell);
// What Enter on item selected_index leads to: open_submenu or launch_selected.
Next classify_selected(Shell& shell);
// The submenu an item's command opens when Enter chooses it; nullopt for a job.
std::optional<Text> enter_submenu(const Text& command);
// The submenu a typed path goes through at an item that is not its last;
// nullopt where the path fails.
std::optional<Text> path_submenu(const Text& command);

// Path command ("=") and help viewer ("?").
Next path_command(Shell& shell);
Next show_help(Shell& shell);

}  // namespace ms
