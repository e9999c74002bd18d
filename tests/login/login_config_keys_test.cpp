// The table of login.conf keys: every default is a value its key reads, and
// the manual page and the example file name the keys the table has, no
// more and no fewer, the manual with the table's defaults.
#include "login/login_config_keys.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ms::login {
namespace {

// A file that cannot be read fails the running test here but still returns an empty list, so the
// caller goes on and its own checks fail as well.
std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(std::string(MENUSHELL_SOURCE_DIR) + "/" + name);
  EXPECT_TRUE(in) << "cannot read " << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at runs of white space, so a blank line gives an empty list and callers test the size
// before they index.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// A key's entry in the manual: "Required.", or the value after "Default:"
// (".Li 077 ." on its line or the next).
struct ManualEntry {
  bool required = false;
  std::string default_value;
};

void read_default(const std::vector<std::string>& lines, std::size_t at, ManualEntry& entry) {
  std::vector<std::string> w = words(lines[at].substr(8));
  if (w.empty() && at + 1 < lines.size()) w = words(lines[at + 1]);
  if (!w.empty() && w[0].starts_with(".")) w.erase(w.begin());
  if (!w.empty()) entry.default_value = w[0];
}

// The entries ".It Cm KEY ..." of the list under ".Ss Keys".
std::map<std::string, ManualEntry> manual_entries(const std::vector<std::string>& lines) {
  std::map<std::string, ManualEntry> entries;
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != ".Ss Keys") ++at;
  EXPECT_LT(at, lines.size()) << "the manual has no .Ss Keys";
  // Later insertions into a std::map do not move its elements, so this pointer stays good as keys
  // are added. It is null until the first key, and text before that is skipped.
  ManualEntry* entry = nullptr;
  // Counts open .Bl lists. A list nested in a key's description raises it to 2, so its items start
  // no new key, and its .El brings it back to 1 without ending the scan.
  int depth = 0;
  for (++at; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (line.starts_with(".Bl")) ++depth;
    if (line.starts_with(".El") && --depth == 0) break;
    const std::vector<std::string> w = words(line);
    if (depth == 1 && w.size() >= 2 && w[0] == ".It" && w[1] == "Cm")
      entry = &entries[w.size() > 2 ? w[2] : ""];
    else if (entry && line == "Required.")
      entry->required = true;
    else if (entry && line.starts_with("Default:"))
      read_default(lines, at, *entry);
  }
  return entries;
}

// The keys of the lines "key = value", commented out ("# key = value") or
// not.
std::set<std::string> example_keys(const std::vector<std::string>& lines) {
  std::set<std::string> keys;
  for (const std::string& line : lines) {
    // "# umask = 027" starts at the u and yields "umask". Prose such as "# the menu folder" stops
    // after "the", meets an m instead of an equals sign and yields nothing.
    std::size_t at = line.find_first_not_of(" \t#");
    if (at == std::string::npos || (line[at] < 'a' || line[at] > 'z')) continue;
    const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", at);
    if (end == std::string::npos) continue;
    const std::size_t eq = line.find_first_not_of(" \t", end);
    if (eq != std::string::npos && line[eq] == '=') keys.insert(line.substr(at, end - at));
  }
  return keys;
}

TEST(LoginConfigKeys, EachDefaultIsAValueOfItsKey) {
  for (const ConfigKey& k : config_keys()) {
    // Addresses are compared, not names: the lookup must return this very row, so a second row
    // with the same name would fail. That is why k is a reference.
    EXPECT_EQ(find_config_key(k.name), &k) << k.name;
    // An empty default marks a key that has none, so there is no value to try.
    if (k.default_value.empty()) continue;
    Settings s;
    EXPECT_EQ(k.set(k.default_value, s), "") << k.name << " = " << k.default_value;
  }
  EXPECT_EQ(find_config_key("colour"), nullptr);
}

TEST(LoginConfigKeys, TheManualDescribesEachKeyWithItsDefault) {
  const std::map<std::string, ManualEntry> manual =
      manual_entries(lines_of("man/menushell-login.conf.5"));
  for (const ConfigKey& k : config_keys()) {
    const auto it = manual.find(std::string(k.name));
    if (it == manual.end()) {
      ADD_FAILURE() << "menushell-login.conf(5) has no entry for the key " << k.name;
      continue;
    }
    // Such a key must say "Required." and show no default; one without the other is a failure.
    if (k.default_value.empty())
      EXPECT_TRUE(it->second.required && it->second.default_value.empty())
          << "menushell-login.conf(5) gives " << k.name
          << " a default, or does not call it required; it has no default";
    else
      EXPECT_EQ(it->second.default_value, k.default_value)
          << "menushell-login.conf(5) gives " << k.name << " another default";
  }
  for (const auto& [name, entry] : manual)
    EXPECT_NE(find_config_key(name), nullptr)
        << "menushell-login.conf(5) describes the key \"" << name << "\", which is not read";
}

TEST(LoginConfigKeys, TheExampleShowsEachKey) {
  const std::set<std::string> example = example_keys(lines_of("examples/login.conf"));
  for (const ConfigKey& k : config_keys())
    EXPECT_TRUE(example.count(std::string(k.name)))
        << "examples/login.conf does not show the key " << k.name;
  for (const std::string& name : example)
    EXPECT_NE(find_config_key(name), nullptr)
        << "examples/login.conf sets the key \"" << name << "\", which is not read";
}

}  // namespace
}  // namespace ms::login
