/*
 * Turns text into fixed-width records, one per line, or into an error that names the line. feed
 * takes the text byte by byte and holds back a CR until the next byte shows whether it ends the
 * line; content keeps the counts, end_line passes a record or an error to the sink and resets the
 * line's state, and finish closes an unended last line. Lines short enough to be held are judged
 * by record_of, longer ones by the counts alone, with the same messages in the same order of
 * precedence.
 */
#include "build_records.hpp"

#include <string>

namespace ms::dirfile {
namespace {

using directory_record::kFieldCount;
using directory_record::kFields;

// The longest line a record can come from: every field at its width and the
// bars between them.
constexpr std::size_t kLongestLine = directory_record::kLength + kFieldCount - 1;

std::string nul_message() {
  return "a NUL byte; NUL bytes mark the end of the records";
}

std::string count_message(std::uint64_t fields) {
  return std::to_string(fields) + " fields; a record has " + std::to_string(kFieldCount);
}

std::string width_message(std::size_t field, std::uint64_t size) {
  return "field " + std::to_string(field) + " (" + std::string(kFields[field - 1].name) + ") is " +
         std::to_string(size) + " bytes; it holds " + std::to_string(kFields[field - 1].width);
}

// One line (without its line end) as a record, or a message.
bool record_of(std::string_view line, std::string& out, std::string& why) {
  if (line.empty()) {
    out.assign(directory_record::kLength, '\0');
    return true;
  }
  if (line.find('\0') != std::string_view::npos) {
    why = nul_message();
    return false;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    // Two bars in a row give an empty part, and so does a bar at the end.
    parts.push_back(line.substr(start, bar == std::string_view::npos ? line.npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() > kFieldCount) {
    why = count_message(parts.size());
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].size() > kFields[i].width) {
      why = width_message(i + 1, parts[i].size());
      return false;
    }
  }
  out.clear();
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // A line may stop early: "A|B" fills two fields, and the rest become blanks.
    const std::string_view f = i < parts.size() ? parts[i] : std::string_view();
    out.append(f);
    out.append(kFields[i].width - f.size(), ' ');
  }
  return true;
}

// Collects everything, for build_records.
class Collector : public RecordSink {
 public:
  explicit Collector(Result& r) : r_(r) {}
  void record(std::string_view bytes) override { r_.records.append(bytes); }
  void error(const LineError& error) override { r_.errors.push_back(error); }

 private:
  Result& r_;
};

}  // namespace

void RecordBuilder::content(char c) {
  ++length_;
  // Past this length the line cannot be a record, so its bytes are counted but no longer stored.
  if (length_ <= kLongestLine) line_ += c;
  if (c == '\0') nul_ = true;
  if (c == '|') {
    ++fields_;
    field_size_ = 0;
    return;
  }
  ++field_size_;
  // Fields past the last have no entry in kFields, so this return keeps the index below in range.
  if (fields_ > kFieldCount) return;
  // The first field over its width keeps growing here until its bar. With a width of 8 it is noted
  // at byte 9, and a field of 12 bytes ends with long_size_ 12; later wide fields are ignored.
  if (long_field_ == fields_) {
    long_size_ = field_size_;
  } else if (long_field_ == 0 && field_size_ > kFields[fields_ - 1].width) {
    long_field_ = static_cast<std::size_t>(fields_);
    long_size_ = field_size_;
  }
}

void RecordBuilder::end_line() {
  ++number_;
  std::string record, why;
  bool ok = false;
  if (length_ <= kLongestLine) {
    ok = record_of(line_, record, why);
  } else if (nul_) {
    why = nul_message();
  } else if (fields_ > kFieldCount) {
    why = count_message(fields_);
  } else {
    // Nine fields at most, and longer than all of them with their bars.
    why = width_message(long_field_, long_size_);
  }
  if (ok) {
    sink_.record(record);
  } else {
    sink_.error(LineError{number_, std::move(why)});
  }
  line_.clear();
  length_ = field_size_ = long_size_ = 0;
  fields_ = 1;
  long_field_ = 0;
  nul_ = false;
}

void RecordBuilder::feed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (nul_) {
      // A NUL byte settles the line's message: only its end matters now.
      const std::size_t nl = text.find('\n', i);
      length_ += (nl == std::string_view::npos ? text.size() : nl) - i;
      cr_ = false;
      if (nl == std::string_view::npos) return;
      i = nl;
    }
    const char c = text[i++];
    if (c == '\n') {
      cr_ = false;  // dropped before the line end
      end_line();
      continue;
    }
    // The held CR was not before a line end, so it is content after all. Of "\r\r\n" the first CR
    // is kept and the second dropped.
    if (cr_) content('\r');
    cr_ = c == '\r';
    if (!cr_) content(c);
  }
}

void RecordBuilder::finish() {
  // Text that ends in a line end adds no extra record, while a lone CR at the end still counts as
  // an empty line.
  if (length_ == 0 && !cr_) return;
  cr_ = false;
  end_line();
}

Result build_records(std::string_view text) {
  Result r;
  Collector collect(r);
  RecordBuilder builder(collect);
  builder.feed(text);
  builder.finish();
  // One malformed line empties the records, so a caller never gets a partial set.
  if (!r.errors.empty()) r.records.clear();
  return r;
}

}  // namespace ms::dirfile
