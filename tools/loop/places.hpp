// Where the loop finds things outside itself in the plain modes: the menu
// program and the checker, the demo menus, the folder it runs in. Login
// mode does not use these: it takes fixed paths and ignores the
// environment.
#pragma once

#include <string>
#include <vector>

namespace ms::loop {

// The folder of the running loop program, absolute and without links.
std::string own_folder();

// The menu program and the checker, each chosen in this one place: the
// program that the environment variable names (MENUSHELL,
// MENUSHELL_CHECK; relative to `cwd`), else the one beside the loop in
// `here`, else the one on PATH. The name alone when none is found: its
// start then fails with a message that names it.
struct ProgramPaths {
  std::string menushell;
  std::string checker;
};
ProgramPaths find_programs(const std::string& here, const std::string& cwd);

// Copies the demo menus from `source` into `dir` (made when missing),
// keeping every file already there; the copies are writable, and the
// .EXE programs runnable. False with one line for the user in `why`.
bool copy_demo(const std::string& source, const std::string& dir, std::string& why);

// Enters `dir` for the whole run. False with the reason ("Not a
// directory", "Permission denied", ...) in `why`.
bool enter_folder(const std::string& dir, std::string& why);

// The environment of the loop without what only menushell may be given.
std::vector<std::string> plain_environment();

// The current folder, absolute; empty when it cannot be told.
std::string current_folder();

}  // namespace ms::loop
