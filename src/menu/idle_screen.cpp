// The idle screen: a small box with the time, three lines of text and the
// date on a blank screen, jumping to a new random place every sixteen polls
// until a key is pressed.

#include "menu/idle_screen.hpp"

#include <cmath>

#include "menu/menu_layout.hpp"

namespace ms {

int pick_position(Shell& shell, int limit) {
  for (;;) {
    const int n = static_cast<int>(std::floor(shell.con.random_unit() * 100));
    if (n >= 1 && n <= limit) return n;
  }
}

void show_idle_screen(Shell& shell) {
  Console& con = shell.con;
  for (;;) {
    con.set_colour(shell.colours.item_label_fg, shell.colours.background);
    const int row = pick_position(shell, 19);
    const int col = pick_position(shell, layout::kIdleColLimit);
    con.clear_screen();
    const Text time_line = "   " + con.time_text() + "   ";
    const Text date_line = "  " + con.today_text() + "  ";

    con.set_colour(colour::kYellow, colour::kBlue);
    con.set_cursor(row, col);
    con.put_text(time_line);
    con.set_colour(colour::kWhite, colour::kBlue);
    con.set_cursor(row + 1, col);
    con.put_text(shell.idle_line_1);
    con.set_cursor(row + 2, col);
    con.put_text(shell.idle_line_2);
    con.set_cursor(row + 3, col);
    con.put_text(shell.idle_line_3);
    con.set_colour(colour::kLightRed, colour::kBlue);
    con.set_cursor(row + 4, col);
    con.put_text(date_line);

    // Until it jumps, the box rests: nothing is drawn.
    con.expect_rest(16, 16 * 10000L);
    for (int poll = 1; poll <= 16; ++poll) {
      if (con.poll_key()) return;  // the key is dropped
      con.pause(10000);
    }
  }
}

}  // namespace ms
