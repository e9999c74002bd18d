#include "model/screen.hpp"

#include <algorithm>

namespace ms {

Screen::Screen() {
  cells_.fill(blank());
}

// The attribute that output and new blank cells get: a foreground of 16 to
// 31 is the colour 16 lower, blinking; only the low three bits of the
// background are shown.
Cell Screen::blank() const {
  return Cell{' ', static_cast<std::uint8_t>(fg_ & 15), static_cast<std::uint8_t>(bg_ & 7),
              (fg_ & 16) != 0};
}

void Screen::set_fg(int fg) {
  fg_ = fg & 31;
}
void Screen::set_bg(int bg) {
  bg_ = bg & 15;
}

void Screen::set_border(int border) {
  border &= 15;
  if (border == border_) return;
  border_ = border;
  ++version_;
}

void Screen::set_cursor_visible(bool on) {
  if (on == cursor_visible_) return;
  cursor_visible_ = on;
  ++version_;
}

void Screen::clear() {
  cells_.fill(blank());
  row_ = 1;
  col_ = 1;
  ++version_;
  row_version_.fill(version_);
}

void Screen::move_cursor(int row, int col) {
  // The console checks the range; clamping keeps a stray caller from writing
  // outside the cells.
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  if (row == row_ && col == col_) return;
  row_ = row;
  col_ = col;
  ++version_;
}

void Screen::put_text(std::string_view text) {
  // Fit rule: a text that does not fit in the rest of the row starts on the
  // next one, unless it already starts in column 1.
  if (col_ != 1 && text.size() > static_cast<std::size_t>(kCols + 1 - col_)) line_break();
  for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void Screen::put_line(std::string_view text) {
  put_text(text);
  line_break();
}

void Screen::put_char(std::uint8_t c) {
  switch (c) {
    case 7:
      ++beeps_;
      break;
    case 9:
      do {
        write_glyph(' ');
      } while ((col_ - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      line_break();
      break;
    case 12:
      clear();
      break;
    case 28:
      ++version_;
      if (++col_ > kCols) line_break();
      break;
    case 29:
      if (col_ > 1) {
        move_cursor(row_, col_ - 1);
      } else if (row_ > 1) {
        move_cursor(row_ - 1, kCols);
      }
      break;
    default:
      write_glyph(c);
  }
}

void Screen::put_cell(int row, int col, std::uint8_t c) {
  Cell cell = blank();
  cell.code = c;
  row = std::clamp(row, 1, kRows);
  cells_[(row - 1) * kCols + (std::clamp(col, 1, kCols) - 1)] = cell;
  ++version_;
  row_version_[static_cast<std::size_t>(row - 1)] = version_;
}

void Screen::write_glyph(std::uint8_t c) {
  put_cell(row_, col_, c);
  if (++col_ > kCols) line_break();
}

void Screen::line_break() {
  if (row_ >= kRows - 1) {
    scroll_up();
    row_ = kRows - 1;
  } else {
    ++row_;
  }
  col_ = 1;
  ++version_;
}

// Rows 1 to 24 move up one row; row 24 becomes blank; row 25 stays.
void Screen::scroll_up() {
  constexpr int kScrolled = kRows - 1;
  std::copy(cells_.begin() + kCols, cells_.begin() + kScrolled * kCols, cells_.begin());
  std::fill(cells_.begin() + (kScrolled - 1) * kCols, cells_.begin() + kScrolled * kCols, blank());
  ++version_;
  std::fill(row_version_.begin(), row_version_.begin() + kScrolled, version_);
}

int Screen::take_beeps() {
  int n = beeps_;
  beeps_ = 0;
  return n;
}

std::string Screen::row_text(int row) const {
  std::string s(kCols, ' ');
  for (int c = 1; c <= kCols; ++c) s[c - 1] = static_cast<char>(cell(row, c).code);
  return s;
}

std::string Screen::dump() const {
  std::string out;
  out.reserve(kRows * (kCols + 1));
  for (int r = 1; r <= kRows; ++r) {
    for (char ch : row_text(r)) {
      auto u = static_cast<unsigned char>(ch);
      out.push_back(u < 32 || u == 127 ? '.' : ch);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace ms
