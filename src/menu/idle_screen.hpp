// The idle screen: a small box with the time, three lines and the date,
// jumping about a blank screen until a key is pressed.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// Runs until a key is pressed (the key is dropped).
void show_idle_screen(Shell& shell);

// A random whole number 1..limit: hundredths of random_unit(), drawn again
// until one fits.
int pick_position(Shell& shell, int limit);

}  // namespace ms
