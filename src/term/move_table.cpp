/*
 * Spells the cursor moves as byte strings, either in ANSI form or expanded from the terminal's
 * entry. The constructor settles which, and every public method branches on that choice. ANSI
 * steps come from one table shared by all objects, while moves from an entry are built on first
 * request and kept per object. An empty string means there is no such move, so callers test for it
 * before using a result.
 */
#include "term/move_table.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "model/screen.hpp"

namespace ms {

namespace {

void append_number(std::string& out, int n) {
  // Twelve bytes hold any 32-bit int, sign included, so the conversion cannot run out of room.
  char buf[12];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// CSI n <final>, with the count left out where it is 1.
std::string csi_count(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) append_number(s, n);
  s += final;
  return s;
}

// The shorter of `a` and `b`; `a` when they are as long.
std::string shorter(std::string a, std::string b) {
  return b.size() < a.size() ? b : a;
}

// The relative moves of an ANSI terminal, each in its shortest spelling,
// shared by every table. Its cursor addresses are spelt when needed: 2000
// strings kept for every place would stay in the heap of every session.
struct AnsiSteps {
  std::array<std::string, Screen::kCols> right, left;
  std::array<std::string, Screen::kRows> up, down;
};

const AnsiSteps& ansi_steps() {
  static const AnsiSteps steps = [] {
    AnsiSteps s;
    for (int n = 1; n < Screen::kCols; ++n) {
      s.right[n] = csi_count(n, 'C');
      // On a tie the first argument wins: four columns left is CSI 4 D, not four backspaces, while
      // four rows down is four newlines.
      s.left[n] = shorter(csi_count(n, 'D'), std::string(static_cast<std::size_t>(n), '\b'));
    }
    for (int n = 1; n < Screen::kRows; ++n) {
      s.up[n] = csi_count(n, 'A');
      s.down[n] = shorter(std::string(static_cast<std::size_t>(n), '\n'), csi_count(n, 'B'));
    }
    return s;
  }();
  return steps;
}

// Returned by reference, so it has to outlive every call.
const std::string kNone;
const std::string kAnsiCr = "\r";

template <std::size_t N>
const std::string& ansi_entry(const std::array<std::string, N>& table, int n) {
  return n >= 1 && n < static_cast<int>(N) ? table[static_cast<std::size_t>(n)] : kNone;
}

}  // namespace

// The test reads entry_, not the moved-from parameter; this relies on entry_ being declared before
// ansi_.
MoveTable::MoveTable(CursorMoves entry) : entry_(std::move(entry)), ansi_(entry_.cup.empty()) {}

std::string MoveTable::address(int row, int col) const {
  if (!ansi_) return expand_cap(entry_.cup, row - 1, col - 1);
  std::string s = "\x1b[";
  // Omitted parameters default to 1: (1,1) gives CSI H, (5,1) gives CSI 5 H, (1,7) gives CSI 1;7
  // H.
  if (row != 1 || col != 1) append_number(s, row);
  if (col != 1) {
    s += ';';
    append_number(s, col);
  }
  s += 'H';
  return s;
}

const std::string& MoveTable::column(int col) const {
  if (ansi_ || entry_.hpa.empty() || col < 1 || col > Screen::kCols) return kNone;
  return made(kColumn, col);
}

const std::string& MoveTable::right(int n) const {
  return ansi_ ? ansi_entry(ansi_steps().right, n) : steps(kRight, n, Screen::kCols);
}

const std::string& MoveTable::left(int n) const {
  return ansi_ ? ansi_entry(ansi_steps().left, n) : steps(kLeft, n, Screen::kCols);
}

const std::string& MoveTable::up(int n) const {
  return ansi_ ? ansi_entry(ansi_steps().up, n) : steps(kUp, n, Screen::kRows);
}

const std::string& MoveTable::down(int n) const {
  return ansi_ ? ansi_entry(ansi_steps().down, n) : steps(kDown, n, Screen::kRows);
}

const std::string& MoveTable::cr() const {
  return ansi_ ? kAnsiCr : entry_.cr;
}

const std::string& MoveTable::steps(Kind kind, int n, int most) const {
  return n >= 1 && n < most ? made(kind, n) : kNone;
}

const std::string& MoveTable::made(Kind kind, int n) const {
  // Kinds stay apart while n is below 256: kLeft with 5 is 517.
  const int key = kind * 256 + n;
  if (const auto it = made_.find(key); it != made_.end()) return it->second;
  std::string move;
  if (kind == kColumn) {
    move = expand_cap(entry_.hpa, n - 1);
  } else {
    const std::pair<const std::string*, const std::string*> caps[] = {
        {&entry_.cuf, &entry_.cuf1},
        {&entry_.cub, &entry_.cub1},
        {&entry_.cuu, &entry_.cuu1},
        {&entry_.cud, &entry_.cud1},
    };
    // The rows above must keep the order of Kind from kRight on.
    const auto [many, one] = caps[kind - kRight];
    std::string with_n = expand_cap(*many, n);
    if (!only_moves(with_n)) with_n.clear();
    std::string repeated;
    if (!one->empty() && one->size() * static_cast<std::size_t>(n) <= kLongestCap)
      for (int i = 0; i < n; ++i) repeated += *one;
    // The counted form wins a tie. If both are empty, the empty result is kept too.
    move = with_n.empty() || (!repeated.empty() && repeated.size() < with_n.size())
               ? std::move(repeated)
               : std::move(with_n);
  }
  // Map elements stay put when the table grows, so references handed out earlier remain valid.
  return made_.emplace(key, std::move(move)).first->second;
}

}  // namespace ms
