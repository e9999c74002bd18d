// Directory records from text: each line is one 176-byte record of nine
// fields separated by "|", each field padded with blanks to its width. An
// empty line gives the all-NUL record, at which a search stops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ms::dirfile {

inline constexpr std::size_t kRecordLength = 176;

struct Field {
  std::string_view name;
  std::size_t width;
};

// The nine fields in record order; their widths add up to 176.
inline constexpr Field kFields[] = {
    {"id", 6},   {"name", 30},      {"department", 30}, {"notes", 30}, {"phone", 20},
    {"room", 2}, {"extension", 10}, {"mail", 18},       {"place", 30},
};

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
