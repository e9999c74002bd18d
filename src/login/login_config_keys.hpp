// The keys of the login settings file and what an operator gets from them.
// Each key is one row of a table that holds all there is to it: its name
// (the same as its field of Settings, and as the loop's setting it becomes),
// how its value is read, its default, and how menushell-check --user shows
// it. A new key is a field and a row, plus its entry in
// menushell-login.conf(5) and examples/login.conf (a test holds the two to
// the table).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ms::login {

enum class JobsIn { menu, home };

struct AuditTarget {
  enum class Kind { syslog, file };
  Kind kind = Kind::syslog;
  std::string file;  // for Kind::file, an absolute path
  bool operator==(const AuditTarget&) const = default;
};

// What one operator gets. A new Settings holds every key's default.
struct Settings {
  Settings();

  std::string menus;  // always set in a valid file
  JobsIn jobs_in{};
  mode_t umask{};
  std::uint32_t idle_timeout{};  // seconds; 0: no idle logout
  std::vector<std::string> path;
  std::string lang;
  bool utf8{};
  bool pause_failed_jobs{};
  AuditTarget audit;
};

struct ConfigKey {
  std::string_view name;
  // Sets the key's field of `s` from `value` and returns "", or returns
  // what is wrong with the value ("is not yes or no").
  std::string (*set)(std::string_view value, Settings& s);
  // The value a Settings starts with, as the file would give it; empty for
  // a key with no default (menus, which every section must end up with).
  std::string_view default_value;
  // The key's line in the display, as "label: text": the label ("jobs run
  // in"), or empty when the text goes on the line above after "; ".
  std::string_view shown_as;
  std::string (*shown)(const Settings& s);
};

// Every key, in the order the display shows them.
std::span<const ConfigKey> config_keys();

// The row of the key `name`, or null for a key the file may not have.
const ConfigKey* find_config_key(std::string_view name);

// "15 min", "90 s", "off": an idle time-out as a person reads it.
std::string idle_text(std::uint32_t seconds);

}  // namespace ms::login
