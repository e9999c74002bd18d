// Puts arbitrary bytes into a file and reads it through every reader: fields
// and lines in an order the bytes choose, up to the end, and then as
// records of a length the bytes choose. The readers must never crash or
// loop, never return more than 255 characters or a NUL, keep to the
// end-of-file rule, and the records must show the file's bytes exactly
// (NULs beyond its end). The texts read are written to an output file,
// which must then hold them line by line and the end byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosfs/files.hpp"
#include "scratch_files.hpp"

namespace {

using fuzz::check;
using ms::Error;

// Reads fields and lines from slot 1 in an order the bytes choose, up to
// the end, and writes each to slot 3. Returns what the output should hold.
std::string read_texts(ms::Files& files, const std::uint8_t* data, std::size_t size) {
  std::string written;

  // Every read consumes at least one byte, so the reads end within the
  // file's size rounded up to its last 128-byte block.
  const std::size_t most_reads = (size + 127) / 128 * 128 + 1;
  std::size_t reads = 0;
  for (;;) {
    bool end = false;
    check(files.at_end(1, end) == Error::none);
    ms::Text t = "x";
    if (end) {
      check(files.read_field(1, t) == Error::input_past_end && t.empty());
      check(files.read_line(1, t) == Error::input_past_end && t.empty());
      break;
    }
    check(++reads <= most_reads);
    const bool line = size > 0 && (data[(reads * 7) % size] & 1) != 0;
    Error e = line ? files.read_line(1, t) : files.read_field(1, t);
    if (e != Error::none) {
      // Only blanks were left before the end: nothing more to read.
      check(!line && e == Error::input_past_end);
      check(files.at_end(1, end) == Error::none && end);
      break;
    }
    check(t.size() <= 255);
    check(t.find('\0') == ms::Text::npos);
    check(files.write_line(3, t) == Error::none);
    written += t + "\r\n";
  }
  return written;
}

// Reads the bytes as records of a length they choose, through one field of
// the whole record and up to eleven smaller ones.
void read_records(ms::Files& files, const std::uint8_t* data, std::size_t size) {
  const int length = size > 0 ? 1 + data[0] % 200 : 176;
  check(files.open_random(2, "in.txt", length) == Error::none);
  std::vector<int> widths;
  int sum = 0;
  for (std::size_t i = 1; i < size && i < 12; ++i) {
    int w = data[i] % 40;
    if (sum + w > length) break;
    widths.push_back(w);
    sum += w;
  }
  int first = -1, whole = -1;
  check(files.define_fields(2, widths, first) == Error::none);
  check(files.define_fields(2, {length}, whole) == Error::none);
  const std::size_t len = static_cast<std::size_t>(length);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (long k = 1; k <= static_cast<long>(size / len) + 2; ++k) {
    check(files.get_record(2, k) == Error::none);
    const std::size_t offset = static_cast<std::size_t>(k - 1) * len;
    std::string expected = offset < size ? bytes.substr(offset, len) : std::string();
    expected.resize(len, '\0');
    check(files.field(2, whole) == expected);
    std::size_t at = 0;
    for (std::size_t v = 0; v < widths.size(); ++v) {
      const std::size_t w = static_cast<std::size_t>(widths[v]);
      check(files.field(2, first + static_cast<int>(v)) == expected.substr(at, w));
      at += w;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::make_scratch_dir("menushell-fuzz");
  fuzz::put_file(dir + "/IN.TXT", {reinterpret_cast<const char*>(data), size});
  ms::Files files(dir);
  check(files.open_input(1, "IN.TXT") == Error::none);
  check(files.open_output(3, "OUT.TXT") == Error::none);
  const std::string written = read_texts(files, data, size);
  check(files.close_file(3) == Error::none);
  std::string out;
  check(fuzz::get_file(dir + "/OUT.TXT", out) && out == written + "\x1a");

  // Records over the same bytes.
  read_records(files, data, size);
  check(files.close_all() == Error::none);
  return 0;
}
