#include "hosts/start.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "handoff/end_report.hpp"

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
  DIR* d = ::opendir(".");
  if (d == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  ::closedir(d);
  return true;
}

bool usable_directory(const std::string& dir, std::string& why) {
  if (dir.empty()) {
    why = std::strerror(ENOENT);
    return false;
  }
  // Opening it for reading takes what the listing takes, and fails as
  // entering it does for a file or a name too long; entering it takes search
  // permission besides.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

int take_loop_note() {
  const char* text = std::getenv("MENUSHELL_STARTED_FD");
  if (text == nullptr) return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  ::unsetenv("MENUSHELL_STARTED_FD");
  // A plain number of a descriptor above the standard three that is open now,
  // before the program opens any of its own.
  if (errno != 0 || end == text || *end != '\0' || fd < 3 || fd > 1000000) return -1;
  const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
  if (flags < 0) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  return static_cast<int>(fd);
}

namespace {

void write_line(int fd, std::string text) {
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void tell_loop_started(int fd, bool keep) {
  if (fd < 0) return;
  write_line(fd, start_note().line());
  if (!keep) ::close(fd);
}

void tell_loop_end(int fd, const std::string& line) {
  if (fd < 0) return;
  if (!line.empty()) write_line(fd, line);
  ::close(fd);
}

}  // namespace ms
