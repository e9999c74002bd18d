/*
 * Enters the directory, then proves it listable by opening it, handing back errno's text on
 * failure.
 */
#include "start_dir.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ms {

bool enter_directory(const std::string& dir, std::string& why) {
  if (dir.empty()) {
    why = std::strerror(ENOENT);
    return false;
  }
  if (::chdir(dir.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  // chdir needs only search permission; listing needs read permission, so this can still fail.
  DIR* d = ::opendir(".");
  if (d == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  ::closedir(d);
  return true;
}

}  // namespace ms
