#include "dosfs/text_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "model/byte_scan.hpp"

namespace ms {

// Bytes that end a run of ordinary characters for one kind of read. The
// end mark and NUL are in every set.
struct TextReader::StopSet {
  static constexpr unsigned char kMark = static_cast<unsigned char>(kEndMark);
  bool stop[256] = {};
  unsigned below = kMark + 1u;  // every stop is a byte below this
  constexpr StopSet(std::string_view chars) {
    stop[0] = stop[kMark] = true;
    for (char c : chars) {
      stop[static_cast<unsigned char>(c)] = true;
      below = std::max(below, static_cast<unsigned>(static_cast<unsigned char>(c)) + 1);
    }
  }
};

constinit const TextReader::StopSet TextReader::kUnquotedStops(",\r\n");
constinit const TextReader::StopSet TextReader::kQuotedStops("\"");
constinit const TextReader::StopSet TextReader::kLineStops("\r");

// Consumes a run of NULs; only after a peek() of 0. Reading never counts
// NULs, so a huge file of them must pass at memory speed: eight bytes at a
// time in the buffer, and the holes of a sparse file without reading them.
void TextReader::skip_nuls() {
  for (;;) {
    while (end_ - cur_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, cur_, 8);
      if (word != 0) break;
      cur_ += 8;
    }
    while (cur_ < end_ && *cur_ == 0) ++cur_;
    if (cur_ < end_) return;
    const std::uint64_t pos = offset();
    if (pos < size_) {
      // The next data at or after pos; none (ENXIO) means NULs to the end.
      off_t data = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
      std::uint64_t next = data >= 0 ? static_cast<std::uint64_t>(data) : pos;
      if (data < 0 && errno == ENXIO) next = size_;
      if (next > pos) {
        buf_start_ = std::min(next, size_);
        cur_ = end_ = buf_.get();
      }
    }
    if (peek() != 0) return;
  }
}

// The steps of a read below are `inline` so that the compiler folds them
// into read_field and read_line, the loop every menu file goes through:
// called out of line they cost a tenth of the reading speed.

// Appends to `out` the bytes up to the first one in `stops`, until `out`
// holds `most` bytes. Only after a peek() of 0 or more.
inline void TextReader::take_run(const StopSet& stops, Text& out, std::size_t most) {
  const unsigned char* const from = cur_;
  const unsigned char* const last =
      from + std::min<std::size_t>(most - out.size(), static_cast<std::size_t>(end_ - from));
  const unsigned char* p = from;
  if (stops.below <= 32) {
    // Every stop is a control code (a line's): ordinary text is passed
    // over at memory speed, and only the control codes in it looked at.
    while ((p = first_below(p, last, stops.below)) < last && !stops.stop[*p]) ++p;
  } else {
    while (p < last && !stops.stop[*p]) ++p;
  }
  cur_ = p;
  out.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from));
}

int TextReader::peek_slow() {
  if (error_ != Error::none) return -1;
  const std::uint64_t pos = offset();
  if (pos >= logical_) return -1;
  if (!buf_) {
    buf_ = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kReadBuffer]);
    if (!buf_) {
      error_ = Error::out_of_memory;
      return -1;
    }
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, logical_ - pos));
  std::size_t from_file = 0;
  if (pos < size_) {
    from_file = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - pos));
    long long got = read_at(ops_, fd_, reinterpret_cast<char*>(buf_.get()), from_file, pos);
    if (got < 0) {
      error_ = error_from_errno(errno, false);
      return -1;
    }
    // A file that shrank since it was opened reads as NULs where its data went.
    from_file = static_cast<std::size_t>(got);
  }
  std::memset(buf_.get() + from_file, 0, want - from_file);
  buf_start_ = pos;
  cur_ = buf_.get();
  end_ = cur_ + want;
  return peek();
}

// Skips blanks and NULs, noting in `nul_seen` (when given) whether a NUL
// was among them.
inline void TextReader::skip_blanks_and_nuls(bool* nul_seen) {
  int c;
  while ((c = peek()) == ' ' || c == 0) {
    if (c == 0) {
      if (nul_seen) *nul_seen = true;
      skip_nuls();
    } else {
      skip();
    }
  }
}

// Skips what may stand between a closing quote and the next field: blanks
// (and NULs, which never count), then one comma or one CR with the LF
// directly after it.
inline void TextReader::finish_quoted() {
  skip_blanks_and_nuls(nullptr);
  const int c = peek();
  if (c == ',') {
    skip();
  } else if (c == '\r') {
    skip();
    if (peek() == '\n') skip();
  }
}

// The inside of a quoted field, its opening quote already consumed.
inline void TextReader::read_quoted(Text& out) {
  for (;;) {
    const int c = peek();
    if (c < 0) return;
    if (c == '"') {
      skip();
      finish_quoted();
      return;
    }
    if (c == 0) {
      skip_nuls();
      continue;
    }
    if (out.size() == kMaxText) return;  // the rest is the next field
    take_run(kQuotedStops, out, kMaxText);
  }
}

inline void TextReader::read_unquoted(Text& out) {
  // A LF that no CR precedes is dropped, and a CR right after it too, so
  // that only CR (LF) ends a line of fields.
  bool bare_lf = false;
  for (;;) {
    const int c = peek();
    if (c < 0) break;
    if (c == ',') {
      skip();
      break;
    }
    if (c == '\r') {
      skip();
      if (bare_lf) {
        bare_lf = false;
        continue;
      }
      if (peek() == '\n') skip();
      break;
    }
    if (c == '\n') {
      skip();
      bare_lf = true;
      continue;
    }
    if (c == 0) {
      skip_nuls();
      continue;
    }
    bare_lf = false;
    // Tabs (and blanks after them) before the first character do not count.
    if (out.empty() && (c == '\t' || c == ' ')) {
      skip();
      continue;
    }
    if (out.size() == kMaxText) break;  // the rest is the next field
    take_run(kUnquotedStops, out, kMaxText);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

Error TextReader::read_field(Text& out) {
  out.clear();
  bool nul_seen = false;
  skip_blanks_and_nuls(&nul_seen);
  const int c = peek();
  if (c < 0) {
    if (error_ != Error::none) return error_;
    // The NULs that complete the last block count as data: after a file's
    // last line end they are read as one more, empty, field.
    return nul_seen ? Error::none : Error::input_past_end;
  }
  if (c == '"') {
    skip();
    read_quoted(out);
  } else {
    read_unquoted(out);
  }
  if (error_ != Error::none) {
    out.clear();
    return error_;
  }
  return Error::none;
}

Error TextReader::read_line(Text& out) {
  // Most lines are text up to a CR (LF) that lies in the buffer, with the
  // byte after the CR in it too: taken in one go. A line shorter than a row
  // is found in a fixed number of steps, whatever its length (the first
  // control code in it is its CR).
  if (end_ - cur_ > static_cast<std::ptrdiff_t>(kRowBytes) && error_ == Error::none) {
    const std::size_t length = first_below_in_row(cur_, kLineStops.below);
    if (length < kRowBytes && cur_[length] == '\r') {
      // Copied as a whole row and cut to length: a copy of the same size
      // every time takes the same path through memcpy.
      out.clear();
      out.append(reinterpret_cast<const char*>(cur_), kRowBytes);
      out.resize(length);
      cur_ += length + (cur_[length + 1] == '\n' ? 2 : 1);
      return Error::none;
    }
  }
  if (const unsigned char* p = cur_; end_ - p > 1 && error_ == Error::none) {
    const unsigned char* const last = p + std::min<std::ptrdiff_t>(kMaxText, end_ - p - 1);
    while ((p = first_below(p, last, kLineStops.below)) < last && !kLineStops.stop[*p]) ++p;
    // Not a CR right after a bare LF: that one is part of the line.
    if (p < last && *p == '\r' && (p == cur_ || p[-1] != '\n')) {
      out.assign(reinterpret_cast<const char*>(cur_), static_cast<std::size_t>(p - cur_));
      cur_ = p + (p[1] == '\n' ? 2 : 1);
      return Error::none;
    }
  }
  out.clear();
  if (peek() < 0) return error_ != Error::none ? error_ : Error::input_past_end;
  for (;;) {
    int c = peek();
    if (c < 0) break;
    if (c == 0) {
      skip_nuls();
      continue;
    }
    // A CR right after a LF that no CR preceded is part of the line.
    if (c == '\r' && (out.empty() || out.back() != '\n')) {
      skip();
      if (peek() == '\n') skip();
      break;
    }
    if (out.size() == kMaxText) break;  // the rest is the next line
    if (c == '\r') {
      out.push_back('\r');
      skip();
      continue;
    }
    take_run(kLineStops, out, kMaxText);
  }
  if (error_ != Error::none) {
    out.clear();
    return error_;
  }
  return Error::none;
}

}  // namespace ms
