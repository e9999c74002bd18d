// One line of key=value fields: the form of the report menushell gives the
// loop about how a run ended, and of the loop's audit records. A value may
// hold any bytes (a menu label is CP437, a job line may hold anything); the
// line itself is printable ASCII only, so that no control byte, line break
// or byte above 0x7E reaches a log or a reader that splits on lines.
//
// A value is written bare when it is not empty and holds only printable
// ASCII other than space, '"', '\\' and '='; otherwise it is quoted, with
// '\\' and '"' escaped by a backslash and every other byte outside 0x20-0x7E
// as \xHH (two lower-case hex digits). Keys are written as given: they are
// the program's own names ([a-z_]+).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms {

class RecordLine {
 public:
  using Field = std::pair<std::string, std::string>;

  RecordLine& add(std::string_view key, std::string_view value);
  // The line as written, without a line end.
  const std::string& text() const { return text_; }

  // The fields of a line made by text(), in order; nullopt when the line is
  // not of that form (a bad escape, an unquoted byte outside the printable
  // range, a field without '=', a quote left open).
  static std::optional<std::vector<Field>> parse(std::string_view line);

 private:
  std::string text_;
};

// The value written as RecordLine writes it (bare or quoted).
std::string record_value(std::string_view value);

// The value of the first field named `key`, or nullopt.
std::optional<std::string> field_value(const std::vector<RecordLine::Field>& fields,
                                       std::string_view key);

}  // namespace ms
