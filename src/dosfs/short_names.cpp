/*
 * Cuts a typed name into a name part and an extension, finds the directory entry that matches it
 * whatever its case, and tells whether a host file can be started. parse_short_name() yields the
 * ShortName that existing() upper-cases and looks up; host_name() falls back on the upper-cased
 * form when nothing matches. Directory scans share for_each_entry(), which passes on only names
 * that safe_host_name() accepts.
 */
#include "dosfs/short_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace ms {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes must match exactly.
char upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

// Calls `visit` with every entry of `dir` that is a safe host name; false
// when the directory cannot be read.
template <class Visit>
bool for_each_entry(const std::string& dir, Visit visit) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    // This view points into readdir's entry, so a visitor must copy what it keeps.
    std::string_view entry = e->d_name;
    if (safe_host_name(entry)) visit(entry);
  }
  ::closedir(d);
  return true;
}

// A regular file with a run bit.
bool executable_file(const std::string& path) {
  struct stat st;
  // Directories can carry run bits too, hence the test for a regular file; stat follows links to
  // their target.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ShortName::upper() const {
  std::string out = upper_ascii(name);
  if (!extension.empty()) {
    out += '.';
    out += upper_ascii(extension);
  }
  return out;
}

std::optional<ShortName> parse_short_name(std::string_view text) {
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
    text.remove_prefix(2);
  // The 11 positions of name and extension; a '.' moves to the extension.
  ShortName out;
  bool in_extension = false;
  // Counts filled positions, not characters read: in "REPORT.TXT" the '.' moves it from 6 to 8.
  // Without a '.', "LONGFILENAME" becomes LONGFILE and NAM.
  std::size_t taken = 0;
  for (char ch : text) {
    if (taken == 11) break;
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == '/' || c == '\\') return std::nullopt;
    if (c == '.') {
      if (taken == 0 || in_extension) return std::nullopt;
      in_extension = true;
      taken = 8;
      continue;
    }
    // Set only once a ninth character arrives, so a '.' straight after eight characters is still
    // the first one.
    if (taken == 8) in_extension = true;
    (in_extension ? out.extension : out.name).push_back(ch);
    ++taken;
  }
  // The parts are blank-filled positions: trailing blanks are no part of the name.
  while (!out.name.empty() && out.name.back() == ' ') out.name.pop_back();
  while (!out.extension.empty() && out.extension.back() == ' ') out.extension.pop_back();
  // A name part of blanks alone ends up empty here and is refused.
  if (out.name.empty()) return std::nullopt;
  return out;
}

bool safe_host_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string NameDirectory::path_of(std::string_view host_name) const {
  std::string out = dir_;
  out += '/';
  out += host_name;
  return out;
}

std::optional<std::string> NameDirectory::existing(const ShortName& name) const {
  const std::string wanted = name.upper();
  if (!safe_host_name(wanted)) return std::nullopt;
  struct stat st;
  // stat would miss a link that leads nowhere; lstat finds the link itself.
  if (::lstat(path_of(wanted).c_str(), &st) == 0) return wanted;
  // Of several names that differ only in case, the smallest, so the choice
  // does not depend on the order of the directory.
  std::optional<std::string> best;
  for_each_entry(dir_, [&](std::string_view entry) {
    if (entry.size() != wanted.size() || upper_ascii(entry) != wanted) return;
    // Capitals sort first in ASCII: "Data.txt" wins over "data.txt".
    if (!best || entry < *best) best = std::string(entry);
  });
  return best;
}

std::string NameDirectory::host_name(const ShortName& name) const {
  std::optional<std::string> found = existing(name);
  return found ? *found : name.upper();
}

std::vector<std::string> NameDirectory::spellings(const std::string& upper) const {
  return entries([&](std::string_view entry) { return upper_ascii(entry) == upper; });
}

std::vector<std::string> NameDirectory::entries(
    const std::function<bool(std::string_view)>& keep) const {
  std::vector<std::string> out;
  for_each_entry(dir_, [&](std::string_view entry) {
    if (keep(entry)) out.emplace_back(entry);
  });
  return out;
}

bool startable_program(const std::string& path) {
  if (!executable_file(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[256] = {};
  // Reads at most 255 bytes, so a longer "#!" line is judged by its beginning.
  ssize_t n = ::read(fd, head, sizeof head - 1);
  ::close(fd);
  static constexpr char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
  if (n >= 4 && std::memcmp(head, kElfMagic, 4) == 0) return true;
  if (n < 2 || head[0] != '#' || head[1] != '!') return false;
  const std::string line(head + 2, static_cast<std::size_t>(n - 2));
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  // For "#!/bin/sh -e" this cuts out "/bin/sh". Without a blank or line end, substr takes the
  // rest; an empty first line gives an empty path, which stat refuses.
  const std::size_t end = line.find_first_of(" \t\r\n", begin);
  return executable_file(line.substr(begin, end - begin));
}

}  // namespace ms
