/*
 * Holds the table of the keys a settings file may set: how each value is read, what it is by
 * default and how it is displayed. A row of kKeys ties one field of Settings to a reader and a
 * show function through two small lambdas. The Settings constructor puts the default texts through
 * the same readers as the file's values, so both follow the same rules. A reader that refuses a
 * value returns the reason and leaves its field untouched.
 */
#include "login/login_config_keys.hpp"

#include <algorithm>

#include "login/names.hpp"

namespace ms::login {
namespace {

// The readers of a value: each sets `out` and returns "", or returns what is
// wrong with the value.

bool digits(std::string_view v) {
  // Without this, an idle time-out of just "m" would pass as a number once its unit is taken off.
  if (v.empty()) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string read_yes_no(std::string_view v, bool& out) {
  if (v == "yes" || v == "no") {
    out = v == "yes";
    return "";
  }
  return "is not yes or no";
}

// A value taken as it is when `plain` says so.
std::string read_plain(std::string_view v, std::string& out, bool (*plain)(std::string_view),
                       const char* why) {
  if (!plain(v)) return why;
  out = std::string(v);
  return "";
}

std::string read_folder(std::string_view v, std::string& out) {
  return read_plain(v, out, plain_absolute_path, "is not a plain absolute folder path");
}

std::string read_jobs_in(std::string_view v, JobsIn& out) {
  if (v == "menu" || v == "home") {
    out = v == "menu" ? JobsIn::menu : JobsIn::home;
    return "";
  }
  return "is not menu or home";
}

std::string read_umask(std::string_view v, mode_t& out) {
  // At most four digits, so m cannot overflow. "027" is read as 0, 2, then 2 * 8 + 7 = 23; "1000"
  // is octal too but fails the 0777 test below.
  if (v.empty() || v.size() > 4) return "is not an octal umask (such as 027)";
  mode_t m = 0;
  for (char c : v) {
    if (c < '0' || c > '7') return "is not an octal umask (such as 027)";
    m = m * 8 + static_cast<mode_t>(c - '0');
  }
  if (m > 0777) return "is more than 777";
  out = m;
  return "";
}

// The longest idle time-out: a week.
constexpr std::uint32_t kMaxIdle = 7 * 24 * 3600;

// A bare number is in seconds. "15m" gives 900 and "168h" gives 604800, just a week; "169h" is
// refused.
std::string read_idle(std::string_view v, std::uint32_t& out) {
  std::uint32_t unit = 1;
  if (!v.empty() && (v.back() == 's' || v.back() == 'm' || v.back() == 'h')) {
    unit = v.back() == 's' ? 1 : v.back() == 'm' ? 60 : 3600;
    v.remove_suffix(1);
  }
  const char* bad = "is not a number of seconds, or of minutes or hours with m or h";
  if (!digits(v)) return bad;
  // Keeps stoull from throwing on a number too large for it. Seven digits of hours can still
  // exceed 32 bits, hence the 64-bit product.
  if (v.size() > 7) return "is more than a week";
  const std::uint64_t n = std::stoull(std::string(v)) * unit;
  if (n > kMaxIdle) return "is more than a week";
  out = static_cast<std::uint32_t>(n);
  return "";
}

std::string read_path(std::string_view v, std::vector<std::string>& out) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (true) {
    // find gives npos after the last ':', and min turns that into the end of the text. An empty
    // entry, as in "/usr/bin::/bin", is tested like the others.
    const std::size_t end = std::min(v.find(':', at), v.size());
    const std::string_view entry = v.substr(at, end - at);
    if (!plain_absolute_path(entry))
      return "holds \"" + std::string(entry) + "\", which is not a plain absolute folder path";
    entries.emplace_back(entry);
    if (end == v.size()) break;
    at = end + 1;
  }
  // Stored only once every entry has passed, and in place of the whole former list.
  out = std::move(entries);
  return "";
}

std::string read_locale(std::string_view v, std::string& out) {
  return read_plain(v, out, plain_locale_name, "is not a plain locale name (such as C.UTF-8)");
}

std::string read_audit(std::string_view v, AuditTarget& out) {
  if (v == "syslog") {
    out = AuditTarget{};
    return "";
  }
  // "file:" is five bytes, so a size above 6 asks for a path longer than "/" alone.
  if (v.starts_with("file:") && plain_absolute_path(v.substr(5)) && v.size() > 6) {
    out = AuditTarget{AuditTarget::Kind::file, std::string(v.substr(5))};
    return "";
  }
  return "is not syslog or file:/absolute/path";
}

// The texts of the display.

std::string show_folder(const std::string& folder) {
  return folder;
}

std::string show_jobs_in(JobsIn in) {
  return in == JobsIn::menu ? "the menu folder" : "the home folder";
}

std::string show_umask(mode_t m) {
  std::string s;
  // Takes three bits at a time from the top and so keeps leading zeros: 077 is shown as 0, 7, 7.
  for (int shift = 6; shift >= 0; shift -= 3) s += static_cast<char>('0' + ((m >> shift) & 7));
  return s;
}

std::string show_path(const std::vector<std::string>& path) {
  std::string s;
  for (const std::string& p : path) s += (s.empty() ? "" : ":") + p;
  return s;
}

std::string show_lang(const std::string& lang) {
  return "LANG " + lang + " unless the login brings a plain one";
}

std::string show_utf8(bool utf8) {
  return utf8 ? "UTF-8 on" : "UTF-8 as the locale says";
}

std::string show_pause(bool pause) {
  return pause ? "pause" : "no pause";
}

std::string show_audit(const AuditTarget& t) {
  return t.kind == AuditTarget::Kind::syslog ? "syslog (authpriv)" : "the file " + t.file;
}

// A row of the table. The key is named once: its name in the file is the
// name of the field it sets.
#define MENUSHELL_KEY(field, read, by_default, label, show)                                  \
  ConfigKey {                                                                                \
    .name = #field, .set = [](std::string_view v, Settings& s) { return read(v, s.field); }, \
    .default_value = by_default, .shown_as = label,                                          \
    .shown = [](const Settings& s) { return show(s.field); }                                 \
  }

// A default is text in the form the file would use, and its reader must accept it, because the
// constructor drops the reader's answer. menus has no default, which is why the parser asks for
// it. Since the key is the field's name, renaming a field changes what existing settings files
// must say.
constexpr ConfigKey kKeys[] = {
    MENUSHELL_KEY(menus, read_folder, "", "menus", show_folder),
    MENUSHELL_KEY(jobs_in, read_jobs_in, "menu", "jobs run in", show_jobs_in),
    MENUSHELL_KEY(umask, read_umask, "077", "umask", show_umask),
    MENUSHELL_KEY(path, read_path, "/usr/bin:/bin", "PATH", show_path),
    MENUSHELL_KEY(idle_timeout, read_idle, "0", "idle timeout", idle_text),
    MENUSHELL_KEY(lang, read_locale, "C", "locale", show_lang),
    MENUSHELL_KEY(utf8, read_yes_no, "no", "", show_utf8),
    MENUSHELL_KEY(pause_failed_jobs, read_yes_no, "yes", "failed jobs", show_pause),
    MENUSHELL_KEY(audit, read_audit, "syslog", "audit", show_audit),
};

#undef MENUSHELL_KEY

}  // namespace

Settings::Settings() {
  // An empty default means there is none: the reader is not called and the field stays as it was
  // initialised.
  for (const ConfigKey& k : kKeys)
    if (!k.default_value.empty()) (void)k.set(k.default_value, *this);
}

std::span<const ConfigKey> config_keys() {
  // The table is static, so the span and the pointers from find_config_key hold for the whole run.
  return kKeys;
}

const ConfigKey* find_config_key(std::string_view name) {
  // The match is exact, case included; null is how the parser learns of an unknown key.
  for (const ConfigKey& k : kKeys)
    if (k.name == name) return &k;
  return nullptr;
}

std::string idle_text(std::uint32_t seconds) {
  if (seconds == 0) return "off";
  // The largest unit that divides evenly is used, so nothing is rounded: 7200 is "2 h", 5400 is
  // "90 min" and 90 is "90 s". Zero is tested first because it would divide evenly too.
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + " h";
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds) + " s";
}

}  // namespace ms::login
