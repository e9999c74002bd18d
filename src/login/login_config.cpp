/*
 * Turns the text of a settings file into sections and findings, and picks from them the settings
 * of one account. On the trusted way in, load_trusted_config checks the path and load_config reads
 * the file. parse_config then feeds Parser line by line and has it look for missing menus at the
 * end. A fault in the text becomes a finding, while a file that cannot be read gives nullopt and a
 * reason. For an account, resolve_for chooses one section and settings_of sets its stored texts
 * again over the defaults, which relies on a Config without findings.
 */
#include "login/login_config.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "dosfs/file_ops.hpp"
#include "login/names.hpp"
#include "login/trust.hpp"

namespace ms::login {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

std::string byte_text(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// Reads the file line by line into `config`.
class Parser {
 public:
  explicit Parser(Config& config) : c_(config) {}

  void line(std::string_view text, int number) {
    line_ = number;
    if (text.size() > kMaxLineBytes) {
      // The column is that of the first byte over the limit, 4097; nothing else on the line is
      // looked at.
      fault(static_cast<int>(kMaxLineBytes) + 1,
            "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
      return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      // The cast to unsigned matters: as a signed char, a byte above 0x7F would be negative. DEL
      // and the carriage return of a CRLF line end are refused as well, and only the first such
      // byte of a line is reported.
      if ((b < 0x20 && b != '\t') || b > 0x7E) {
        fault(static_cast<int>(i) + 1,
              "the byte " + byte_text(b) + " is not text: the file is plain ASCII");
        return;
      }
    }
    std::size_t at = 0;
    while (at < text.size() && blank(text[at])) ++at;
    std::size_t end = text.size();
    while (end > at && blank(text[end - 1])) --end;
    // A '#' counts only as the first byte after the blanks. Later in the line it is part of the
    // value.
    if (at == end || text[at] == '#') return;
    if (text[at] == '[')
      header(text.substr(at, end - at), static_cast<int>(at) + 1);
    else
      setting(text, at, end);
  }

  // What the whole file lacks, once every line is read. Only said of a file
  // with no other fault: a line that could not be read may be the one.
  void finish() {
    // A file with no sections at all passes here without a finding; resolve_for then refuses every
    // user.
    if (!c_.findings.empty()) return;
    const ConfigSection* def = c_.default_section();
    const bool default_menus = def && def->values.count("menus");
    for (const ConfigSection& s : c_.sections) {
      if (s.values.count("menus") ||
          (s.kind != ConfigSection::Kind::default_section && default_menus))
        continue;
      // The finding points at the section's header line, as there is no setting to point at.
      ConfigFinding f{s.line, 1, ""};
      f.text = section_title(s) + " has no menus";
      f.text += s.kind == ConfigSection::Kind::default_section
                    ? ": set the menu folder here or in every section"
                    : ", and [default] sets none";
      c_.findings.push_back(std::move(f));
    }
  }

 private:
  void fault(int column, std::string text) {
    c_.findings.push_back(ConfigFinding{line_, column, std::move(text)});
  }

  void header(std::string_view h, int column) {
    // Cleared before any check, so that the settings under a faulty header do not land in the
    // section before it.
    current_ = nullptr;
    seen_header_ = true;
    // A lone "[" fails here too, since its last byte is the bracket itself. Past this test h has
    // at least two bytes, which the size() - 2 below needs.
    if (h.back() != ']') {
      fault(column, "a section starts with [ and ends with ]");
      return;
    }
    std::string_view inner = h.substr(1, h.size() - 2);
    while (!inner.empty() && blank(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && blank(inner.back())) inner.remove_suffix(1);
    ConfigSection s;
    s.line = line_;
    // "[user  alice]" gives kind "user" and name "alice". "[default]" has no gap, so kind is the
    // whole text, and "[default x]" ends in the last branch.
    const std::size_t gap = inner.find_first_of(" \t");
    const std::string_view kind = inner.substr(0, gap);
    std::string_view name;
    if (gap != std::string_view::npos) {
      name = inner.substr(gap);
      while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    }
    if (kind == "default" && gap == std::string_view::npos) {
      s.kind = ConfigSection::Kind::default_section;
    } else if ((kind == "user" || kind == "group") && !name.empty()) {
      if (!plain_account_name(name)) {
        fault(column,
              "\"" + std::string(name) + "\" is not a plain " + std::string(kind) + " name");
        return;
      }
      s.kind = kind == "user" ? ConfigSection::Kind::user : ConfigSection::Kind::group;
      s.name = std::string(name);
    } else {
      fault(column, "a section is [default], [group NAME] or [user NAME]");
      return;
    }
    const std::string title = section_title(s);
    // The title holds the kind, so [user ops] and [group ops] may both stand in a file. After a
    // repeated title current_ stays null: the settings below it are still checked but not stored.
    if (!titles_.insert(title).second) {
      fault(column, title + " is given twice");
      return;
    }
    c_.sections.push_back(std::move(s));
    current_ = &c_.sections.back();
  }

  void setting(std::string_view text, std::size_t at, std::size_t end) {
    // Only the first '=' splits the line; a value may hold more of them.
    const std::size_t eq = text.find('=', at);
    if (eq == std::string_view::npos || eq >= end) {
      fault(static_cast<int>(at) + 1,
            "a line is a setting (key = value), a [section] or a # comment");
      return;
    }
    std::size_t key_end = eq;
    while (key_end > at && blank(text[key_end - 1])) --key_end;
    const std::string_view key = text.substr(at, key_end - at);
    std::size_t v = eq + 1;
    while (v < end && blank(text[v])) ++v;
    const std::string_view value = text.substr(v, end - v);
    // For "  umask = 027", at is 2, eq is 8 and v is 10, so the key is reported at column 3 and
    // the value at column 11. Without a value, the column is the one just after the last byte that
    // is not blank.
    const int key_col = static_cast<int>(at) + 1;
    const int value_col = static_cast<int>(v) + 1;
    const ConfigKey* k = find_config_key(key);
    if (k == nullptr) {
      fault(key_col, "unknown key \"" + std::string(key) + "\"");
      return;
    }
    // The value is set on a throwaway Settings just to learn whether it is good. The section keeps
    // the text, and settings_of sets it for real.
    Settings scratch;
    if (value.empty())
      fault(value_col, std::string(key) + " has no value");
    else if (std::string why = k->set(value, scratch); !why.empty())
      fault(value_col, "the " + std::string(key) + " value \"" + std::string(value) + "\" " + why);
    if (current_ == nullptr) {
      // After a faulty header the fault is said at the header alone.
      if (!seen_header_) fault(key_col, "a setting before the first [section]");
      return;
    }
    // A bad value is kept too, so that a key given with a bad value is not
    // also reported missing; a file with a finding is never used.
    auto [it, fresh] = current_->values.emplace(std::string(key),
                                                ConfigValue{std::string(value), line_, value_col});
    // emplace leaves an existing entry as it was, so `it` still gives the line of the first one.
    if (!fresh)
      fault(key_col, std::string(key) + " is given twice in " + section_title(*current_) +
                         " (first on line " + std::to_string(it->second.line) + ")");
  }

  Config& c_;
  // The section that settings go to; null before the first header and after a faulty or repeated
  // one.
  ConfigSection* current_ = nullptr;
  std::set<std::string> titles_;
  int line_ = 0;
  // Tells the two null cases of current_ apart: no header yet, or a header that was already
  // reported.
  bool seen_header_ = false;
};

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

const ConfigSection* Config::default_section() const {
  // The parser refuses a second [default], so the first match is the only one. The pointer goes
  // into `sections` and lasts as long as that vector is left unchanged.
  for (const ConfigSection& s : sections)
    if (s.kind == ConfigSection::Kind::default_section) return &s;
  return nullptr;
}

Config parse_config(std::string_view text) {
  Config config;
  // Sections are pointed at while the file is read; a file has at most one
  // section a line.
  config.sections.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  Parser parser(config);
  if (text.size() > kMaxFileBytes) {
    config.findings.push_back(
        ConfigFinding{1, 1, "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes"});
    return config;
  }
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    parser.line(text.substr(at, end - at), ++number);
    at = end + 1;
  }
  parser.finish();
  return config;
}

Settings settings_of(const ConfigSection& section, const ConfigSection* defaults) {
  Settings s;
  // The order makes the section win: its values are set last and replace those of [default] whole,
  // so a section's path is not added to the default one. Within a section the order is free, as
  // each key sets its own field.
  for (const ConfigSection* from : {defaults, &section}) {
    if (from == nullptr) continue;
    for (const auto& [key, value] : from->values)
      if (const ConfigKey* k = find_config_key(key)) (void)k->set(value.value, s);
  }
  return s;
}

std::string section_title(const ConfigSection& section) {
  switch (section.kind) {
    case ConfigSection::Kind::default_section:
      return "[default]";
    case ConfigSection::Kind::group:
      return "[group " + section.name + "]";
    case ConfigSection::Kind::user:
      return "[user " + section.name + "]";
  }
  return "";
}

Resolution resolve_for(const Config& config, const std::string& user,
                       const std::vector<std::string>& groups) {
  Resolution r;
  r.user = user;
  const ConfigSection* def = config.default_section();
  const ConfigSection* found = nullptr;
  // Titles are unique in a valid file, so at most one [user] section can match.
  for (const ConfigSection& s : config.sections)
    if (s.kind == ConfigSection::Kind::user && s.name == user) found = &s;
  // The file's order decides, not the order of `groups`: for a user in staff and ops, [group ops]
  // wins if it stands above [group staff].
  for (const ConfigSection& s : config.sections) {
    if (found) break;
    if (s.kind != ConfigSection::Kind::group) continue;
    for (const std::string& g : groups)
      if (s.name == g) found = &s;
  }
  if (!found) found = def;
  if (!found) {
    r.why = "no section of the settings file is for the user " + user +
            " (no [user], no [group] of its groups, no [default])";
    return r;
  }
  // This points into `config`, which must outlive the Resolution.
  r.section = found;
  r.settings = settings_of(*found, found == def ? nullptr : def);
  return r;
}

bool account_of(uid_t uid, std::string& name, std::vector<std::string>& groups) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* got = nullptr;
  // ERANGE means the buffer was too small for the entry; it doubles from 16 KiB up to 4 MiB. A
  // lookup that fails for good leaves `got` null and counts as no account.
  while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &got) == ERANGE && buf.size() < (1u << 22))
    buf.resize(buf.size() * 2);
  if (got == nullptr) return false;
  name = pw.pw_name;
  const gid_t primary = pw.pw_gid;
  std::vector<gid_t> ids(64);
  int n = static_cast<int>(ids.size());
  // When the array is too small, n comes back as the number of groups needed. The second condition
  // ends the loop if a failure asks for no more room.
  while (getgrouplist(name.c_str(), primary, ids.data(), &n) < 0 &&
         n > static_cast<int>(ids.size()))
    ids.resize(static_cast<std::size_t>(n));
  ids.resize(static_cast<std::size_t>(std::max(n, 0)));
  // The primary group first, whatever order the database gives.
  ids.insert(ids.begin(), primary);
  groups.clear();
  std::set<gid_t> seen;
  std::vector<char> gbuf(16384);
  for (gid_t id : ids) {
    // The primary group usually comes twice, from the insert above and from the list: 100, 100, 27
    // becomes 100, 27.
    if (!seen.insert(id).second) continue;
    struct group gr;
    struct group* g = nullptr;
    while (getgrgid_r(id, &gr, gbuf.data(), gbuf.size(), &g) == ERANGE && gbuf.size() < (1u << 22))
      gbuf.resize(gbuf.size() * 2);
    // The name is copied before the next turn reuses gbuf. A gid without a group entry is left
    // out, since sections can name groups only by name.
    if (g != nullptr) groups.emplace_back(g->gr_name);
  }
  return true;
}

Resolution resolve(const Config& config, uid_t uid) {
  std::string name;
  std::vector<std::string> groups;
  if (!account_of(uid, name, groups)) {
    Resolution r;
    r.why = "the uid " + std::to_string(uid) + " has no passwd entry";
    return r;
  }
  return resolve_for(config, name, groups);
}

std::optional<Config> load_config(const std::string& path, std::string& error) {
  const FileOps& ops = host_file_ops();
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. The S_ISREG test then refuses both.
  const int fd = ops.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    error = errno_text(errno);
    return std::nullopt;
  }
  FdGuard guard(ops, fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno_text(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return std::nullopt;
  }
  // One byte more than the limit tells a file that grew since the fstat.
  std::string text(kMaxFileBytes + 1, '\0');
  const long long n = read_at(ops, fd, text.data(), text.size(), 0);
  if (n < 0) {
    error = errno_text(errno);
    return std::nullopt;
  }
  // If the file grew past the limit, the text has one byte too many here, and parse_config reports
  // that as a finding instead of an error.
  text.resize(static_cast<std::size_t>(n));
  return parse_config(text);
}

std::optional<Config> load_trusted_config(const std::string& path, uid_t trusted,
                                          std::string& why) {
  if (std::optional<Distrust> bad = check_trusted(path, trusted)) {
    why = bad->refusal();
    return std::nullopt;
  }
  std::string error;
  std::optional<Config> config = load_config(path, error);
  if (!config) {
    why = path + ": " + error;
    return std::nullopt;
  }
  // load_config also returns a file with faults, so this test is what stops one. Findings are
  // added in line order, which makes the first the earliest in the file.
  if (!config->valid()) {
    const ConfigFinding& f = config->findings.front();
    why = path + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.text;
    return std::nullopt;
  }
  return config;
}

}  // namespace ms::login
