#include "toolkit/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ms {
namespace {

std::optional<WriteFailure> failed(WriteFailure::Step step, int err) {
  return WriteFailure{step, err};
}

std::optional<WriteFailure> write_in_place(const std::string& path, std::string_view bytes,
                                           bool refuse_terminal) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(WriteFailure::Step::open, errno);
  if (refuse_terminal && ::isatty(fd)) {
    ::close(fd);
    return failed(WriteFailure::Step::terminal, 0);
  }
  const bool ok = write_all_to(fd, bytes);
  const int err = errno;
  if (::close(fd) != 0 && ok) return failed(WriteFailure::Step::write, errno);
  if (!ok) return failed(WriteFailure::Step::write, err);
  return std::nullopt;
}

// The mode a file at `path` is to have: its own when it exists, else what
// a new file gets under the umask.
mode_t mode_for(const struct stat* existing) {
  if (existing) return existing->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a file that takes nothing more
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<WriteFailure> write_whole(const std::string& path, std::string_view bytes,
                                        bool refuse_terminal) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A rename would put a plain file in the place of a device or a pipe.
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(path, bytes, refuse_terminal);

  const std::size_t slash = path.rfind('/');
  std::string tmp = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  tmp += ".menushell-tool-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failed(WriteFailure::Step::temporary, errno);
  // mkstemp makes the file 0600.
  bool ok = ::fchmod(fd, mode_for(exists ? &st : nullptr)) == 0 && write_all_to(fd, bytes) &&
            ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  WriteFailure::Step step = WriteFailure::Step::write;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
    step = WriteFailure::Step::replace;
  }
  if (ok) return std::nullopt;
  ::unlink(tmp.c_str());
  return failed(step, err);
}

}  // namespace ms
