// Short names and their look-up in a directory. The input is lines (LF):
// the last one is a name as a menu file or a typed entry would give it; the
// others are host file names put into the directory first (those that the
// host cannot hold, with '/' or NUL, are left out).
//
// Checks: a parsed name has 1-8 + 0-3 characters without '.', '/', '\' or
// a control code, and names itself when parsed again; the look-up finds only a file
// of the directory whose name upper-cased is the short name, the exact
// upper-case name first and otherwise the smallest of the candidates, and
// finds one whenever such a file exists; an output file opened under the
// name takes the place of that file (the other spellings of the name go),
// or else is a new file under the upper-case short name; no file is ever
// created anywhere else.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/files.hpp"
#include "scratch_files.hpp"

namespace {

using fuzz::check;
using fuzz::entries;

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool valid_part(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 32 || c == '.' || c == '/' || c == '\\';
  });
}

// Makes an empty file in `dir` for each of the LF-separated `hosts` that
// the host can hold.
void put_host_files(const std::string& dir, std::string_view hosts) {
  for (std::size_t start = 0; start < hosts.size();) {
    std::size_t end = std::min(hosts.find('\n', start), hosts.size());
    std::string host(hosts.substr(start, end - start));
    start = end + 1;
    if (host.empty() || host == "." || host == ".." || host.size() > 255 ||
        host.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      continue;
    int fd = ::open((dir + "/" + host).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(fd >= 0);
    ::close(fd);
  }
}

// What the look-up of `upper` must find among `names`: the exact name,
// else the smallest that upper-cases to it.
std::optional<std::string> wanted(const std::set<std::string>& names, const std::string& upper) {
  if (names.count(upper)) return upper;
  for (const std::string& host : names)
    if (upper_ascii(host) == upper) return host;  // the set is ordered: the first is the smallest
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The names' folder is "d" in a folder of its own, so that a file made
  // outside it would show.
  static const std::string top = fuzz::make_scratch_dir("menushell-fuzz", "d");
  const std::string dir = top + "/d";
  fuzz::empty_dir(dir);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t last = input.rfind('\n');
  std::string_view name = last == std::string_view::npos ? input : input.substr(last + 1);
  std::string_view hosts =
      last == std::string_view::npos ? std::string_view() : input.substr(0, last);
  put_host_files(dir, hosts);
  const std::set<std::string> before = entries(dir);

  std::optional<ms::ShortName> parsed = ms::parse_short_name(name);
  ms::Files files(dir);
  if (!parsed) {
    check(files.open_output(3, name) == ms::Error::bad_file_number);
    check(entries(dir) == before && entries(top) == std::set<std::string>{"d"});
    return 0;
  }
  check(!parsed->name.empty() && parsed->name.size() <= 8 && parsed->extension.size() <= 3);
  check(valid_part(parsed->name) && valid_part(parsed->extension));
  check(parsed->name.back() != ' ' &&
        (parsed->extension.empty() || parsed->extension.back() != ' '));
  const std::string upper = parsed->upper();
  // With a drive letter in front (the name part itself may start with one
  // and a colon), the short name names itself.
  std::optional<ms::ShortName> again = ms::parse_short_name("C:" + upper);
  check(again && again->upper() == upper);

  const std::optional<std::string> want = wanted(before, upper);
  std::optional<std::string> found = files.find(*parsed);
  check(found.has_value() == want.has_value());
  if (found) check(*found == dir + "/" + *want);

  // Opening for output replaces that file, or creates the upper-case name;
  // no other spelling of the name is left.
  check(files.open_output(3, name) == ms::Error::none);
  check(files.write_line(3, "x") == ms::Error::none);
  check(files.close_file(3) == ms::Error::none);
  std::set<std::string> after;
  for (const std::string& host : before)
    if (upper_ascii(host) != upper) after.insert(host);
  after.insert(want ? *want : upper);
  check(entries(dir) == after && entries(top) == std::set<std::string>{"d"});
  struct stat st;
  check(stat((dir + "/" + (want ? *want : upper)).c_str(), &st) == 0 && st.st_size == 4);
  return 0;
}
