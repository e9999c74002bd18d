// The screen's own bookkeeping of rows (a ring that scrolls by turning,
// rows held as text until their cells are looked at, whole lines written
// in one go) against a plain model of the output rules that moves every
// cell: random output of every kind, with the cells, the cursor, the beeps
// and the versions compared after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/screen.hpp"

namespace ms {
namespace {

// The output rules as plainly as they can be put: 25 rows of 80 cells,
// rows 1 to 24 moved up one by one on a scroll.
class PlainScreen {
 public:
  PlainScreen() { fill(); }

  const Cell& cell(int r, int c) const { return cells_[idx(r, c)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  int beeps() const { return beeps_; }

  void set_fg(int fg) { fg_ = fg & 31; }
  void set_bg(int bg) { bg_ = bg & 15; }
  void clear() {
    fill();
    row_ = col_ = 1;
  }
  void move_cursor(int r, int c) {
    row_ = std::clamp(r, 1, Screen::kRows);
    col_ = std::clamp(c, 1, Screen::kCols);
  }
  void put_text(const std::string& text) {
    if (col_ != 1 && text.size() > static_cast<std::size_t>(Screen::kCols + 1 - col_)) line_break();
    for (char ch : text) put_char(static_cast<std::uint8_t>(ch));
  }
  void put_line(const std::string& text) {
    put_text(text);
    line_break();
  }
  void put_cell(int r, int c, std::uint8_t code) {
    Cell b = blank();
    b.code = code;
    cells_[idx(std::clamp(r, 1, Screen::kRows), std::clamp(c, 1, Screen::kCols))] = b;
  }
  void write_glyph(std::uint8_t code) {
    put_cell(row_, col_, code);
    if (++col_ > Screen::kCols) line_break();
  }
  void put_char(std::uint8_t c) {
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
        if (++col_ > Screen::kCols) line_break();
        break;
      case 29:
        if (col_ > 1) {
          --col_;
        } else if (row_ > 1) {
          --row_;
          col_ = Screen::kCols;
        }
        break;
      default:
        write_glyph(c);
    }
  }
  void line_break() {
    if (row_ >= Screen::kRows - 1) {
      for (int r = 1; r < Screen::kRows - 1; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) cells_[idx(r, c)] = cells_[idx(r + 1, c)];
      for (int c = 1; c <= Screen::kCols; ++c) cells_[idx(Screen::kRows - 1, c)] = blank();
      row_ = Screen::kRows - 1;
    } else {
      ++row_;
    }
    col_ = 1;
  }

 private:
  static std::size_t idx(int r, int c) {
    return static_cast<std::size_t>((r - 1) * Screen::kCols + (c - 1));
  }
  Cell blank() const {
    return Cell{' ', static_cast<std::uint8_t>(fg_ & 15), static_cast<std::uint8_t>(bg_ & 7),
                (fg_ & 16) != 0};
  }
  void fill() { cells_.fill(blank()); }

  std::array<Cell, Screen::kRows * Screen::kCols> cells_;
  int row_ = 1, col_ = 1;
  int fg_ = 7, bg_ = 0;
  int beeps_ = 0;
};

// A Screen fed one byte at a time: put_text and put_line as their rules
// say, through put_char. Its versions are what the whole-text calls must
// count too.
struct ByteScreen {
  Screen s;
  void put_text(const std::string& text) {
    if (s.cursor_col() != 1 &&
        text.size() > static_cast<std::size_t>(Screen::kCols + 1 - s.cursor_col()))
      s.line_break();
    for (char ch : text) s.put_char(static_cast<std::uint8_t>(ch));
  }
  void put_line(const std::string& text) {
    put_text(text);
    s.line_break();
  }
};

// Text of the kinds a help file and a menu put out: mostly words, blank
// lines, lines of exactly 79 and 80, longer ones, and now and then any
// byte at all, control codes included.
std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 19);
  std::size_t length = 0;
  switch (kind(rng)) {
    case 0:
      length = 0;
      break;
    case 1:
      length = 79;
      break;
    case 2:
      length = 80;
      break;
    case 3:
      length = std::uniform_int_distribution<std::size_t>(81, 300)(rng);
      break;
    default:
      length = std::uniform_int_distribution<std::size_t>(1, 78)(rng);
  }
  const bool any_bytes = std::uniform_int_distribution<int>(0, 7)(rng) == 0;
  std::string t;
  for (std::size_t i = 0; i < length; ++i) {
    if (any_bytes && std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
      t += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    } else {
      t += static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
    }
  }
  return t;
}

// The cursor and the beeps of `s` are those of `plain`, and its versions
// those of `bytes`; with `cells`, every cell of both is that of `plain` too
// (which draws every row: the rows are looked at only now and then, so that
// most lines go into rows that are still held).
void expect_same(const Screen& s, const PlainScreen& plain, ByteScreen& bytes, int beeps,
                 bool cells, int step) {
  ASSERT_EQ(s.cursor_row(), plain.row()) << "step " << step;
  ASSERT_EQ(s.cursor_col(), plain.col()) << "step " << step;
  ASSERT_EQ(beeps, plain.beeps()) << "step " << step;
  ASSERT_EQ(s.version(), bytes.s.version()) << "step " << step;
  for (int r = 1; r <= Screen::kRows; ++r) {
    ASSERT_EQ(s.row_version(r), bytes.s.row_version(r)) << "step " << step << " row " << r;
    if (!cells) continue;
    for (int c = 1; c <= Screen::kCols; ++c) {
      ASSERT_EQ(s.cell(r, c), plain.cell(r, c)) << "step " << step << " at " << r << "," << c;
      ASSERT_EQ(bytes.s.cell(r, c), plain.cell(r, c)) << "step " << step << " at " << r << "," << c;
    }
  }
}

TEST(ScreenRows, WholeLinesAndTextsMatchThePlainRulesAtEveryStep) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Screen s;
    PlainScreen plain;
    ByteScreen bytes;
    int beeps = 0;
    // Screens copied on the way: each must stay as it was when copied.
    std::vector<std::pair<Screen, std::string>> copies;
    for (int step = 0; step < 600; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 99)(rng);
      if (op < 55) {
        const std::string t = random_text(rng);
        s.put_line(t);
        plain.put_line(t);
        bytes.put_line(t);
      } else if (op < 70) {
        const std::string t = random_text(rng).substr(0, 30);
        s.put_text(t);
        plain.put_text(t);
        bytes.put_text(t);
      } else if (op < 78) {
        const int r = std::uniform_int_distribution<int>(1, 25)(rng);
        const int c = std::uniform_int_distribution<int>(1, 80)(rng);
        s.move_cursor(r, c);
        plain.move_cursor(r, c);
        bytes.s.move_cursor(r, c);
      } else if (op < 84) {
        const int fg = std::uniform_int_distribution<int>(0, 31)(rng);
        const int bg = std::uniform_int_distribution<int>(0, 15)(rng);
        s.set_fg(fg);
        s.set_bg(bg);
        plain.set_fg(fg);
        plain.set_bg(bg);
        bytes.s.set_fg(fg);
        bytes.s.set_bg(bg);
      } else if (op < 88) {
        const int r = std::uniform_int_distribution<int>(1, 25)(rng);
        const int c = std::uniform_int_distribution<int>(1, 80)(rng);
        const auto code =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
        s.put_cell(r, c, code);
        plain.put_cell(r, c, code);
        bytes.s.put_cell(r, c, code);
      } else if (op < 91) {
        const auto code =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
        s.write_glyph(code);
        plain.write_glyph(code);
        bytes.s.write_glyph(code);
      } else if (op < 93) {
        s.clear();
        plain.clear();
        bytes.s.clear();
      } else if (op < 97) {
        // Looking at a cell draws its row; nothing else may change.
        const int r = std::uniform_int_distribution<int>(1, 25)(rng);
        (void)s.cell(r, 1);
      } else {
        copies.emplace_back(s, s.dump());
      }
      beeps += s.take_beeps();
      (void)bytes.s.take_beeps();
      const bool cells = std::uniform_int_distribution<int>(0, 15)(rng) == 0;
      expect_same(s, plain, bytes, beeps, cells, step);
      if (HasFatalFailure()) return;
    }
    expect_same(s, plain, bytes, beeps, true, -1);
    for (const auto& [copy, dump] : copies) EXPECT_EQ(copy.dump(), dump);
  }
}

TEST(ScreenRows, AHelpTextScrolledThroughShowsItsLastLines) {
  // Thousands of lines through the bottom row, each scrolled away but the
  // last 23: those are in place, in their colours, the rest blank.
  Screen s;
  s.set_fg(15);
  s.set_bg(1);
  s.clear();
  for (int i = 1; i <= 5000; ++i)
    s.put_line("Help line " + std::to_string(i) + std::string(40, '.'));
  for (int r = 1; r <= 23; ++r) {
    const std::string expect = "Help line " + std::to_string(5000 - 23 + r) + std::string(40, '.');
    EXPECT_EQ(s.row_text(r), expect + std::string(80 - expect.size(), ' ')) << r;
    EXPECT_EQ(s.cell(r, 1), (Cell{'H', 15, 1, false}));
    EXPECT_EQ(s.cell(r, 80), (Cell{' ', 15, 1, false}));
  }
  EXPECT_EQ(s.row_text(24), std::string(80, ' '));
  EXPECT_EQ(s.row_text(25), std::string(80, ' '));
  EXPECT_EQ(s.cell(25, 1), (Cell{' ', 15, 1, false}));
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(ScreenRows, EveryScrolledRowCountsAsChangedAndRow25DoesNot) {
  Screen s;
  s.move_cursor(25, 1);
  s.put_text("status");
  const std::uint64_t before = s.version();
  s.move_cursor(24, 1);
  s.put_line("new");
  for (int r = 1; r <= 24; ++r) EXPECT_GT(s.row_version(r), before) << r;
  EXPECT_LE(s.row_version(25), before);
  EXPECT_EQ(s.row_text(23).substr(0, 3), "new");
}

}  // namespace
}  // namespace ms
