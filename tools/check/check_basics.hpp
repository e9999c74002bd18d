// What the checker's files share: the severity of a finding, how a finding
// quotes bytes and names items, keys and files, places in a file as line
// and column, and the error menushell ends with where a file call failed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dosfs/error.hpp"
#include "job_program.hpp"
#include "toolkit/tool_files.hpp"

namespace ms::check {

// Menu files and help texts larger than this are not read whole.
constexpr std::uint64_t kReadLimit = 64u << 20;

enum class Severity { error, warning, note };

const char* severity_name(Severity s);
Severity severity_of(check::JobFinding::Level level);

// Bytes of a menu file as a quoted text for a message: control and non-ASCII
// bytes as \xNN, a long text shortened.
std::string quote(std::string_view text, std::size_t limit = 40);

std::string quote_error(Error e);

// What menushell itself would end with where a tool-file call failed: a
// file too large to read whole as out of memory, one that is not a regular
// file as a device error, else its errno as the program maps it.
Error menushell_error(const std::optional<FileFailure>& failure, bool writing = false);

std::string item_name(int i);
std::string key_name(int k);
std::string leaf(const std::string& path);
bool ends_with_mnu(const std::string& name);

// Line and column (from 1) of byte offsets in a file; lines end at LF. The
// places asked for come nearly in file order, so the lines are counted from
// the place asked for last: no table of lines is kept.
class LineMap {
 public:
  explicit LineMap(const std::string& raw) : raw_(raw) {}
  std::pair<int, int> at(std::size_t pos) const {
    pos = std::min(pos, raw_.size());
    const char* b = raw_.data();
    if (pos >= pos_) {
      line_ += std::count(b + pos_, b + pos, '\n');
    } else {
      line_ -= std::count(b + pos, b + pos_, '\n');
    }
    pos_ = pos;
    const std::size_t nl = pos == 0 ? std::string::npos : raw_.rfind('\n', pos - 1);
    const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
    return {static_cast<int>(line_), static_cast<int>(pos - start) + 1};
  }
  int line(std::size_t pos) const { return at(pos).first; }

 private:
  const std::string& raw_;
  mutable std::size_t pos_ = 0;
  mutable std::ptrdiff_t line_ = 1;  // the line of pos_
};

// The bytes that hold nothing for the reader at the end of a file.
bool filler(char c);

}  // namespace ms::check
