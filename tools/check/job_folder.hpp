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
// may write anywhere, gets a note naming the owner and mode of a folder of
// another user that no one but root may write.
std::optional<JobFinding> job_folder_finding(const std::string& dir);

}  // namespace ms::check
