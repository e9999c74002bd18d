/*
 * Lists, measures, reads and replaces whole files for callers that work with Error values instead
 * of errno. The functions share no state and can be called in any order. Those with an output
 * parameter empty or zero it first, so a failed call leaves no stale result. The listing and
 * reading side accepts regular files only, after following links.
 */
#include "toolkit/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "toolkit/whole_file.hpp"

namespace ms {

Error list_files(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return error_from_errno(errno, false);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat follows links, so a link counts by what it points to; one that points to nothing fails
    // here and is left out.
    if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return Error::none;
}

Error file_size(const std::string& path, std::uint64_t& size) {
  size = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return error_from_errno(errno, false);
  if (!S_ISREG(st.st_mode)) return Error::device_io_error;
  size = static_cast<std::uint64_t>(st.st_size);
  return Error::none;
}

Error read_whole(const std::string& path, std::string& bytes, std::uint64_t limit) {
  bytes.clear();
  // Non-blocking, so a FIFO named like a file never stalls the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error_from_errno(errno, false);
  struct stat st;
  Error result = Error::none;
  if (::fstat(fd, &st) != 0) {
    result = error_from_errno(errno, false);
  } else if (!S_ISREG(st.st_mode)) {
    result = Error::device_io_error;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    result = Error::out_of_memory;
  } else {
    // The size from fstat is the most that is read, so bytes added later are not seen. If 100
    // bytes were expected and the end comes after 60, the string is cut to 60.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = error_from_errno(errno, false);
        break;
      }
      if (n == 0) break;  // shrank meanwhile
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (result != Error::none) bytes.clear();
  return result;
}

Error replace_file(const std::string& path, const std::string& bytes) {
  const std::optional<WriteFailure> failure = write_whole(path, bytes);
  return failure ? error_from_errno(failure->err, true) : Error::none;
}

}  // namespace ms
