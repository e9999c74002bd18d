// menushell-check: reads menu files with the program's own loader and
// reports what would end the program or not do what the author meant, as
// FILE:LINE:COLUMN: error|warning|note: text lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "toolkit/tool_files.hpp"

namespace ms {

// Runs the checker on its arguments (without the program name): findings to
// `out`, usage and I/O trouble to `err`. Returns the exit status: 0 when
// nothing was found, 1 when something was, 2 on usage or I/O trouble.
// Files are rewritten through `ops`.
int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const ToolFileOps& ops = host_tool_ops());

}  // namespace ms
