// Text and record files in numbered slots, named by short (8.3) names that
// map onto files of one host directory. Operations return an Error instead
// of throwing; the console turns a failure into the error report.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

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

// The host calls Files makes on descriptors and names, gathered so that a
// test can make any one of them fail with a chosen errno. The real table
// holds the system calls themselves.
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t offset);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
const FileOps& host_file_ops();

// Removes the temporary file of every output still being written. Only
// async-signal-safe calls: for the handler of a signal that ends the
// program.
void remove_unfinished_outputs() noexcept;

class Files {
 public:
  // All names are looked up in `dir` (a host directory path).
  explicit Files(std::string dir, const FileOps& ops = host_file_ops());
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The host path of an existing file for a short name: an exact match of
  // the upper-cased short name first, then a case-insensitive match.
  // nullopt when none exists.
  std::optional<std::string> find(const ShortName& name) const;

  // Removes the temporary files that a run killed while writing an output
  // left in the directory.
  void remove_leftovers();

  Error open_input(int slot, std::string_view name);
  // An output file is written to a temporary file beside it and takes the
  // place of the named file (the existing spelling of its name; other
  // spellings go) only when its close has written, synced and closed it
  // whole. Until then the named file is left as it was; after a failed
  // close no file of that name is left at all.
  Error open_output(int slot, std::string_view name);
  Error open_random(int slot, std::string_view name, int record_length);
  Error read_field(int slot, Text& out);
  Error read_line(int slot, Text& out);
  Error at_end(int slot, bool& out);
  Error write_line(int slot, std::string_view text);
  // Closing a free slot does nothing. A text output file gets its end byte 26
  // and takes its name's place (see open_output).
  Error close_file(int slot);
  // Closes every slot (the end of the program); the first error, if any.
  Error close_all();
  // Closes every slot after a failure: an output is dropped unwritten and
  // leaves no file of its name, so that nobody takes half of it for the
  // whole.
  void abandon_all();

  // Lays views of the given widths over the record buffer from its first
  // byte; `first_view` receives the index of the first new view. Views of
  // earlier calls stay.
  Error define_fields(int slot, const std::vector<int>& widths, int& first_view);
  Error get_record(int slot, long record_number);
  // The bytes of a field view as of the last get_record. Precondition: the
  // slot holds a record file and the view exists.
  std::string_view field(int slot, int view) const;

  bool is_open(int slot) const;

  // The byte offsets at which the last read_field of an input file started
  // reading and stopped (blanks before the field and the separator after it
  // included); {0, 0} for a slot that holds no input file.
  std::pair<std::uint64_t, std::uint64_t> last_field_span(int slot) const;

 private:
  struct File;
  File* slot_file(int slot) const;
  // Every existing file whose name matches `upper` case-insensitively.
  std::vector<std::string> spellings(const std::string& upper) const;
  Error finish_output(File& file);
  std::string dir_;
  const FileOps& ops_;
  std::map<int, std::unique_ptr<File>> slots_;
};

}  // namespace ms
