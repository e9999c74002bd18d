/*
 * Both loops count finished bytes in `done` and reissue the call for the remainder, through the
 * caller's table.
 */
#include "dosfs/file_ops.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ms {

const FileOps& host_file_ops() {
  // open is variadic, so its address does not fit the three-argument pointer; the lambda adapts
  // it.
  static const FileOps ops = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::pread,
      ::write,
      ::fsync,
      ::close,
      ::rename,
      ::unlink,
  };
  return ops;
}

long long read_at(const FileOps& ops, int fd, char* buf, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    // With n = 10 and 4 bytes got, the next call asks for 6 at offset + 4.
    ssize_t got = ops.pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

bool write_all(const FileOps& ops, int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ops.write(fd, buf + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop would never end, and a zero return sets no errno.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace ms
