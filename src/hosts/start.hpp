// The start of the program on the host: the folder it runs in, entered
// before the terminal is touched so that a wrong folder is refused with a
// plain message, and the note to the loop that the menu has started.
#pragma once

#include <string>

namespace ms {

// Makes `dir` the current directory and checks that its file list can be
// read (menu files are looked up by listing it). Returns false with the
// system's reason ("No such file or directory", "Permission denied", ...)
// in `why` when either fails; the current directory may then have changed
// only if the listing failed.
bool enter_directory(const std::string& dir, std::string& why);

// The checks of enter_directory without entering `dir`, for the tools that
// read a menu folder by its path: false with the same reasons in `why` when
// the program would refuse the folder.
bool usable_directory(const std::string& dir, std::string& why);

// The note to the loop that started the program: that it got past its
// refusals, so that the loop can tell a refusal (status 1 or 2 without the
// note) from the status of a program that ran in the menu's place.
// take_loop_note, called first thing, takes the descriptor that
// MENUSHELL_STARTED_FD names (3 or above, open at start; -1 otherwise),
// keeps it from programs started later and removes the variable.
// tell_loop_started writes the start line to it and, unless `keep`, closes
// it; tell_loop_end writes one more line (an end report) and closes it. -1
// does nothing. A loop that has gone away loses the lines, nothing else.
int take_loop_note();
void tell_loop_started(int fd, bool keep = false);
void tell_loop_end(int fd, const std::string& line);

}  // namespace ms
