// The 25x80 PC text screen as a pure model: cells, cursor, current colours,
// and the text output rules (fit rule, control codes, wrap after column 80,
// rows 1 to 24 scrolling while row 25 never does). No I/O happens here; the
// terminal host presents the model.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/palette.hpp"

namespace ms {

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t fg = colour::kLightGrey;  // 0 to 15
  std::uint8_t bg = colour::kBlack;      // 0 to 7
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen();

  // Rows and columns count from 1. Preconditions: in range. Every reader of
  // cells goes through these two: a row is stored where the ring of rows
  // puts it, and may be held as text that they draw into cells first (so a
  // screen is read from one thread at a time, though const).
  const Cell& cell(int row, int col) const { return row_cells(row)[col - 1]; }
  // The 80 cells of `row`, columns 1 to 80 in order. Valid until the next
  // change of the screen. Precondition: 1 <= row <= 25.
  const Cell* row_cells(int row) const {
    const int at = stored_row(row);
    if (held_[static_cast<std::size_t>(at)].held) draw_held(at);
    return cells_.data() + at * kCols;
  }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

  // Current colours. fg 0..31 (16..31 blink), bg 0..15 (shown as bg & 7),
  // border 0..15. Preconditions: in range (the console checks).
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  int border() const { return border_; }
  void set_fg(int fg);
  void set_bg(int bg);
  void set_border(int border);

  // The cursor mark, shown only while a line entry waits for keys.
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool on);

  // Blanks all 25 rows in the current colours; cursor to 1,1.
  void clear();
  // Precondition: 1 <= row <= 25, 1 <= col <= 80.
  void move_cursor(int row, int col);

  // put_text: the fit rule once, then every byte by the code table.
  void put_text(std::string_view text);
  // put_text followed by one line break.
  void put_line(std::string_view text);
  // One byte by the code table (7 counts a beep, 9 tab, 10/13 line break,
  // 12 clear, 28/29 cursor right/left, anything else is written).
  void put_char(std::uint8_t c);
  // Writes a byte into the cell at the cursor whatever its code, then moves
  // right (wrapping as for any written character). Used by line entry echo.
  void write_glyph(std::uint8_t c);
  // Writes a byte into the cell at row, col in the current colours; the
  // cursor stays. Lets the line editor redraw an entry without the wrap of
  // column 80 scrolling the screen again. Precondition: in range.
  void put_cell(int row, int col, std::uint8_t c);
  // Cursor to column 1 of the next row; on rows 24 and 25 rows 1 to 24
  // scroll up instead and the cursor goes to row 24.
  void line_break();

  // Beeps asked for by code 7 since the last call; the console sounds them.
  int take_beeps() {
    const int n = beeps_;
    beeps_ = 0;
    return n;
  }

  // Bumped by every change of a cell, the cursor position or visibility, or
  // the border: lets the host skip presenting an unchanged screen.
  std::uint64_t version() const { return version_; }
  // The version at which a cell of `row` (1-25) last changed: a renderer
  // that has shown version v of this screen can skip the rows not changed
  // since.
  std::uint64_t row_version(int row) const {
    const std::uint64_t v = row_version_[static_cast<std::size_t>(row - 1)];
    return row < kRows && scroll_version_ > v ? scroll_version_ : v;
  }
  // Different for every screen object and for every copy made: versions
  // compare only within one identity.
  std::uint64_t identity() const { return identity_.value; }

  // The 80 codes of a row as bytes (for tests and dumps).
  std::string row_text(int row) const;
  // All 25 rows, NUL and control codes as '.', each followed by '\n'.
  std::string dump() const;

 private:
  Cell blank() const;
  void scroll_up();
  Cell* row_cells(int row) {
    const int at = stored_row(row);
    if (held_[static_cast<std::size_t>(at)].held) draw_held(at);
    return cells_.data() + at * kCols;
  }
  // Where row `row` is stored: rows 1 to 24 are a ring that starts at
  // top_, row 25 is always the last.
  int stored_row(int row) const {
    if (row == kRows) return kRows - 1;
    const int at = top_ + row - 1;
    return at < kRows - 1 ? at : at - (kRows - 1);
  }
  // Writes the bytes of `text` from its start that are written as glyphs
  // (no control code), at most to the end of the cursor's row, as
  // write_glyph would one by one; returns how many it wrote.
  std::size_t write_run(std::string_view text);

  // A stored row may be held as text instead of cells: `length` codes in
  // its row of text_, in the colours of `text`, then blanks like `blank`.
  // Its cells are drawn only when they are read or changed one by one: the
  // text of a row that scrolls away before that (most of a long help text)
  // is never drawn, and a blank row costs nothing until then.
  struct HeldRow {
    bool held = false;
    std::uint8_t length = 0;
    Cell text;
    Cell blank;
  };
  // Draws held row `at` (stored_row) into its cells.
  void draw_held(int at) const;
  // Stored row `at` becomes a held blank row of `blank`.
  void hold_blank(int at, const Cell& blank) {
    held_[static_cast<std::size_t>(at)] = HeldRow{true, 0, blank, blank};
  }

  // The cells, a row of 80 after the other, row r stored as stored_row(r).
  // Scrolling rows 1 to 24 turns their ring by one (top_ moves on) instead
  // of moving cells; row 25 stays in place. The cells of a held row are
  // drawn when they are read (hence mutable).
  mutable std::array<Cell, kRows * kCols> cells_;
  mutable std::array<HeldRow, kRows> held_{};
  std::array<unsigned char, kRows * kCols> text_{};
  int top_ = 0;
  int row_ = 1;
  int col_ = 1;
  int fg_ = colour::kLightGrey;
  int bg_ = colour::kBlack;
  int border_ = colour::kBlack;
  bool cursor_visible_ = false;
  int beeps_ = 0;
  std::uint64_t version_ = 0;
  // A row's version is the later of its own and that of the last scroll,
  // which changed rows 1 to 24 all at once.
  std::array<std::uint64_t, kRows> row_version_{};
  std::uint64_t scroll_version_ = 0;

  struct Identity {
    Identity() = default;
    Identity(const Identity&) : value(next()) {}
    Identity& operator=(const Identity&) {
      value = next();
      return *this;
    }
    static std::uint64_t next() {
      static std::atomic<std::uint64_t> last{0};
      return ++last;
    }
    std::uint64_t value = next();
  };
  Identity identity_;
};

}  // namespace ms
