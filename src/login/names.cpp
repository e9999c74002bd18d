/*
 * Accepts a string only when each byte is on a short ASCII list, whatever the process locale.
 * Locale and terminal names share one helper and differ in their extra bytes; account names and
 * paths have loops of their own for their different rules.
 */
#include "login/names.hpp"

namespace ms::login {
namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// 1 to `most` bytes, the first a letter or digit, each one of alnum or
// `extra`.
bool plain(std::string_view s, std::size_t most, std::string_view extra) {
  if (s.empty() || s.size() > most || !alnum(s[0])) return false;
  for (char c : s)
    if (!alnum(c) && extra.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

bool plain_account_name(std::string_view name) {
  // A leading underscore passes here, which plain() would refuse.
  if (name.empty() || name.size() > 32 || name[0] == '-' || name[0] == '.') return false;
  for (char c : name)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

bool plain_locale_name(std::string_view name) {
  return plain(name, 64, "._@-");
}

bool plain_terminal_name(std::string_view name) {
  return plain(name, 64, "._+-");
}

bool plain_absolute_path(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.size() > 1024) return false;
  if (path == "/") return true;
  std::size_t at = 1;
  // The round at the very end catches a trailing slash: "/a/" comes back with at = 3, its size,
  // and finds an empty part; "/a" stops at 3, past its size of 2.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (!alnum(c) && std::string_view("._+@,:~-").find(c) == std::string_view::npos) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace ms::login
