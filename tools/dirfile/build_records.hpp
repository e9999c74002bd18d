// Directory records from text: each line is one record of the nine fields
// of model/directory_record.hpp, separated by "|", each field padded with
// blanks to its width. An empty line gives the all-NUL record, at which a
// search stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/directory_record.hpp"

namespace ms::dirfile {

struct LineError {
  std::uint64_t line;  // 1-based
  std::string message;
};

// Where the records and the malformed lines of a RecordBuilder go, one at a
// time, in the order of the lines.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(std::string_view bytes) = 0;  // kLength bytes
  virtual void error(const LineError& error) = 0;
};

// Builds records from text given in pieces of any size, so that input of
// any length takes the memory of one line at most: a line longer than the
// longest a record can come from is judged by counting, never held. A CR
// right before a line end is dropped; a last line without a line end
// counts. A line with more than nine fields, a field longer than its width,
// or a NUL byte is malformed.
class RecordBuilder {
 public:
  explicit RecordBuilder(RecordSink& sink) : sink_(sink) {}

  // Takes the next piece of the text.
  void feed(std::string_view text);
  // Ends the text: a last line without a line end is built.
  void finish();

  std::uint64_t lines() const { return number_; }

 private:
  void content(char c);
  void end_line();

  RecordSink& sink_;
  std::uint64_t number_ = 0;  // lines ended so far
  std::string line_;          // the line so far, while it could be a record
  std::uint64_t length_ = 0;  // bytes of the line so far
  bool cr_ = false;           // a CR came last and is not yet placed
  bool nul_ = false;
  std::uint64_t fields_ = 1;      // fields of the line so far
  std::uint64_t field_size_ = 0;  // bytes of the field being read
  std::size_t long_field_ = 0;    // the first field over its width, 1-based; 0 for none
  std::uint64_t long_size_ = 0;   // its size
};

struct Result {
  std::string records;            // whole records, only when errors is empty
  std::vector<LineError> errors;  // every malformed line, in order
};

// Builds the records of all of `text` at once.
Result build_records(std::string_view text);

}  // namespace ms::dirfile
