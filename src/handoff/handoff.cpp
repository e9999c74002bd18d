// The job hand-off: the chosen command goes into NEXTJOB.BAT for the loop
// outside to run, and the program ends.

#include "handoff/handoff.hpp"

namespace ms {

std::vector<std::size_t> job_line_breaks(const Text& command) {
  // A batch file is run whole: its "+" signs are not line breaks.
  if (command.find(".BAT") != Text::npos) return {};
  std::vector<std::size_t> breaks;
  for (std::size_t plus = 0; (plus = command.find('+', plus)) != Text::npos; ++plus)
    breaks.push_back(plus);
  return breaks;
}

std::vector<Text> job_lines(const Text& command) {
  std::vector<Text> lines;
  std::size_t start = 0;
  for (const std::size_t plus : job_line_breaks(command)) {
    lines.push_back(command.substr(start, plus - start));
    start = plus + 1;
  }
  lines.push_back(command.substr(start));
  return lines;
}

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
  con.open_output(kActionSlot, "NEXTJOB.BAT");
  con.set_colour(colour::kLightGrey, colour::kBlack);
  con.clear_screen();
  con.write_line(kActionSlot, "ECHO OFF");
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
  con.open_output(kActionSlot, "NEXTJOB.BAT");
  con.end_program();  // closing the slot leaves only the end byte
}

}  // namespace ms
