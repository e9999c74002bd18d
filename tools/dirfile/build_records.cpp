#include "build_records.hpp"

#include <string>

namespace ms::dirfile {
namespace {

using directory_record::kFieldCount;
using directory_record::kFields;

// One line (without its line end) as a record, or a message.
bool record_of(std::string_view line, std::string& out, std::string& why) {
  if (line.empty()) {
    out.append(directory_record::kLength, '\0');
    return true;
  }
  if (line.find('\0') != std::string_view::npos) {
    why = "a NUL byte; NUL bytes mark the end of the records";
    return false;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    parts.push_back(line.substr(start, bar == std::string_view::npos ? line.npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() > kFieldCount) {
    why = std::to_string(parts.size()) + " fields; a record has " + std::to_string(kFieldCount);
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].size() > kFields[i].width) {
      why = "field " + std::to_string(i + 1) + " (" + std::string(kFields[i].name) + ") is " +
            std::to_string(parts[i].size()) + " bytes; it holds " +
            std::to_string(kFields[i].width);
      return false;
    }
  }
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const std::string_view f = i < parts.size() ? parts[i] : std::string_view();
    out.append(f);
    out.append(kFields[i].width - f.size(), ' ');
  }
  return true;
}

}  // namespace

Result build_records(std::string_view text) {
  Result r;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    std::string why;
    if (!record_of(line, r.records, why)) r.errors.push_back({number, std::move(why)});
    start = end + 1;
  }
  if (!r.errors.empty()) r.records.clear();
  return r;
}

}  // namespace ms::dirfile
