// Forward reading of a text file, field by field or line by line, through a
// bounded buffer. The file is seen as its bytes followed by NULs up to the
// next multiple of 128 (the rest of its last block); NULs are never part of
// what a read returns, and reading stops for good at the end mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dosfs/error.hpp"
#include "dosfs/file_ops.hpp"
#include "dosfs/text_format.hpp"
#include "model/text.hpp"

namespace ms {

class TextReader {
 public:
  // Longest field or line a read returns; the rest is the next one.
  static constexpr std::size_t kMaxText = 255;

  // Reads `size` bytes of `fd` (the size when it was opened; a file that
  // shrinks later reads as NULs where its data went). The descriptor stays
  // the caller's and must outlive the reader.
  TextReader(const FileOps& ops, int fd, std::uint64_t size)
      : ops_(ops), fd_(fd), size_(size), logical_((size + kBlock - 1) / kBlock * kBlock) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next field: blanks before it skipped, a quoted field up to its
  // closing quote, an unquoted one up to a comma or CR (LF), trailing blanks
  // dropped. input_past_end when nothing is left; a failed read's error,
  // with `out` empty.
  Error read_field(Text& out);
  // The next line, up to CR (LF). input_past_end when nothing is left; a
  // failed read's error, with `out` empty.
  Error read_line(Text& out);
  // True when nothing is left to read, or a read failed (see error()).
  bool at_end() { return peek() < 0; }
  // The failure of the first read of the file that failed; none before.
  Error error() const { return error_; }
  // File offset of the next unread byte.
  std::uint64_t offset() const {
    return buf_start_ + static_cast<std::uint64_t>(cur_ - buf_.get());
  }

 private:
  static constexpr std::uint64_t kBlock = 128;  // text files are read in blocks of this size
  static constexpr std::size_t kReadBuffer = 64 * 1024;
  struct StopSet;
  static const StopSet kUnquotedStops, kQuotedStops, kLineStops;

  // The next unread byte, or -1 at the end: no byte left, the end mark, or a
  // failed read (see error()).
  int peek() {
    if (cur_ < end_) return *cur_ == kEndMark ? -1 : *cur_;
    return peek_slow();
  }
  // Consumes the byte peek() returned; only after a peek() of 0 or more.
  void skip() { ++cur_; }
  void skip_nuls();
  void take_run(const StopSet& stops, Text& out, std::size_t most);
  int peek_slow();
  void skip_blanks_and_nuls(bool* nul_seen);
  void read_quoted(Text& out);
  void read_unquoted(Text& out);
  void finish_quoted();

  const FileOps& ops_;
  int fd_;
  std::uint64_t size_;     // bytes of the file when it was opened
  std::uint64_t logical_;  // size_ rounded up to whole blocks
  std::unique_ptr<unsigned char[]> buf_;
  std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  Error error_ = Error::none;
};

}  // namespace ms
