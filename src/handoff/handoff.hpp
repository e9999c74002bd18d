// Handing the chosen job to the loop outside through NEXTJOB.BAT, and the
// quit without a job.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// Where a command splits into job lines: the positions of its "+" signs in
// order, or none when it holds ".BAT" (a batch file is run whole).
std::vector<std::size_t> job_line_breaks(const Text& command);
// Splits a command into job lines at its job_line_breaks, each "+" dropped:
// whole when it holds ".BAT", else at every "+".
std::vector<Text> job_lines(const Text& command);

// Writes NEXTJOB.BAT (ECHO OFF, the job lines, end byte) and shows the wait
// screen. The action slot is closed afterwards. The job, with the current
// menu and `choice` (an item letter or F1..F10), becomes the run's end
// report.
void write_job_file(Shell& shell, const Text& label, const Text& command,
                    std::string_view choice = "");

// The file name of the menu shown now ("MAIN.MNU"), as end reports name it.
std::string menu_file_name(const Shell& shell);

// Hand off item selected_index and end; never returns.
Next launch_selected(Shell& shell);
// Empty NEXTJOB.BAT (only the end byte) and end; never returns.
Next quit_to_dos(Shell& shell);

}  // namespace ms
