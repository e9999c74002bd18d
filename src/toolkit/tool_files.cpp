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
#include <optional>
#include <vector>

#include "toolkit/whole_file.hpp"

namespace ms {

namespace {

std::string errno_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Copies the bytes [begin, end) of `in` to the same offsets of `out`.
bool copy_range(int in, int out, off_t begin, off_t end, std::string& error,
                const std::string& from, const std::string& to) {
  std::vector<char> buf(1 << 16);
  for (off_t pos = begin; pos < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - pos, 1 << 16));
    const ssize_t n = ::pread(in, buf.data(), want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno_text(from, errno);
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::pwrite(out, buf.data() + done, static_cast<std::size_t>(n - done), pos + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno_text(to, errno);
        return false;
      }
      done += w;
    }
    pos += n;
  }
  return true;
}

bool copy_data(int in, int out, off_t size, std::string& error, const std::string& from,
               const std::string& to) {
  for (off_t pos = 0; pos < size;) {
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      // No hole support here: everything is data.
      if (!copy_range(in, out, pos, size, error, from, to)) return false;
      break;
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!copy_range(in, out, data, hole, error, from, to)) return false;
    pos = hole;
  }
  if (::ftruncate(out, size) != 0) {
    error = errno_text(to, errno);
    return false;
  }
  return true;
}

bool copy_file(const std::string& from, const std::string& to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    error = errno_text(from, errno);
    return false;
  }
  struct stat st {};
  // Only regular files: a FIFO or device named like a menu would block or
  // never end.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return true;
  }
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | 0600);
  if (out < 0) {
    error = errno_text(to, errno);
    ::close(in);
    return false;
  }
  // Only the data is copied; holes stay holes, so a sparse file of
  // gigabytes costs no more than the bytes it holds.
  bool ok = copy_data(in, out, st.st_size, error, from, to);
  ::close(in);
  if (::close(out) != 0 && ok) {
    error = errno_text(to, errno);
    ok = false;
  }
  return ok;
}

}  // namespace

std::string make_temp_folder(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/menushell-shot-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    error = errno_text("cannot make a temporary folder", errno);
    return {};
  }
  return tmpl;
}

bool copy_folder_files(const std::string& from, const std::string& to, std::string& error) {
  DIR* d = ::opendir(from.c_str());
  if (!d) {
    error = errno_text(from, errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!copy_file(from + "/" + name, to + "/" + name, error)) {
      ok = false;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

void remove_folder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error) {
  const std::optional<WriteFailure> failure = write_whole(path, bytes);
  if (!failure) return true;
  if (failure->step == WriteFailure::Step::open && failure->err == EISDIR)
    error = "cannot write " + path + ": it is a folder";
  else
    error = errno_text("cannot write " + path, failure->err);
  return false;
}

bool write_stdout(std::string_view bytes, std::string& error) {
  if (!write_all_to(STDOUT_FILENO, bytes)) {
    error = errno_text("cannot write the standard output", errno);
    return false;
  }
  return true;
}

}  // namespace ms
