// What the fuzzers that put their input into files share: the check that
// ends a run, a scratch folder per process, and whole-file reads and writes
// that go through the system calls, so that nothing is buffered between one
// input and the next.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace fuzz {

// A failed check is a finding: the run ends at once.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// A new folder under /tmp whose name starts with `stem`; with `inner`, a
// folder of that name inside it too. The caller keeps the path for the
// whole process.
inline std::string make_scratch_dir(const char* stem, const char* inner = nullptr) {
  std::string path = std::string("/tmp/").append(stem).append("-XXXXXX");
  check(mkdtemp(path.data()) != nullptr);
  if (inner) check(mkdir((path + "/" + inner).c_str(), 0755) == 0);
  return path;
}

// The names in `dir`, without "." and "..".
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  check(d != nullptr);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

// Leaves `dir` empty: the files of the last input are gone.
inline void empty_dir(const std::string& dir) {
  for (const std::string& name : entries(dir)) check(unlink((dir + "/" + name).c_str()) == 0);
}

inline void put_file(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  check(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// False when the file cannot be opened.
inline bool get_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

}  // namespace fuzz
