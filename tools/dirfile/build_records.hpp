// Directory records from text: each line is one record of the nine fields
// of model/directory_record.hpp, separated by "|", each field padded with
// blanks to its width. An empty line gives the all-NUL record, at which a
// search stops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/directory_record.hpp"

namespace ms::dirfile {

struct LineError {
  std::size_t line;  // 1-based
  std::string message;
};

struct Result {
  std::string records;            // whole records, only when errors is empty
  std::vector<LineError> errors;  // every malformed line, in order
};

// Builds the records for `text`. A CR right before a line end is dropped; a
// last line without a line end counts. A line with more than nine fields, a
// field longer than its width, or a NUL byte is malformed.
Result build_records(std::string_view text);

}  // namespace ms::dirfile
