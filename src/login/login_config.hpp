// The settings file of login mode (/etc/menushell/login.conf by default):
// what each operator gets, by user, by group, or by default.
//
// The file is plain text of lines, each one of
//   (blank)                   nothing
//   # text                    a comment ('#' first after any blanks)
//   [default]                 the start of a section; the settings that
//   [group NAME]              follow, up to the next section, belong to it
//   [user NAME]
//   key = value               a setting of the section above it
// Blanks (space, tab) may stand around every part. A user or group section
// starts from what [default] sets, and what it sets itself wins.
//
// The keys, their values and defaults: login_config_keys.hpp.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/login_config_keys.hpp"

namespace ms::login {

// A fault of the file, at a line and a byte column (both from 1).
struct ConfigFinding {
  int line = 1;
  int column = 1;
  std::string text;
};

// One setting as the file gives it, where its value starts.
struct ConfigValue {
  std::string value;
  int line = 1;
  int column = 1;
};

struct ConfigSection {
  enum class Kind { default_section, group, user };
  Kind kind = Kind::default_section;
  std::string name;  // the user or group; empty for [default]
  int line = 1;
  std::map<std::string, ConfigValue> values;  // each key given once
};

// The file as read: its sections in file order and its faults. Only a file
// without findings may be used.
struct Config {
  std::vector<ConfigSection> sections;
  std::vector<ConfigFinding> findings;
  bool valid() const { return findings.empty(); }
  const ConfigSection* default_section() const;
};

// Lines longer than this are faults, and so are files larger than
// kMaxFileBytes.
inline constexpr std::size_t kMaxLineBytes = 4096;
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// Reads the text of a settings file. Never fails: every fault is a finding,
// and the lines around it are still read.
Config parse_config(std::string_view text);

// The settings a section stands for: the defaults, then [default]'s keys
// (when `defaults` is given), then the section's own. The section must come
// from a valid Config.
Settings settings_of(const ConfigSection& section, const ConfigSection* defaults);

// The "[user alice]" a section starts with.
std::string section_title(const ConfigSection& section);

// The outcome of looking an operator up in a valid Config.
struct Resolution {
  std::optional<Settings> settings;  // nullopt: the login is refused
  const ConfigSection* section = nullptr;
  std::string user;  // the passwd name of the real UID
  std::string why;   // for a refusal: one line
};

// The settings for the user named `user` in the groups `groups` (its
// primary group among them): its [user] section, else the first [group]
// section in file order that names one of its groups, else [default]; none
// of them is a refusal.
Resolution resolve_for(const Config& config, const std::string& user,
                       const std::vector<std::string>& groups);

// resolve_for the account of `uid` as the system's passwd and group
// databases give it (never the environment). No passwd entry is a refusal.
Resolution resolve(const Config& config, uid_t uid);

// The account of a uid and the names of its groups, primary group first;
// false when the uid has no passwd entry.
bool account_of(uid_t uid, std::string& name, std::vector<std::string>& groups);

// Reads and parses the file at `path`: a file that cannot be opened or
// read, is not a regular file or is larger than kMaxFileBytes gives
// nullopt and `error` set to why ("No such file or directory", ...).
std::optional<Config> load_config(const std::string& path, std::string& error);

// What login mode does at its start: the file at `path` passes the trust
// test for `trusted` (root, or that uid too), reads, and has no finding;
// otherwise nullopt and `why` says, in one line, what is wrong: a trust
// failure as Distrust::refusal() gives it ("PATH: it belongs to uid 1000,
// not to root; ask the administrator to correct it"), else "PATH: No such
// file or directory" or "PATH:3:1: unknown key \"colour\"" (the first
// finding of several).
std::optional<Config> load_trusted_config(const std::string& path, uid_t trusted, std::string& why);

}  // namespace ms::login
