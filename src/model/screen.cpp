#include "model/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/byte_scan.hpp"

namespace ms {

namespace {

static_assert(kRowBytes == Screen::kCols);

// The bytes put_char does not simply write: beep, tab, line breaks, clear,
// cursor right and left. All of them are below kControlsBelow.
struct ControlSet {
  bool control[256] = {};
  constexpr ControlSet() {
    for (int c : {7, 9, 10, 12, 13, 28, 29}) control[c] = true;
  }
};
constexpr ControlSet kControls;
constexpr unsigned kControlsBelow = 30;

// A cell as the four bytes it is stored in, and the code put into it.
static_assert(sizeof(Cell) == 4 && alignof(Cell) <= 4);
std::uint32_t cell_bits(const Cell& c) {
  std::uint32_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  return bits;
}
// Where Cell::code lies in those four bytes.
constexpr int kCodeShift = std::endian::native == std::endian::little
                               ? static_cast<int>(offsetof(Cell, code)) * 8
                               : (3 - static_cast<int>(offsetof(Cell, code))) * 8;

#if defined(__SSE2__)
// Cells `to` to `to` + 7 (the first 8 of `codes`) and, with `all`, to
// `to` + 15 get their codes in `attribute` (four cells of code 0).
template <bool all>
void store_cells(Cell* to, __m128i codes, __m128i attribute) {
  const __m128i zero = _mm_setzero_si128();
  auto* out = reinterpret_cast<__m128i*>(static_cast<void*>(to));
  const __m128i low = _mm_unpacklo_epi8(codes, zero);
  _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), attribute));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(low, zero), attribute));
  if constexpr (all) {
    const __m128i high = _mm_unpackhi_epi8(codes, zero);
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(high, zero), attribute));
    _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(high, zero), attribute));
  }
}
void write_16_cells(Cell* to, const unsigned char* from, __m128i attribute) {
  store_cells<true>(to, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), attribute);
}
void write_8_cells(Cell* to, const unsigned char* from, __m128i attribute) {
  store_cells<false>(to, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), attribute);
}
#endif

// Cells `to` to `to` + n - 1 (n at most a row) get the codes from[0..n-1]
// in `attribute` (the bits of a cell of code 0). With SSE2, sixteen cells
// take a few instructions instead of a few each, and a row's worth takes
// five blocks of sixteen whatever n (some cells are written twice), so that
// no branch depends on where the text ends.
void write_cells(Cell* to, const unsigned char* from, std::size_t n, std::uint32_t attribute) {
#if defined(__SSE2__)
  if constexpr (kCodeShift == 0) {
    const __m128i attr = _mm_set1_epi32(static_cast<int>(attribute));
    if (n >= 16) {
      for_each_row_block(n, [&](std::size_t at) { write_16_cells(to + at, from + at, attr); });
      return;
    }
    if (n >= 8) {
      write_8_cells(to, from, attr);
      write_8_cells(to + n - 8, from + n - 8, attr);
      return;
    }
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t bits = attribute | std::uint32_t{from[i]} << kCodeShift;
    std::memcpy(static_cast<void*>(to + i), &bits, sizeof bits);
  }
}

// Fills `n` cells from `to` with `c`.
void fill_cells(Cell* to, int n, const Cell& c) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(cell_bits(c)));
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(to + i)), four);
#endif
  for (; i < n; ++i) to[i] = c;
}

// Copies `n` bytes (n < kRowBytes): from 16 on in five copies of sixteen
// whatever n, so that no branch depends on the length.
void copy_row_text(unsigned char* to, const unsigned char* from, std::size_t n) {
  if (n >= 16) {
    for_each_row_block(n, [&](std::size_t at) { std::memcpy(to + at, from + at, 16); });
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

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
  // Every row is held blank: drawn when it is looked at or written.
  const Cell b = blank();
  for (int at = 0; at < kRows; ++at) hold_blank(at, b);
  top_ = 0;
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
  while (!text.empty()) {
    if (std::size_t n = write_run(text); n > 0) {
      text.remove_prefix(n);
    } else {
      put_char(static_cast<std::uint8_t>(text.front()));
      text.remove_prefix(1);
    }
  }
}

std::size_t Screen::write_run(std::string_view text) {
  const std::size_t room = static_cast<std::size_t>(kCols + 1 - col_);
  const std::size_t most = std::min(text.size(), room);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The run: up to the first control code.
  const unsigned char* p = bytes;
  while ((p = first_below(p, bytes + most, kControlsBelow)) < bytes + most &&
         !kControls.control[*p])
    ++p;
  const auto n = static_cast<std::size_t>(p - bytes);
  if (n == 0) return 0;
  Cell* to = row_cells(row_) + (col_ - 1);
  Cell cell = blank();
  cell.code = 0;
  write_cells(to, bytes, n, cell_bits(cell));
  // As many versions as write_glyph would have counted, one a cell.
  version_ += n;
  row_version_[static_cast<std::size_t>(row_ - 1)] = version_;
  col_ += static_cast<int>(n);
  if (col_ > kCols) line_break();
  return n;
}

void Screen::put_line(std::string_view text) {
  // A line from column 1 that leaves room in its row and holds no control
  // code (a line of help text) is written in one go, as put_text would.
  if (col_ == 1 && text.size() < static_cast<std::size_t>(kCols)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const int at = stored_row(row_);
    HeldRow& held = held_[static_cast<std::size_t>(at)];
    Cell cell = blank();
    cell.code = 0;
    if (n >= 16 && held.held && held.length == 0 &&
        copy_row_none_below(text_.data() + at * kCols, bytes, n, kControlsBelow)) {
      // A held blank row (a row scrolled in) holds the text as it is; its
      // row of text_ is only looked at up to `length`.
      held.length = static_cast<std::uint8_t>(n);
      held.text = cell;
      version_ += n;
      row_version_[static_cast<std::size_t>(row_ - 1)] = version_;
      line_break();
      return;
    }
    const unsigned char* p = bytes;
    while ((p = first_below(p, bytes + n, kControlsBelow)) < bytes + n && !kControls.control[*p])
      ++p;
    if (p == bytes + n) {
      if (n > 0) {
        if (held.held && held.length == 0) {
          copy_row_text(text_.data() + at * kCols, bytes, n);
          held.length = static_cast<std::uint8_t>(n);
          held.text = cell;
        } else {
          write_cells(row_cells(row_), bytes, n, cell_bits(cell));
        }
        version_ += n;
        row_version_[static_cast<std::size_t>(row_ - 1)] = version_;
      }
      line_break();
      return;
    }
  }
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

void Screen::draw_held(int at) const {
  HeldRow& held = held_[static_cast<std::size_t>(at)];
  Cell* const to = cells_.data() + at * kCols;
  Cell text = held.text;
  text.code = 0;
  write_cells(to, text_.data() + at * kCols, held.length, cell_bits(text));
  fill_cells(to + held.length, kCols - held.length, held.blank);
  held.held = false;
}

void Screen::put_cell(int row, int col, std::uint8_t c) {
  Cell cell = blank();
  cell.code = c;
  row = std::clamp(row, 1, kRows);
  row_cells(row)[std::clamp(col, 1, kCols) - 1] = cell;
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

// Rows 1 to 24 move up one row; row 24 becomes blank; row 25 stays. The
// cells stay where they are: the ring of rows turns, and the row that left
// the top comes back as row 24.
void Screen::scroll_up() {
  constexpr int kScrolled = kRows - 1;
  const int top = top_;
  top_ = top + 1 < kScrolled ? top + 1 : 0;
  hold_blank(top, blank());
  ++version_;
  scroll_version_ = version_;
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
