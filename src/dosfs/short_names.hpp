// Short (8.3) file names and their mapping onto the files of one host
// directory: an existing file whose name matches case-insensitively (an
// exact match first), or a new one under the upper-cased short name. No
// name reaches outside the directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms {

// A short file name split as the system takes it: name part, extension.
struct ShortName {
  std::string name;       // 1..8 characters
  std::string extension;  // 0..3 characters
  // "NAME.EXT", or "NAME" without an extension; upper-cased.
  std::string upper() const;
};

// Parses a file name by the short-name rules (optional drive letter and
// ':', at most 8 + 3 characters taken, the rest ignored). nullopt for an
// invalid name: '.' first or a second '.', a code below 32, '/' or '\'.
std::optional<ShortName> parse_short_name(std::string_view text);

// A host file name that stays inside its directory: not empty, no '/', no
// NUL, and neither "." nor "..".
bool safe_host_name(std::string_view name);

// The files of one host directory, looked up by short name. Reads the
// directory afresh at every call and keeps nothing of it.
class NameDirectory {
 public:
  explicit NameDirectory(std::string dir) : dir_(std::move(dir)) {}

  // The directory's own path, as given.
  const std::string& path() const { return dir_; }
  // The host path of `host_name` in the directory.
  std::string path_of(std::string_view host_name) const;

  // The name in the directory of the existing file for `name`: the
  // upper-cased short name if that exists (whatever its kind, a dangling
  // link included), else the smallest name that matches it
  // case-insensitively. nullopt when none exists or the directory cannot
  // be read.
  std::optional<std::string> existing(const ShortName& name) const;
  // The host name a file for `name` has or would be created under: the
  // existing spelling, else the upper-cased short name.
  std::string host_name(const ShortName& name) const;
  // Every name in the directory that matches `upper` case-insensitively,
  // in the directory's order; empty when the directory cannot be read.
  std::vector<std::string> spellings(const std::string& upper) const;
  // Every name in the directory that `keep` accepts (names that would
  // reach outside it are never offered), in the directory's order; empty
  // when the directory cannot be read.
  std::vector<std::string> entries(const std::function<bool(std::string_view)>& keep) const;

 private:
  std::string dir_;
};

// True for a program file the host can start: a regular file with a run
// bit that is an ELF binary, or a script whose "#!" line names an
// interpreter that is itself such a file. Reads the first bytes of the file.
bool startable_program(const std::string& path);

}  // namespace ms
