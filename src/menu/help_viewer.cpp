// The help viewer: MENU.HLP line by line on a blue screen, then one key
// and back to a freshly painted menu.

#include "menu/help_viewer.hpp"

#include "menu/menu_screen.hpp"

namespace ms {

Next show_help(Shell& shell) {
  Console& con = shell.con;

  // A press made before the viewer draws anything is served here; from
  // then on opening the file and clearing the screen are one step.
  con.boundary();
  Text line;
  {
    Console::Step step(con);
    con.set_cursor(kPromptRow, kEchoCol);
    con.set_colour(shell.colours.entry_fg, shell.colours.background);
    con.put_text(" ");
    con.open_input(kMenuSlot, "MENU.HLP");
    con.set_colour(colour::kWhite, colour::kBlue);
    con.clear_screen();
    con.read_line(kMenuSlot, line);
  }

  // The line of the read that reaches the end is not shown.
  while (!con.at_end(kMenuSlot)) {
    con.put_line(line);
    con.read_line(kMenuSlot, line);
  }

  con.boundary();
  {
    // The prompt, the wait and the close are one step: a function key
    // pressed during the wait acts only once the file is closed.
    Console::Step step(con);
    con.set_colour(colour::kYellow, colour::kBlue);
    con.put_line("");
    con.put_text("   Press Any Key to Continue ...");
    con.wait_key();
    con.close_file(kMenuSlot);
    con.clear_screen();
  }
  return Next{Next::show_menu};
}

}  // namespace ms
