/*
 * Builds the NAME=value list from nothing, so an incoming variable gets in only by being looked up
 * by name. login_environment drives it: account and settings values are written first, then known
 * names are fetched with incoming_value and judged by a check on their form. A locale value that
 * fails its check is replaced by the settings' lang, while a failing value from kPassed is left
 * out. PATH is the part that looks at the file system: trusted_path puts its entries through
 * check_trusted and reports the dropped ones in left_out.
 */
#include "login/login_env.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "login/environment_names.hpp"
#include "login/names.hpp"
#include "login/trust.hpp"

namespace ms::login {
namespace {

using Check = bool (*)(const std::string& value, const Account& account);

// Limits the number of digits, not the value: with `most` 5, "00025" passes and "100000" does not.
// An empty string is refused, so callers need no test for it.
bool digits(std::string_view v, std::size_t most) {
  if (v.empty() || v.size() > most) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

// Keeps empty parts, so a doubled or trailing separator shows in the result: "a,,b" split at ','
// gives "a", "" and "b". The part counts of the ssh forms and the empty-part test in
// plain_time_zone rely on this. The parts are views into the text behind `v`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view v, char by) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    // With no separator left, find gives npos; min turns that into the end of `v`, which is also
    // what ends the loop.
    const std::size_t end = std::min(v.find(by, at), v.size());
    parts.push_back(v.substr(at, end - at));
    if (end == v.size()) return parts;
    at = end + 1;
  }
}

// An address as sshd writes it: IPv4, IPv6 (a zone after '%' included).
bool address(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    // The letters past 'f' and the '_' are there for the zone's interface name, as in
    // "fe80::1%eth0".
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                    c == '.' || c == ':' || c == '%' || (c >= 'g' && c <= 'z') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool port(std::string_view v) {
  return digits(v, 5);
}

// "ADDRESS PORT PORT"
bool ssh_client(const std::string& v, const Account&) {
  const auto p = split(v, ' ');
  return p.size() == 3 && address(p[0]) && port(p[1]) && port(p[2]);
}

// "ADDRESS PORT ADDRESS PORT"
bool ssh_connection(const std::string& v, const Account&) {
  const auto p = split(v, ' ');
  return p.size() == 4 && address(p[0]) && port(p[1]) && address(p[2]) && port(p[3]);
}

bool ssh_tty(const std::string& v, const Account&) {
  // 9 is the length of "/dev/pts/": "/dev/pts/3" is judged by its "3", and the prefix alone fails
  // because digits refuses an empty string.
  if (v.starts_with("/dev/pts/")) return digits(std::string_view(v).substr(9), 6);
  return false;
}

// The account's own mailbox in one of the usual spools.
bool mail(const std::string& v, const Account& account) {
  return v == "/var/mail/" + account.name || v == "/var/spool/mail/" + account.name;
}

bool terminal_name(const std::string& v, const Account&) {
  return plain_terminal_name(v);
}

bool escdelay(const std::string& v, const Account&) {
  return digits(v, 5);
}

bool time_zone(const std::string& v, const Account&) {
  return plain_time_zone(v);
}

// The incoming variables taken as they are when they pass their check.
struct Passed {
  std::string_view name;
  Check check;
};

constexpr Passed kPassed[] = {
    {"TERM", terminal_name},    {"COLORTERM", terminal_name},
    {"TZ", time_zone},          {"ESCDELAY", escdelay},
    {"SSH_CLIENT", ssh_client}, {"SSH_CONNECTION", ssh_connection},
    {"SSH_TTY", ssh_tty},       {"MAIL", mail},
};

// Set for every job, whatever came in: pagers that run no commands.
constexpr std::string_view kFixed[] = {
    "LESSSECURE=1",
    "PAGER=less",
    "MANPAGER=less",
    "SYSTEMD_PAGERSECURE=1",
};

// The value of `name` in `incoming`: the first of its kind.
std::optional<std::string> incoming_value(char* const* incoming, std::string_view name) {
  if (incoming == nullptr) return std::nullopt;
  for (char* const* e = incoming; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The size test comes first so that entry[name.size()] is in range. The '=' test keeps a
    // longer name from matching: TERM does not take "TERMINFO=x". An entry "TERM=" is found, with
    // an empty value.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

std::string var(std::string_view name, const std::string& value) {
  std::string s(name);
  s += '=';
  s += value;
  return s;
}

std::string trusted_path(const Settings& settings, uid_t trusted, std::vector<LeftOut>& left_out) {
  std::string path;
  for (const std::string& entry : settings.path) {
    if (std::optional<Distrust> bad = check_trusted(entry, trusted)) {
      left_out.push_back({entry, bad->text()});
      continue;
    }
    // The colon is added only once an entry has been kept, so a dropped first entry leaves no
    // empty part in PATH.
    if (!path.empty()) path += ':';
    path += entry;
  }
  return path.empty() ? "/nonexistent" : path;
}

}  // namespace

bool plain_time_zone(const std::string& value) {
  std::string_view v(value);
  if (v.empty() || v.size() > 64) return false;
  if (v[0] == ':') v.remove_prefix(1);
  // A lone ":" gets past the first test for emptiness and leaves nothing here, so this is tested
  // again before v[0] is read.
  if (v.empty() || v[0] == '/') return false;
  for (char c : v) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_+-.,:<>/").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  // Rules hold slashes too: "EST5EDT,M3.2.0/2,M11.1.0/2" splits into "EST5EDT,M3.2.0", "2,M11.1.0"
  // and "2" and passes. "Europe/../x" fails on its second part, "Europe/" on its empty last one.
  for (std::string_view part : split(v, '/'))
    if (part.empty() || part[0] == '.') return false;
  return true;
}

LoginEnvironment login_environment(char* const* incoming, const Account& account,
                                   const Settings& settings, const std::string& shell,
                                   uid_t trusted) {
  LoginEnvironment env;
  env.vars.push_back(var("HOME", account.home));
  env.vars.push_back(var("USER", account.name));
  env.vars.push_back(var("LOGNAME", account.name));
  env.vars.push_back(var("SHELL", shell));
  env.vars.push_back(var("PATH", trusted_path(settings, trusted, env.left_out)));
  const std::optional<std::string> lang = incoming_value(incoming, "LANG");
  // Unlike the locale names below, LANG is written even when none came in.
  env.vars.push_back(var("LANG", lang && plain_locale_name(*lang) ? *lang : settings.lang));
  // A locale value that is not a plain locale name becomes the settings' lang.
  for (std::string_view name : kLocaleNames) {
    const std::optional<std::string> v = incoming_value(incoming, name);
    if (v) env.vars.push_back(var(name, plain_locale_name(*v) ? *v : settings.lang));
  }
  for (const Passed& p : kPassed) {
    const std::optional<std::string> v = incoming_value(incoming, p.name);
    if (v && p.check(*v, account)) env.vars.push_back(var(p.name, *v));
  }
  for (std::string_view fixed : kFixed) env.vars.emplace_back(fixed);
  return env;
}

}  // namespace ms::login
