// Programs with a way out of the menu: a job that starts one gives the
// operator a shell, any command, or any file the account can read or
// write. One row of a table per program says what it allows and what to
// use instead; a row may hold for some uses only (nano without -R, less
// where the loop's LESSSECURE=1 does not reach, a shell with no script).
// Under sudo every row holds, and it is root's way out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "deployment.hpp"

namespace ms::check {

struct WayOut {
  std::size_t offset = 0;  // of the program's word in the line
  Finding::Level level = Finding::Level::error;
  std::string text;
};

// The programs with a way out that the job line `line` of `who` ("item A",
// "F2") starts, each command of the line looked at (through exec, env,
// nice, sudo and the like to the program they start).
std::vector<WayOut> way_outs(std::string_view line, const std::string& who);

}  // namespace ms::check
