/*
 * Turns the loop's surroundings into absolute paths, and prepares and enters the folder it runs
 * in. A program is looked for through its variable, then beside the loop, then along PATH.
 * Relative names are joined to the folder passed in as cwd, so main looks the programs up before
 * enter_folder moves the whole process elsewhere. The demo copy also comes before that move, since
 * a relative target means the folder the user started in.
 */
#include "places.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ms::loop {

namespace {

// Directories are excluded because X_OK on one only means it may be searched.
bool runnable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path, const std::string& cwd) {
  return path.starts_with("/") ? path : cwd + "/" + path;
}

std::string on_path(const std::string& name, const std::string& cwd) {
  const char* path = std::getenv("PATH");
  std::string entries = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = entries.find(':', start);
    std::string dir = entries.substr(start, colon == std::string::npos ? colon : colon - start);
    // An empty PATH entry means the current folder: "/a::/b" tries /a, then cwd, then /b.
    if (dir.empty()) dir.assign(1, '.');
    const std::string candidate = absolute(dir, cwd) + "/" + name;
    if (runnable_file(candidate)) return candidate;
    if (colon == std::string::npos) return name;
    start = colon + 1;
  }
}

std::string find_program(const char* variable, const std::string& name, const std::string& here,
                         const std::string& cwd) {
  const char* given = std::getenv(variable);
  // A variable set to nothing counts as unset. A value with a slash is taken without a check, so a
  // wrong one shows only when the program is started.
  if (given != nullptr && *given != '\0') {
    const std::string g = given;
    return g.find('/') == std::string::npos ? on_path(g, cwd) : absolute(g, cwd);
  }
  if (!here.empty() && runnable_file(here + "/" + name)) return here + "/" + name;
  return on_path(name, cwd);
}

bool make_folders(const std::string& dir) {
  std::string part;
  std::size_t at = 0;
  while (at != std::string::npos) {
    // Searching from at + 1 passes over a leading slash: "/srv/demo" makes "/srv", then
    // "/srv/demo".
    at = dir.find('/', at + 1);
    part = dir.substr(0, at);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir gives for a plain file, so the end result is checked here.
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ends_with_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == ".EXE";
}

bool copy_file(const std::string& from, const std::string& to, bool program) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // The umask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With umask 022, a source of 0444 becomes 0644, and 0755 for a program.
  mode_t mode = (st.st_mode & 0777 & ~mask) | S_IWUSR;
  if (program) mode |= 0111 & ~mask;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  bool ok = out >= 0;
  char buf[65536];
  ssize_t n = 0;
  while (ok && (n = ::read(in, buf, sizeof buf)) > 0)
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      ok = w > 0;
      done += w;
    }
  // n is 0 only at the end of the file; a read error leaves it negative. The fchmod is needed
  // because open applies the umask again, which could drop the owner's write bit.
  ok = ok && n == 0 && ::fchmod(out, mode) == 0;
  if (out >= 0 && ::close(out) != 0) ok = false;
  ::close(in);
  // O_EXCL ensures that this call created the file. Left behind, a partial copy would be kept as
  // the user's own on the next run.
  if (!ok && out >= 0) ::unlink(to.c_str());
  return ok;
}

}  // namespace

std::string current_folder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string own_folder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink adds no terminating null, so the length comes from n.
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

ProgramPaths find_programs(const std::string& here, const std::string& cwd) {
  return {find_program("MENUSHELL", "menushell", here, cwd),
          find_program("MENUSHELL_CHECK", "menushell-check", here, cwd)};
}

bool copy_demo(const std::string& source, const std::string& dir, std::string& why) {
  if (!make_folders(dir)) {
    why = "cannot create it";
    return false;
  }
  DIR* d = ::opendir(source.c_str());
  if (d == nullptr) {
    why = "cannot copy the demo into it";
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string target = dir + "/" + name;
    struct stat st;
    // lstat makes even a dangling link count as present.
    if (::lstat(target.c_str(), &st) == 0) continue;
    if (!copy_file(source + "/" + name, target, ends_with_exe(name))) {
      why = "cannot copy the demo into it";
      return false;
    }
  }
  return true;
}

bool enter_folder(const std::string& dir, std::string& why) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = std::strerror(ENOTDIR);
    return false;
  }
  // chdir alone would accept a folder that cannot be listed.
  if (::access(dir.c_str(), R_OK | X_OK) != 0) {
    why = std::strerror(EACCES);
    return false;
  }
  if (::chdir(dir.c_str()) != 0) {
    why = "cannot enter it";
    return false;
  }
  return true;
}

std::vector<std::string> plain_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("MENUSHELL_STARTED_FD=")) env.push_back(*e);
  return env;
}

}  // namespace ms::loop
