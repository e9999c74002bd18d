// The program's files in numbered slots: text inputs read field by field or
// line by line, text outputs that reach the disk whole or not at all, and
// record files. Names are short names, mapped onto the files of one host
// directory. Operations return an Error instead of throwing; the console
// turns a failure into the error report.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/error.hpp"
#include "dosfs/file_ops.hpp"
#include "dosfs/short_names.hpp"
#include "model/text.hpp"

namespace ms {

// Removes the temporary file of every output still being written. Only
// async-signal-safe calls: for the handler of a signal that ends the
// program.
void remove_unfinished_outputs() noexcept;

// Every operation on a slot takes slots 1 to 255. Unless a method says
// otherwise, a failing call changes nothing: the slot table, the slots'
// files and the directory are as they were.
class Files {
 public:
  // All names are looked up in `dir` (a host directory path); every host
  // call on a file goes through `ops`, which must outlive this object.
  explicit Files(std::string dir, const FileOps& ops = host_file_ops());
  // Closes every slot as close_all() does; a failure to finish an output
  // then goes unreported, and leaves no file of its name.
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The host path of an existing file for a short name: an exact match of
  // the upper-cased short name first, then a case-insensitive match.
  // nullopt when none exists.
  std::optional<std::string> find(const ShortName& name) const;

  // From now on output files, their temporary files and the removal of
  // stale ones are in `dir` (a host directory path) instead, and nothing is
  // ever created in the first directory: a missing record file is then
  // disk_write_protect, as in a folder that cannot be written.
  void send_outputs_to(std::string dir);

  // Removes the temporary files that a run killed while writing an output
  // left in the directory; those of runs that are still going stay. Does
  // nothing when the directory cannot be read.
  void remove_leftovers();

  // Opens an existing regular file for reading from its start.
  // Errors: bad_file_number (slot out of range, invalid name),
  // file_already_open (the slot is taken), file_not_found, device_io_error
  // (a directory, device or FIFO of that name), or the host's error.
  Error open_input(int slot, std::string_view name);
  // Opens a text output file. It is written to a temporary file beside it
  // and takes the place of the named file (the existing spelling of its
  // name; other spellings go) only when its close has written, synced and
  // closed it whole. Until then the named file is left as it was.
  // Errors: bad_file_number, file_already_open (the slot is taken, or
  // another slot holds a file of this name), or the host's error in
  // creating the temporary file; the output has then begun and failed, and
  // no file of the name is left.
  Error open_output(int slot, std::string_view name);
  // Opens a record file of `record_length` bytes a record for reading; a
  // missing file is created empty, never through a link. Errors:
  // bad_file_number, file_already_open, illegal_function_call (length not
  // 1 to 32767), device_io_error (not a regular file), disk_write_protect
  // (a link that leads nowhere), or the host's error.
  Error open_random(int slot, std::string_view name, int record_length);

  // The next field of an input file (see TextReader::read_field).
  // Errors: bad_file_number (nothing open in the slot), input_past_end (an
  // output file, or nothing left), bad_file_mode (a record file), or a
  // failed read's error. `out` is empty on every failure; after a failed
  // read of the host file, every later read of the slot fails the same way.
  Error read_field(int slot, Text& out);
  // The next line of an input file; errors as read_field.
  Error read_line(int slot, Text& out);
  // Whether an input file has nothing left to read. Errors: bad_file_number
  // (nothing open), bad_file_mode (not an input file), or the error of a
  // read that failed, with `out` true.
  Error at_end(int slot, bool& out);
  // Adds a line (with CR LF) to an output file; the lines reach the disk
  // at its close. Errors: bad_file_number (nothing open), bad_file_mode
  // (not an output file).
  Error write_line(int slot, std::string_view text);
  // Frees the slot; a free slot is left as it is. A text output file gets
  // its end byte 26 and takes its name's place (see open_output). Errors:
  // bad_file_number (slot out of range), or the host's error in finishing
  // an output; the slot is free even then, and no file of the output's
  // name is left at all.
  Error close_file(int slot);
  // Closes every slot (the end of the program), each as close_file does;
  // the first error, if any. Every slot is free afterwards.
  Error close_all();
  // Frees every slot after a failure: an output is dropped unwritten and
  // leaves no file of its name, so that nobody takes half of it for the
  // whole. Cannot fail.
  void abandon_all();

  // Lays views of the given widths over a record file's buffer from its
  // first byte; `first_view` receives the index of the first new view.
  // Views of earlier calls stay. Errors: bad_file_number (nothing open),
  // bad_file_mode (not a record file), illegal_function_call (a negative
  // width, or more than the record holds; no view is added).
  Error define_fields(int slot, const std::vector<int>& widths, int& first_view);
  // Reads record `record_number` (the first is 1) into the buffer.
  // Errors: bad_file_mode (no record file in the slot), bad_record_number
  // (0), illegal_function_call (below 0), or a failed read's error; the
  // buffer then keeps what it held.
  Error get_record(int slot, long record_number);
  // The bytes of a field view as of the last get_record; empty when the
  // slot holds no record file or the view does not exist.
  std::string_view field(int slot, int view) const;

  // Whether the slot holds a file.
  bool is_open(int slot) const;

  // The byte offsets at which the last read_field or read_line of an input
  // file started reading and stopped (blanks before a field and the
  // separator after it included); {0, 0} for a slot that holds no input
  // file.
  std::pair<std::uint64_t, std::uint64_t> last_field_span(int slot) const;

 private:
  struct File;
  // The file in `slot`, or nullptr. The slot looked up last is mostly the
  // one looked up next (a file read line by line): that one is kept at hand
  // until it is closed.
  File* slot_file(int slot) const { return slot == last_slot_ ? last_file_ : find_slot(slot); }
  File* find_slot(int slot) const;
  // Drops `slot` from what slot_file keeps at hand (before it is closed).
  void forget(int slot);
  Error input_file(int slot, File*& file) const;
  Error finish_output(File& file);
  void remove_spellings(const std::string& upper, const std::string& except);
  NameDirectory dir_;
  // Where outputs go: `dir_` unless send_outputs_to named another.
  NameDirectory out_dir_;
  bool read_only_dir_ = false;
  const FileOps& ops_;
  std::map<int, std::unique_ptr<File>> slots_;
  // The last slot slot_file found open (0: none) and its file.
  mutable int last_slot_ = 0;
  mutable File* last_file_ = nullptr;
};

}  // namespace ms
