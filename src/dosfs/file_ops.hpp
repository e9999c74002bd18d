// The host calls the file services make on descriptors and names, gathered
// in one table so that a test can make any one of them fail with a chosen
// errno, and the loops that carry a read or write through interruptions and
// short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace ms {

// The real table (host_file_ops) holds the system calls themselves; a test
// table may fail any call, setting errno as the host would.
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t offset);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
const FileOps& host_file_ops();

// Reads `n` bytes at `offset`, retrying interruptions and short reads.
// Returns the bytes read (fewer than `n` only at the end of the file), or
// -1 with errno set; `buf` then holds whatever came before the failure.
long long read_at(const FileOps& ops, int fd, char* buf, std::size_t n, std::uint64_t offset);

// Writes all `n` bytes, retrying interruptions and short writes. False with
// errno set when the file takes no more (EIO for a write of nothing); some
// of the bytes may have been written by then.
bool write_all(const FileOps& ops, int fd, const char* buf, std::size_t n);

// Owns a descriptor until release(): closes it when it goes, unless
// something took it over.
class FdGuard {
 public:
  FdGuard(const FileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  ~FdGuard() {
    // A close that fails here loses nothing: the descriptor was only read
    // from, or its file is being given up.
    if (fd_ >= 0) ops_.close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  const FileOps& ops_;
  int fd_;
};

}  // namespace ms
