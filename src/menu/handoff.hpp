// The menu's side of the hand-off: the chosen job written to the job file
// for the loop outside, through the action slot, and the quit without a job.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// Writes the job file (its first line, the job lines, end mark) and shows the
// wait screen. The action slot is closed afterwards. The job, with the
// current menu and `choice` (an item letter or F1..F10), becomes the run's
// end report.
void write_job_file(Shell& shell, const Text& label, const Text& command,
                    std::string_view choice = "");

// The file name of the menu shown now ("MAIN.MNU"), as end reports name it.
std::string menu_file_name(const Shell& shell);

// Hand off item selected_index and end; never returns.
Next launch_selected(Shell& shell);
// An empty job file (only the end mark) and end; never returns.
Next quit_to_dos(Shell& shell);

}  // namespace ms
