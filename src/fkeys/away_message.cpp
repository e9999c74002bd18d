// The away message: the user types a message, which then moves down the
// screen under a fixed header, in a new colour at every redraw, until a key
// is pressed.

#include "fkeys/fkeys.hpp"

namespace ms {

namespace {

const Text kAwayHeader = Text(14, ' ') + "********** I Am Currently Out Of The Office **********";

// The frame pause: five passes of 30000 counted steps.
constexpr long kFramePause = 5 * 30000L;

}  // namespace

Next show_away_message(Shell& shell) {
  Console& con = shell.con;

  // The screen is cleared in whatever colours the interrupted activity left.
  con.clear_screen();
  con.put_line("");
  con.put_line("");
  con.put_line("Input the Message You Want to Appear on the Screen");
  con.put_line("");
  con.put_line("");
  const Text message = con.read_keyboard_line("", LineForm::field);
  con.set_colour(colour::kYellow, colour::kBlack);

  // A key typed right after the entry ends the screen before any frame.
  if (con.poll_key()) return Next{Next::show_idle_then_menu};

  int row = 5;
  for (;;) {
    for (int fg = colour::kBlue; fg <= colour::kWhite; ++fg) {
      if (fg == colour::kDarkGrey) continue;
      con.boundary();
      {
        // A frame and its pause are one step; keys typed meanwhile wait for
        // the poll after it.
        Console::Step step(con);
        con.clear_screen();
        con.set_cursor(row, 1);
        con.put_line(kAwayHeader);
        con.put_line("");
        con.put_line(message);
        con.pause(kFramePause);
      }
      // Each frame is drawn in the colour set after the one before it.
      con.set_colour(fg, colour::kBlack);
      if (con.poll_key()) return Next{Next::show_idle_then_menu};
      row += 5;
      if (row > 20) row = 5;
    }
  }
}

}  // namespace ms
