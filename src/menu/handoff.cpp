// The job hand-off: the chosen command goes into the job file for the loop
// outside to run, and the program ends.
//
// The loop reads what is written here with the job file's own reader
// (handoff/job_file.hpp) and compares it with the end report, so:
// - the end report names exactly the lines written; it is set before the
//   file is opened, and a failure on the way replaces it with its own;
// - the file is written in one step of the console, so that a function key
//   pressed meanwhile never leaves it half-written, and through the action
//   slot, whose output reaches the disk whole or not at all (the file slots
//   end each line with CR LF and add the end mark when the slot closes);
// - a quit leaves the end mark alone, which the loop reads as the end of
//   the session.
//
// The other ends of a run (a program in the menu's place, *Break*, a
// failure) leave no job file and report themselves where they happen.

#include "menu/handoff.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "handoff/job_file.hpp"

namespace ms {

std::string menu_file_name(const Shell& shell) {
  return shell.menu_name + ".MNU";
}

void write_job_file(Shell& shell, const Text& label, const Text& command, std::string_view choice) {
  Console& con = shell.con;
  const std::vector<Text> lines = job_lines(command);
  EndReport& report = con.end_report();
  report = EndReport{};
  report.event = EndReport::Event::job;
  report.menu = menu_file_name(shell);
  report.choice = choice;
  report.label = label;
  report.lines.assign(lines.begin(), lines.end());
  // One step: a function key pressed meanwhile never leaves the file
  // half-written.
  Console::Step step(con);
  con.close_file(kActionSlot);
  con.open_output(kActionSlot, kJobFileName);
  con.set_colour(colour::kLightGrey, colour::kBlack);
  con.clear_screen();
  con.write_line(kActionSlot, kEchoOff);
  con.put_line(label);
  con.put_line("");
  con.set_colour(colour::kCyan, colour::kBlack);
  con.put_line("*** PLEASE WAIT ***");
  con.put_line("");
  con.put_line("");
  con.set_colour(colour::kBlue, colour::kBlack);
  for (const Text& line : lines) {
    con.write_line(kActionSlot, line);
    con.put_line(line);
  }
  con.close_file(kActionSlot);
  con.set_colour(colour::kLightGrey, colour::kBlack);
}

Next launch_selected(Shell& shell) {
  const int i = shell.selected_index;
  const Item chosen = i >= 0 && i <= 20 ? shell.items[i] : Item{};
  const std::string letter(1, i >= 1 && i <= 20 ? item_letter(i) : '?');
  write_job_file(shell, chosen.label, chosen.command, letter);
  shell.con.end_program();
}

Next quit_to_dos(Shell& shell) {
  Console& con = shell.con;
  Console::Step step(con);
  con.set_colour(colour::kLightGrey, colour::kBlack);
  con.clear_screen();
  con.close_file(kActionSlot);
  con.end_report() = EndReport{};
  con.end_report().event = EndReport::Event::quit;
  con.end_report().menu = menu_file_name(shell);
  con.open_output(kActionSlot, kJobFileName);
  con.end_program();  // closing the slot leaves only the end mark
}

}  // namespace ms
