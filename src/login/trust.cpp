/*
 * Resolves a path by hand, one part at a time with lstat and readlink, and judges the owner and
 * mode of what it steps on. In check_trusted, `at` is the real path reached so far and `rest`
 * holds the parts still to come, into which a link's target is spliced. The first failure ends
 * that walk and comes back as a Distrust; nullopt means the path passed. check_menu_folder runs
 * the walk on a folder first and then tests its entries, collecting their failures instead of
 * stopping at one.
 */
#include "login/trust.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

namespace ms::login {
namespace {

// As the kernel allows on one lookup.
constexpr int kMaxLinks = 40;

bool owner_ok(const struct stat& st, uid_t trusted) {
  return st.st_uid == 0 || st.st_uid == trusted;
}

std::optional<Distrust> judge(const std::string& path, const struct stat& st, uid_t trusted,
                              bool on_the_way) {
  // Ownership is tested first, so the sticky exception below does not excuse a folder of some
  // other owner.
  if (!owner_ok(st, trusted)) return Distrust{path, Distrust::Why::owner, st.st_uid, 0};
  const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  // 022 is the write bits of group and others. A root-owned /tmp of mode 1777 passes here while
  // more parts follow it, and fails when it is the path itself.
  if ((st.st_mode & 022) && !(on_the_way && sticky_folder))
    return Distrust{path, Distrust::Why::writable, st.st_uid, 0};
  return std::nullopt;
}

// The result always holds a value, so callers may dereference it without asking.
std::optional<Distrust> stat_failure(const std::string& path, int err) {
  const bool missing = err == ENOENT || err == ENOTDIR;
  return Distrust{path, missing ? Distrust::Why::not_found : Distrust::Why::unreadable, 0, err};
}

// Empty parts vanish: "/srv//menus/" gives "srv" and "menus", and "/" gives none. "." and ".." are
// kept, for the walk to resolve.
std::deque<std::string> parts_of(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The root is its own parent, so a ".." at "/" stays there.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::string Distrust::refusal() const {
  return text() + "; ask the administrator to correct it";
}

std::string Distrust::text() const {
  switch (why) {
    case Why::owner:
      return path + ": it belongs to uid " + std::to_string(owner) + ", not to root";
    case Why::writable:
      return path + ": group or others may write it";
    case Why::not_found:
      return path + ": it does not exist";
    case Why::unreadable:
      return path + ": it cannot be examined (" + std::strerror(err) + ")";
    case Why::link_loop:
      return path + ": too many symbolic links";
    case Why::not_absolute:
      return path + ": the working folder cannot be found";
  }
  return path;
}

std::optional<Distrust> check_trusted(const std::string& path, uid_t trusted) {
  // As the system calls take it: an empty path names nothing.
  if (path.empty()) return Distrust{path, Distrust::Why::not_found, 0, ENOENT};
  std::string start = path;
  if (start[0] != '/') {
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    if (!cwd) return Distrust{path, Distrust::Why::not_absolute, 0, errno};
    start = std::string(cwd.get()) + "/" + path;
  }
  std::deque<std::string> rest = parts_of(start);
  std::string at = "/";
  struct stat st;
  if (lstat("/", &st) != 0) return stat_failure("/", errno);
  if (auto bad = judge("/", st, trusted, !rest.empty())) return bad;
  // Counts the links of the whole walk, so a link that leads to itself ends at the 41st step with
  // link_loop.
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // `at` is a real path already checked, and so is its parent.
      at = parent_of(at);
      continue;
    }
    const std::string next = joined(at, part);
    if (lstat(next.c_str(), &st) != 0) return stat_failure(next, errno);
    if (S_ISLNK(st.st_mode)) {
      // Whoever may write `at` (checked) decides where the link leads; the
      // link's own mode means nothing.
      if (++links > kMaxLinks) return Distrust{next, Distrust::Why::link_loop, 0, 0};
      // One byte more than the link's reported length, so that a completely filled buffer means
      // the target may have been cut off; that is refused below. A link that reports size 0, as
      // those in /proc do, gets room for 255 bytes.
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      const ssize_t n = readlink(next.c_str(), target.data(), target.size());
      if (n < 0) return stat_failure(next, errno);
      if (static_cast<std::size_t>(n) == target.size()) return stat_failure(next, ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(n));
      std::deque<std::string> more = parts_of(target);
      // The target's parts go before those still waiting. With `at` "/srv", a link to "../data"
      // and "x" left over, `rest` becomes "..", "data", "x" and the walk goes on to "/data/x".
      rest.insert(rest.begin(), more.begin(), more.end());
      // A relative target continues from the folder that holds the link, so `at` changes only for
      // an absolute one.
      if (!target.empty() && target[0] == '/') at.assign(1, '/');
      continue;
    }
    // "." and ".." are resolved without a system call, so without this test "/srv/file/.." would
    // be taken as "/srv".
    if (!rest.empty() && !S_ISDIR(st.st_mode))
      return Distrust{next, Distrust::Why::not_found, 0, ENOTDIR};
    if (auto bad = judge(next, st, trusted, !rest.empty())) return bad;
    at = next;
  }
  // Where the path ends after its links and ".." parts may be a folder that
  // was judged on the way only (a sticky one let off): judge it as the path.
  if (lstat(at.c_str(), &st) != 0) return stat_failure(at, errno);
  // For "/tmp/x/.." with x a passing folder, the walk ends at /tmp: let off as sticky while x was
  // to come, refused here.
  return judge(at, st, trusted, false);
}

// Goes one level deep: a subfolder is judged by its own owner and mode, and its contents are not
// visited.
std::vector<Distrust> check_menu_folder(const std::string& folder, uid_t trusted) {
  std::vector<Distrust> found;
  if (auto bad = check_trusted(folder, trusted)) {
    found.push_back(*bad);
    return found;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    found.push_back(*stat_failure(folder, errno));
    return found;
  }
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = joined(folder, name);
    struct stat st;
    // An entry that cannot be examined counts as a failure, and the rest are still tested.
    if (lstat(path.c_str(), &st) != 0) {
      found.push_back(*stat_failure(path, errno));
      continue;
    }
    // The folder passed, so a plain entry needs only its own test; a link
    // is followed wherever it leads.
    std::optional<Distrust> bad =
        S_ISLNK(st.st_mode) ? check_trusted(path, trusted) : judge(path, st, trusted, false);
    if (bad) found.push_back(*bad);
  }
  return found;
}

std::optional<uid_t> uid_of(const std::string& name) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* got = nullptr;
  // ERANGE means the buffer was too small for the entry. It doubles from 16 KiB up to 4 MiB (1 <<
  // 22), the last size tried.
  while (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &got) == ERANGE &&
         buf.size() < (1u << 22))
    buf.resize(buf.size() * 2);
  if (got == nullptr) return std::nullopt;
  return pw.pw_uid;
}

}  // namespace ms::login
