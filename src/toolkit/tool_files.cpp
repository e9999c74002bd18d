#include "toolkit/tool_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ms {

namespace {

using Stage = FileFailure::Stage;

std::optional<FileFailure> failed(Stage stage, int err, const std::string& path) {
  return FileFailure{stage, err, path};
}

// Writes all of `bytes` to `fd`; false with errno set when it takes no more.
bool write_fd(int fd, std::string_view bytes) {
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

std::optional<FileFailure> write_in_place(const std::string& path, std::string_view bytes,
                                          bool refuse_terminal) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(Stage::open, errno, path);
  if (refuse_terminal && ::isatty(fd)) {
    ::close(fd);
    return failed(Stage::terminal, 0, path);
  }
  const bool ok = write_fd(fd, bytes);
  const int err = errno;
  if (::close(fd) != 0 && ok) return failed(Stage::write, errno, path);
  if (!ok) return failed(Stage::write, err, path);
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

// Copies the bytes [begin, end) of `in` to the same offsets of `out`.
std::optional<FileFailure> copy_range(int in, int out, off_t begin, off_t end,
                                      const std::string& from, const std::string& to) {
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
    if (hole < 0 || hole > size) hole = size;
    if (auto failure = copy_range(in, out, data, hole, from, to)) return failure;
    pos = hole;
  }
  if (::ftruncate(out, size) != 0) return failed(Stage::write, errno, to);
  return std::nullopt;
}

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
  if (::close(out) != 0 && !failure) failure = failed(Stage::write, errno, to);
  return failure;
}

}  // namespace

std::string failure_text(const std::string& what, const FileFailure& failure) {
  if (failure.stage == Stage::open && failure.err == EISDIR) return what + ": it is a folder";
  return what + ": " + std::strerror(failure.err);
}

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

std::optional<FileFailure> write_whole(const std::string& path, std::string_view bytes,
                                       bool refuse_terminal) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A rename would put a plain file in the place of a device or a pipe.
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(path, bytes, refuse_terminal);

  const std::size_t slash = path.rfind('/');
  std::string tmp = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  tmp += ".menushell-tool-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failed(Stage::temporary, errno, path);
  // mkstemp makes the file 0600.
  bool ok = ::fchmod(fd, mode_for(exists ? &st : nullptr)) == 0 && write_fd(fd, bytes) &&
            ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  Stage stage = Stage::write;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
    stage = Stage::replace;
  }
  if (ok) return std::nullopt;
  ::unlink(tmp.c_str());
  return failed(stage, err, path);
}

std::optional<FileFailure> write_all_to(int fd, std::string_view bytes) {
  if (!write_fd(fd, bytes)) return failed(Stage::write, errno, "");
  return std::nullopt;
}

std::optional<FileFailure> make_temp_folder(std::string& dir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/menushell-shot-XXXXXX";
  dir.clear();
  if (!::mkdtemp(tmpl.data())) return failed(Stage::temporary, errno, tmpl);
  dir = tmpl;
  return std::nullopt;
}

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

void remove_folder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace ms
