// The menu screen: header, function-key entries, the items in two columns
// and the prompt line.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// The prompt line at the foot of the screen, and the column from which the
// selection loop echoes the highlighted item's letter and the path command
// shows its entry.
constexpr int kPromptRow = 25;
constexpr int kEchoCol = 70;

// Paints the open menu and counts its items and function keys; the traps of
// the shown keys are left enabled, all others disabled.
void paint_menu(Shell& shell);

// The item line of item i (1..20) at its place: highlighted, or normal as
// the selection loop redraws it.
void draw_item_line(Shell& shell, int i, bool highlighted);

}  // namespace ms
