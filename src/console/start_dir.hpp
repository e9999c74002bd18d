// The folder the program runs in: entered before the terminal is touched,
// so that a wrong folder is refused with a plain message.
#pragma once

#include <string>

namespace ms {

// Makes `dir` the current directory and checks that its file list can be
// read (menu files are looked up by listing it). Returns false with the
// system's reason ("No such file or directory", "Permission denied", ...)
// in `why` when either fails; the current directory may then have changed
// only if the listing failed.
bool enter_directory(const std::string& dir, std::string& why);

}  // namespace ms
