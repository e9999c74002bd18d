// The function-key handlers and the dispatch of a served press by the type
// letter of its entry.

#include "fkeys/fkeys.hpp"

#include <string>

#include "menu/handoff.hpp"

namespace ms {

Next dispatch_fkey(Shell& shell, int k) {
  Console& con = shell.con;
  const bool known = k >= 1 && k <= 10;
  const FKey entry = known ? shell.fkeys[k] : FKey{};
  const Text& label = entry.label;
  const Text& command = entry.command;

  std::string choice(1, 'F');
  choice += std::to_string(k);
  const FkeyAction action = fkey_action(known ? shell.type_letters[k] : Text());
  if (action == FkeyAction::rolvek || action == FkeyAction::program) {
    con.end_report() = EndReport{};
    con.end_report().event = EndReport::Event::program;
    con.end_report().menu = menu_file_name(shell);
    con.end_report().choice = choice;
  }
  switch (action) {
    case FkeyAction::away_message:
      return show_away_message(shell);
    case FkeyAction::rolvek:
      con.run_program("ROLVEK");
    case FkeyAction::program:
      con.set_colour(colour::kLightGrey, colour::kBlack);
      con.clear_screen();
      for (int i = 0; i < 3; ++i) con.put_line("");
      con.put_line(label);
      con.run_program(command);
    case FkeyAction::search:
      return search_directory(shell, label, command);
    case FkeyAction::submenu:
      // The command is the menu name as it stands: no upper-casing, no
      // extension removed.
      return Next{Next::open_submenu, command};
    case FkeyAction::job:
      break;
  }
  write_job_file(shell, label, command, choice);
  con.end_program();
}

}  // namespace ms
