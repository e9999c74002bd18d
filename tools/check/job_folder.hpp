// Whether menushell can write its job file where it writes it: NEXTJOB.BAT
// goes into the folder it runs in (or the folder given by --job-dir), as a
// new file renamed over the old one, at every job, at Esc on the top menu
// and at Ctrl-C. A user who cannot create a file there meets the error
// report "Disk Write Protect" (or the like) at each of them.
#pragma once

#include <optional>
#include <string>

#include "job_program.hpp"

namespace ms::check {

// The finding on the folder `dir` for the user running the check, or
// nullopt. A user who cannot create a file there gets an error; root, who
// may write anywhere, gets a note when no other user may write the folder,
// naming its owner and mode, since the one who runs the menus is mostly not
// root.
std::optional<JobFinding> job_folder_finding(const std::string& dir);

}  // namespace ms::check
