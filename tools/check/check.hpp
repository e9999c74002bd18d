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

namespace check {
struct SystemPlaces;
}

// The same, with the system's files and programs for --user taken from
// `places`: for the checker's tests, which have no other way to give them.
int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const check::SystemPlaces& places);

// One line of a job of a menu, where the menu file holds it.
struct MenuJobLine {
  std::string file;  // the menu file: the folder given, then its name
  int line = 0;      // of the line's first byte in the file
  int column = 0;
  std::string who;  // "item A", "F2"
  std::string text;
};

// Every line of every job that the menus reached from MAIN.MNU in `folder`
// hand off, as the checker reads them; nothing when there is no menu.
std::vector<MenuJobLine> menu_job_lines(const std::string& folder);

}  // namespace ms
