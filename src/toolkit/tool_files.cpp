/*
 * Reads, writes, copies and removes files for the tools, reporting a failure as a stage, an errno
 * value and a path; an empty optional means success. WholeFile is the core: open or
 * open_descriptor picks a temporary file, append gathers bytes for it, and commit delivers them. A
 * regular or new target gets a temporary file beside it that is renamed over it, while a device,
 * pipe or descriptor gets an unnamed spool that is copied out. Until commit the target is
 * untouched, and the destructor drops whatever was not committed. ToolFileOps carries the system
 * calls that callers may substitute.
 */
#include "toolkit/tool_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ms {

namespace {

using Stage = FileFailure::Stage;

// The result always holds a failure, so callers can return it directly. Pass errno before any
// other call can change it.
std::optional<FileFailure> failed(Stage stage, int err, const std::string& path) {
  return FileFailure{stage, err, path};
}

// Writes all of `bytes` to `fd`; false with errno set when it takes no more.
bool write_fd(const ToolFileOps& ops, int fd, std::string_view bytes) {
  // One write may take only part of the bytes, so the rest is offered again. Empty input succeeds
  // without a call.
  while (!bytes.empty()) {
    const ssize_t n = ops.write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a file that takes nothing more
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path) {
  // "a/b" gives "a", and "/b" gives "/" because cutting at the slash would leave an empty name.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in `folder` last: without this a crash soon after may
// bring back the old file, or no file at all. A file system that cannot
// sync a folder (EINVAL) keeps its renames its own way.
std::optional<FileFailure> sync_folder(const ToolFileOps& ops, const std::string& folder) {
  const int fd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failed(Stage::sync_folder, errno, folder);
  const bool ok = ops.fsync(fd) == 0 || errno == EINVAL;
  // Saved before close, which may set errno itself.
  const int err = errno;
  ops.close(fd);
  if (!ok) return failed(Stage::sync_folder, err, folder);
  return std::nullopt;
}

// Bytes kept before a write of the temporary file.
constexpr std::size_t kBufferSize = 1 << 16;

// The mode a file at `path` is to have: its own when it exists, else what
// a new file gets under the umask.
mode_t mode_for(const struct stat* existing) {
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the permissions.
  if (existing) return existing->st_mode & 07777;
  // The umask can be read only by setting it, so it is put back at once. With a umask of 022 a new
  // file gets 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copies the bytes [begin, end) of `in` to the same offsets of `out`.
std::optional<FileFailure> copy_range(int in, int out, off_t begin, off_t end,
                                      const std::string& from, const std::string& to) {
  // pread and pwrite take explicit offsets, so the lseek calls in copy_data and the copying here
  // do not disturb each other.
  std::vector<char> buf(1 << 16);
  for (off_t pos = begin; pos < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - pos, 1 << 16));
    const ssize_t n = ::pread(in, buf.data(), want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(Stage::read, errno, from);
    if (n == 0) break;  // the file shrank meanwhile
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::pwrite(out, buf.data() + done, static_cast<std::size_t>(n - done), pos + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failed(Stage::write, errno, to);
      done += w;
    }
    pos += n;
  }
  return std::nullopt;
}

// Walks the file from one data region to the next and copies just those. With data in [4096, 8192)
// of a 1 MiB file, only 4096 bytes are copied and ftruncate supplies the rest of the length.
std::optional<FileFailure> copy_data(int in, int out, off_t size, const std::string& from,
                                     const std::string& to) {
  for (off_t pos = 0; pos < size;) {
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      // No hole support here: everything is data.
      if (auto failure = copy_range(in, out, pos, size, from, to)) return failure;
      break;
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    // Without a usable answer, or when the file has grown, the region ends at the size taken at
    // the start, which also ends the loop.
    if (hole < 0 || hole > size) hole = size;
    if (auto failure = copy_range(in, out, data, hole, from, to)) return failure;
    pos = hole;
  }
  // A hole at the end writes nothing, so the length must be set explicitly.
  if (::ftruncate(out, size) != 0) return failed(Stage::write, errno, to);
  return std::nullopt;
}

// Anything that is not a regular file, a subfolder included, is skipped and counts as success.
std::optional<FileFailure> copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failed(Stage::open, errno, from);
  struct stat st {};
  // Only regular files: a FIFO or device named like a menu would block or
  // never end.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::nullopt;
  }
  // O_EXCL makes the copy fail if the name already exists, so nothing is overwritten. The owner
  // gets read and write even when the source is read-only: 0444 asks for 0644, before the umask.
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return failed(Stage::open, err, to);
  }
  // Only the data is copied; holes stay holes, so a sparse file of
  // gigabytes costs no more than the bytes it holds.
  std::optional<FileFailure> failure = copy_data(in, out, st.st_size, from, to);
  ::close(in);
  // Closing can report a late write error, but an earlier failure is the one kept.
  if (::close(out) != 0 && !failure) failure = failed(Stage::write, errno, to);
  return failure;
}

}  // namespace

std::string failure_text(const std::string& what, const FileFailure& failure) {
  if (failure.stage == Stage::open && failure.err == EISDIR) return what + ": it is a folder";
  return what + ": " + std::strerror(failure.err);
}

// The order is that of the bytes in the names. Links count by their target, and entries whose stat
// fails are left out.
std::optional<FileFailure> list_files(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return failed(Stage::open, errno, dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return std::nullopt;
}

std::optional<FileFailure> file_size(const std::string& path, std::uint64_t& size) {
  size = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failed(Stage::open, errno, path);
  if (!S_ISREG(st.st_mode)) return failed(Stage::not_regular, 0, path);
  size = static_cast<std::uint64_t>(st.st_size);
  return std::nullopt;
}

// The limit is checked before memory is taken. A file that grows during the read is cut at its
// first size, one that shrinks gives what was there, and a failure leaves bytes empty.
std::optional<FileFailure> read_whole(const std::string& path, std::string& bytes,
                                      std::uint64_t limit) {
  bytes.clear();
  // Non-blocking, so a FIFO named like a file never stalls the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(Stage::open, errno, path);
  struct stat st;
  std::optional<FileFailure> failure;
  if (::fstat(fd, &st) != 0) {
    failure = failed(Stage::read, errno, path);
  } else if (!S_ISREG(st.st_mode)) {
    failure = failed(Stage::not_regular, 0, path);
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    failure = failed(Stage::too_large, 0, path);
  } else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = failed(Stage::read, errno, path);
        break;
      }
      if (n == 0) break;  // shrank meanwhile
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (failure) bytes.clear();
  return failure;
}

const ToolFileOps& host_tool_ops() {
  // open is wrapped because it takes a variable argument list, which does not fit a pointer to a
  // function with three fixed parameters.
  static const ToolFileOps ops = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::write,
      ::fsync,
      ::close,
      ::rename,
      ::unlink,
      ::rmdir,
      ::ftruncate,
  };
  return ops;
}

WholeFile::WholeFile(const ToolFileOps& ops) : ops_(ops) {}

WholeFile::~WholeFile() {
  abandon();
}

// Can be called in any state, more than once. A spool has no name in tmp_, so closing it is
// enough; after a successful rename both fd_ and tmp_ are already reset and the new target is left
// alone.
void WholeFile::abandon() {
  if (fd_ >= 0) ops_.close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ops_.unlink(tmp_.c_str());
  tmp_.clear();
  buffer_.clear();
}

// tmp_ stays empty here, and that is how commit knows to copy the bytes out instead of renaming.
// An empty TMPDIR is treated like an unset one.
std::optional<FileFailure> WholeFile::start_spool() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/menushell-tool-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return failed(Stage::temporary, errno, name.substr(0, name.rfind('/')));
  // Unnamed from the start: nothing is left behind, whatever happens.
  ::unlink(name.c_str());
  return std::nullopt;
}

// Drops any write still under way, then prepares a new one. refuse_terminal matters only on the
// copying path, where commit_copy tests it.
std::optional<FileFailure> WholeFile::open(const std::string& path, bool refuse_terminal) {
  abandon();
  path_ = path;
  refuse_terminal_ = refuse_terminal;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A rename would put a plain file in the place of a device or a pipe.
  if (exists && !S_ISREG(st.st_mode)) return start_spool();

  // The temporary file goes in the target's own folder, since rename cannot cross file systems:
  // "a/menu" gets a name starting "a/.menushell-tool-".
  const std::size_t slash = path.rfind('/');
  std::string tmp = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  tmp += ".menushell-tool-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return failed(Stage::temporary, errno, path);
  fd_ = fd;
  tmp_ = tmp;
  // mkstemp makes the file 0600.
  if (::fchmod(fd, mode_for(exists ? &st : nullptr)) != 0) {
    const int err = errno;
    abandon();
    return failed(Stage::write, err, path);
  }
  return std::nullopt;
}

// An empty path_ marks a descriptor as the target. The descriptor remains the caller's and is not
// closed here.
std::optional<FileFailure> WholeFile::open_descriptor(int fd) {
  abandon();
  path_.clear();
  target_fd_ = fd;
  return start_spool();
}

// The first write failure is remembered and returned by later calls, so a file with a gap in it
// can never be committed.
std::optional<FileFailure> WholeFile::flush() {
  if (failed_) return failed_;
  if (!write_fd(ops_, fd_, buffer_)) failed_ = failed(Stage::write, errno, path_);
  buffer_.clear();
  return failed_;
}

std::optional<FileFailure> WholeFile::append(std::string_view bytes) {
  if (failed_) return failed_;
  if (fd_ < 0) return failed(Stage::write, EBADF, path_);
  buffer_.append(bytes);
  // Small pieces collect until there are 65536 bytes; a larger piece goes out in the same flush.
  if (buffer_.size() >= kBufferSize) return flush();
  return std::nullopt;
}

// Ends the write whether it succeeds or not: the temporary file is gone afterwards and the
// remembered failure is cleared, so the object can be opened again.
std::optional<FileFailure> WholeFile::commit() {
  if (fd_ < 0 && !failed_) return failed(Stage::write, EBADF, path_);
  std::optional<FileFailure> failure = flush();
  if (!failure) failure = tmp_.empty() ? commit_copy() : commit_replace();
  abandon();
  failed_.reset();
  return failure;
}

std::optional<FileFailure> WholeFile::commit_replace() {
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  bool ok = ops_.fsync(fd_) == 0;
  int err = errno;
  // fd_ is set to -1 before the result is known, so that abandon does not close the same number
  // twice. A close error counts only if fsync succeeded, which keeps the first cause.
  if (ops_.close(std::exchange(fd_, -1)) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return failed(Stage::write, err, path_);
  if (ops_.rename(tmp_.c_str(), path_.c_str()) != 0) return failed(Stage::replace, errno, path_);
  tmp_.clear();  // it is the target now
  // A failure from here is reported although the target already holds the new bytes.
  return sync_folder(ops_, folder_of(path_));
}

std::optional<FileFailure> WholeFile::commit_copy() {
  int out = target_fd_;
  if (!path_.empty()) {
    // There is no O_CREAT, so a target that has vanished since open is an error. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    out = ops_.open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (out < 0) return failed(Stage::open, errno, path_);
  }
  std::optional<FileFailure> failure;
  // Tested before the first byte is sent, so a refused terminal receives nothing.
  if (refuse_terminal_ && ::isatty(out)) failure = failed(Stage::terminal, 0, path_);
  std::vector<char> buf(kBufferSize);
  for (off_t pos = 0; !failure;) {
    // Reading by offset is needed because the spool's own position is at its end after the writes.
    const ssize_t n = ::pread(fd_, buf.data(), buf.size(), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = failed(Stage::read, errno, "");
    if (n <= 0) break;
    if (!write_fd(ops_, out, std::string_view(buf.data(), static_cast<std::size_t>(n))))
      failure = failed(Stage::write, errno, path_);
    pos += n;
  }
  if (!path_.empty() && ops_.close(out) != 0 && !failure)
    failure = failed(Stage::write, errno, path_);
  return failure;
}

// On an early return the destructor of file removes the temporary file.
std::optional<FileFailure> write_whole(const std::string& path, std::string_view bytes,
                                       bool refuse_terminal, const ToolFileOps& ops) {
  WholeFile file(ops);
  if (auto failure = file.open(path, refuse_terminal)) return failure;
  if (auto failure = file.append(bytes)) return failure;
  return file.commit();
}

// Overwrites an existing regular file without a temporary one, keeping the same inode. A missing
// file or a final symbolic link fails at the open. Unlike write_whole, a failure midway can leave
// new bytes followed by old ones.
std::optional<FileFailure> write_in_place(const std::string& path, std::string_view bytes,
                                          const ToolFileOps& ops) {
  const int fd = ops.open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return failed(Stage::open, errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ops.close(fd);
    return failed(Stage::not_regular, 0, path);
  }
  // The length is cut after writing: 10 bytes over a 25-byte file would otherwise leave 15 old
  // ones at the end.
  const bool ok = write_fd(ops, fd, bytes) &&
                  ops.ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ops.fsync(fd) == 0;
  const int err = errno;
  if (ops.close(fd) != 0 && ok) return failed(Stage::write, errno, path);
  if (!ok) return failed(Stage::write, err, path);
  return std::nullopt;
}

// The descriptor stays open, and a failure carries an empty path because none is known.
std::optional<FileFailure> write_all_to(int fd, std::string_view bytes) {
  if (!write_fd(host_tool_ops(), fd, bytes)) return failed(Stage::write, errno, "");
  return std::nullopt;
}

// mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards. dir is set
// only on success, and removing the folder is up to the caller.
std::optional<FileFailure> make_temp_folder(std::string& dir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/menushell-shot-XXXXXX";
  dir.clear();
  if (!::mkdtemp(tmpl.data())) return failed(Stage::temporary, errno, tmpl);
  dir = tmpl;
  return std::nullopt;
}

// The folder `to` must already exist. Subfolders are not entered, and the first failure stops the
// copying with the earlier files left in place.
std::optional<FileFailure> copy_folder_files(const std::string& from, const std::string& to) {
  DIR* d = ::opendir(from.c_str());
  if (!d) return failed(Stage::open, errno, from);
  std::optional<FileFailure> failure;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    failure = copy_file(from + "/" + name, to + "/" + name);
    if (failure) break;
  }
  ::closedir(d);
  return failure;
}

std::optional<FileFailure> remove_folder(const std::string& dir, const ToolFileOps& ops) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return failed(Stage::remove, errno, dir);
  std::optional<FileFailure> failure;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    std::optional<FileFailure> f;
    // lstat does not follow links, so a link to a folder is unlinked itself and the folder it
    // points to keeps its contents.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      f = remove_folder(path, ops);
    } else if (ops.unlink(path.c_str()) != 0) {
      f = failed(Stage::remove, errno, path);
    }
    if (f && !failure) failure = f;  // the rest goes all the same
  }
  ::closedir(d);
  // rmdir needs an empty folder, so it comes last. Its error is reported only when no entry failed
  // before, as that entry is the likelier cause.
  if (ops.rmdir(dir.c_str()) != 0 && !failure) failure = failed(Stage::remove, errno, dir);
  return failure;
}

}  // namespace ms
