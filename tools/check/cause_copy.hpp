// Copies of a menu file with one cause of many findings taken away: its
// lines ended with CR LF, or the fields that hold an unquoted comma put in
// double quotes. The checker loads such a copy beside the file, so that the
// findings that only follow from the cause can be told from the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/file_ops.hpp"

namespace ms::check {

// A finding as a 64-bit number made from its line, column and text (its
// severity included): two findings match when their numbers do. Two
// different findings share a number once in about 2^64 pairs; such a
// finding would then be kept among the rest, never lost from the cause.
std::uint64_t fingerprint(int line, int col, std::string_view text);

// A field to put in double quotes: the bytes from `begin` up to `end` (the
// checker reads files of at most 64 MiB).
struct QuoteSpan {
  std::uint32_t begin, end;
};
using QuoteSpans = std::deque<QuoteSpan>;  // grows without copying

// The bytes with a CR before every LF that follows no CR. Lines and columns
// stay those of the original: each CR comes after the last byte of its line.
std::string with_cr_line_ends(std::string_view bytes);

// The bytes with each span (in file order, none overlapping) in double
// quotes; `added` gets the places of the quotes, as line and column of the
// copy in file order.
std::string with_quotes(std::string_view bytes, const QuoteSpans& spans,
                        std::vector<std::pair<int, int>>& added);

// The findings of a copy, kept as fingerprints in the places of the bytes
// it was made from.
class CopyFindings {
 public:
  // `added`: the places of the bytes the copy has and its origin has not
  // (line and column of the copy, in file order); none for a copy whose
  // columns are the origin's.
  explicit CopyFindings(std::vector<std::pair<int, int>> added = {})
      : added_(std::move(added)), several_(added_.size() > 2) {}

  void add(int line, int col, std::string_view text);
  // Whether the copy was made by quoting more than one field.
  bool several() const { return several_; }
  // Whether the copy has the finding of `fingerprint`. The first call ends
  // the adding.
  bool has(std::uint64_t fp);

 private:
  std::vector<std::pair<int, int>> added_;
  std::deque<std::uint64_t> prints_;  // grows without copying
  bool several_;
  bool sorted_ = false;
};

// Serves `bytes` in place of the file at `path` to every Files that opens
// it through ops(), from a file held in memory; only one at a time. ok() is
// false when no such file can be made.
class StandIn {
 public:
  StandIn(std::string path, std::string_view bytes);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool ok() const { return fd_ >= 0; }
  const FileOps& ops() const;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ms::check
