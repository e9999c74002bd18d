/*
 * Pins down the output rules of Screen through its public calls: text that does not fit the rest
 * of a row starts on the next one, rows 1 to 24 scroll while row 25 stays, and control codes move
 * the cursor, clear or beep instead of being written. Tests usually place the cursor on a fresh
 * Screen, write, and then read back cells, row text and the cursor. Two parameterized suites take
 * their cases from tables; the remaining tests cover colours, the version counter, direct cell
 * writes and the dump.
 */
#include "model/screen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ms {
namespace {

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Fills every row with a letter of its own ('A' for row 1, ...), so that
// moved and untouched rows can be told apart.
void fill_rows(Screen& s) {
  // Stops at column 79, because a glyph in column 80 would wrap the cursor and, on rows 24 and 25,
  // scroll the rows already filled. Column 80 therefore stays blank, which is why later checks
  // expect 79 letters and a space.
  for (int r = 1; r <= Screen::kRows; ++r) {
    s.move_cursor(r, 1);
    for (int c = 1; c < Screen::kCols; ++c) s.write_glyph(static_cast<std::uint8_t>('A' + r - 1));
  }
}

// One run of put_text starting on row 5. With col 2 and length 80 there are only 79 columns left,
// so the text moves to row 6, fills it and wraps to row 7, column 1.
struct FitCase {
  int col;
  int length;
  int first_row, first_col;  // where the text's first character lands
  int end_row, end_col;      // the cursor afterwards
};

class FitRule : public testing::TestWithParam<FitCase> {};

TEST_P(FitRule, TextStartsWhereItFits) {
  const FitCase& c = GetParam();
  Screen s;
  s.move_cursor(5, c.col);
  std::string text(static_cast<std::size_t>(c.length), 'x');
  // The marker tells the first character from the rest, so its landing cell shows whether a break
  // came first. This needs a length of at least 1.
  text[0] = '#';
  s.put_text(text);
  EXPECT_EQ(s.cell(c.first_row, c.first_col).code, '#');
  EXPECT_EQ(s.cursor_row(), c.end_row);
  EXPECT_EQ(s.cursor_col(), c.end_col);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitRule,
                         testing::Values(
                             // Does not fit in columns 75 to 80: starts on the next row.
                             FitCase{75, 10, 6, 1, 6, 11},
                             // Fits exactly: columns 71 to 80, then the wrap.
                             FitCase{71, 10, 5, 71, 6, 1},
                             // Longer than a row from column 1: no break first.
                             FitCase{1, 100, 5, 1, 6, 21}, FitCase{2, 80, 6, 1, 7, 1},
                             FitCase{80, 1, 5, 80, 6, 1}, FitCase{80, 2, 6, 1, 6, 3}));

TEST(Screen, FitRuleCountsEveryByteOnceForTheWholeText) {
  Screen s;
  s.move_cursor(5, 75);
  // Six bytes fit in columns 75 to 80 even though the line break in the
  // middle would have made room anyway; seven do not.
  s.put_text("ab\ncde");
  EXPECT_EQ(s.cell(5, 75).code, 'a');
  EXPECT_EQ(s.cell(6, 1).code, 'c');
  s.move_cursor(10, 75);
  // Seven bytes exceed the six columns left, so a break comes first: "ab" lands on row 11 and the
  // line feed takes "cdef" to row 12.
  s.put_text("ab\ncdef");
  EXPECT_EQ(s.cell(11, 1).code, 'a');
  EXPECT_EQ(s.cell(12, 1).code, 'c');
}

TEST(Screen, PutLineOfAFullRowLeavesOneRowUntouched) {
  Screen s;
  fill_rows(s);
  s.move_cursor(5, 1);
  // The 80th character already wraps the cursor to row 6; put_line then adds its own break and
  // moves on to row 7, leaving row 6 as it was.
  s.put_line(std::string(80, 'z'));
  EXPECT_EQ(s.row_text(5), std::string(80, 'z'));
  EXPECT_EQ(s.row_text(6), std::string(79, 'F') + " ");
  EXPECT_EQ(s.cursor_row(), 7);
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Screen, PutLineOfEmptyTextIsABareLineBreak) {
  Screen s;
  s.move_cursor(3, 40);
  s.put_line("");
  EXPECT_EQ(s.cursor_row(), 4);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.dump(), Screen().dump());
}

TEST(Screen, LastColumnOfRow25ScrollsRowsAboveButNotRow25) {
  Screen s;
  fill_rows(s);
  s.move_cursor(25, 80);
  // One byte fits in the one column left, so it is written on row 25 before the wrap. The wrap
  // scrolls rows 1 to 24 and puts the cursor on row 24, not back on row 25.
  s.put_text("!");
  EXPECT_EQ(s.row_text(1), std::string(79, 'B') + " ");
  EXPECT_EQ(s.row_text(23), std::string(79, 'X') + " ");
  EXPECT_EQ(s.row_text(24), blanks(80));
  EXPECT_EQ(s.row_text(25), std::string(79, 'Y') + "!");
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Screen, LineBreakOnRows24And25Scrolls) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    Screen s;
    fill_rows(s);
    s.move_cursor(row, 10);
    s.put_line("");
    EXPECT_EQ(s.row_text(1)[0], 'B');
    EXPECT_EQ(s.row_text(24), blanks(80));
    EXPECT_EQ(s.row_text(25)[0], 'Y');
    EXPECT_EQ(s.cursor_row(), 24);
    EXPECT_EQ(s.cursor_col(), 1);
  }
  // Row 23 is the boundary: a break there just moves down to row 24, so row 1 keeps its 'A'.
  Screen s;
  fill_rows(s);
  s.move_cursor(23, 10);
  s.put_line("");
  EXPECT_EQ(s.row_text(1)[0], 'A');
  EXPECT_EQ(s.cursor_row(), 24);
}

TEST(Screen, ScrolledInRowTakesCurrentColours) {
  Screen s;
  s.set_fg(14);
  s.set_bg(4);
  s.move_cursor(24, 1);
  s.put_line("");
  // Only the blank row that enters at 24 gets 14 on 4. Row 23 now holds the old row 24, with the
  // default colours it had before.
  EXPECT_EQ(s.cell(24, 1), (Cell{' ', 14, 4, false}));
  EXPECT_EQ(s.cell(25, 1), Cell{});
  EXPECT_EQ(s.cell(23, 1), Cell{});
}

struct CodeCase {
  const char* name;
  int row, col;  // cursor before
  std::string text;
  int end_row, end_col;
  std::string row_start;  // the cursor row's first columns afterwards ("" = not checked)
};

class ControlCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ControlCodes, MoveTheCursor) {
  const CodeCase& c = GetParam();
  Screen s;
  s.move_cursor(c.row, c.col);
  s.put_text(c.text);
  EXPECT_EQ(s.cursor_row(), c.end_row);
  EXPECT_EQ(s.cursor_col(), c.end_col);
  // The text is compared on the row where the cursor started, c.row, even if the cursor ends
  // elsewhere. An empty row_start skips the check.
  if (!c.row_start.empty()) {
    EXPECT_EQ(s.row_text(c.row).substr(0, c.row_start.size()), c.row_start);
  }
}

// A tab writes at least one blank and goes on to the next stop (columns 1, 9, 17 and so on): from
// column 9 it reaches 17, and from 73 it fills up to 80 and wraps. Literals such as "\x1d" "c" are
// split because a hex escape would otherwise swallow the following letter as another digit. The
// NUL case gives its length so that the zero byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCodes,
    testing::Values(CodeCase{"TabFromColumn1", 3, 1, "\t", 3, 9, ""},
                    CodeCase{"TabAtAStopWritesAFullStop", 3, 9, "\t", 3, 17, ""},
                    CodeCase{"TabOneBeforeAStop", 3, 8, "\t", 3, 9, ""},
                    CodeCase{"TabWritesBlanks", 3, 1, "abc\tx", 3, 10, "abc     x"},
                    CodeCase{"TabFromLastStopWraps", 3, 73, "\t", 4, 1, ""},
                    CodeCase{"LineFeed", 3, 5, "a\nb", 4, 2, ""},
                    CodeCase{"CarriageReturn", 3, 5, "a\rb", 4, 2, ""},
                    CodeCase{"RightDoesNotWrite", 3, 1,
                             "a\x1c\x1c"
                             "b",
                             3, 5, "a  b"},
                    CodeCase{"RightFromColumn80Wraps", 3, 80, "\x1c", 4, 1, ""},
                    CodeCase{"RightOnRow25Column80Scrolls", 25, 80, "\x1c", 24, 1, ""},
                    CodeCase{"LeftOverwrites", 3, 1,
                             "ab\x1d"
                             "c",
                             3, 3, "ac"},
                    CodeCase{"LeftFromColumn1GoesUp", 3, 1, "\x1d", 2, 80, ""},
                    CodeCase{"LeftAtHomeStays", 1, 1, "\x1d\x1d", 1, 1, ""},
                    CodeCase{"NulAndBackspaceAreWritten", 3, 1, std::string("\0\b", 2), 3, 3,
                             std::string("\0\b", 2)}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST(Screen, BellIsCountedAndWritesNothing) {
  Screen s;
  s.move_cursor(2, 2);
  s.put_text("\a\a");
  EXPECT_EQ(s.cursor_col(), 2);
  EXPECT_EQ(s.dump(), Screen().dump());
  EXPECT_EQ(s.take_beeps(), 2);
  // Taking the beeps also resets the count, so a second call finds none.
  EXPECT_EQ(s.take_beeps(), 0);
}

TEST(Screen, FormFeedClearsInCurrentColours) {
  Screen s;
  s.put_text("abc");
  s.set_bg(2);
  // The form feed wipes "abc" and the 'x', fills with background 2 and homes the cursor, so 'y'
  // lands at row 1, column 1.
  s.put_text("x\fy");
  EXPECT_EQ(s.cell(1, 1), (Cell{'y', 7, 2, false}));
  EXPECT_EQ(s.cell(25, 80), (Cell{' ', 7, 2, false}));
  EXPECT_EQ(s.cursor_col(), 2);
}

TEST(Screen, ColoursOfWrittenCells) {
  struct Case {
    int fg, bg;
    Cell expected;
  };
  // A cell keeps the low four bits of the foreground, with bit 16 as its separate flag, and the
  // low three bits of the background: 28 gives 12 with the flag set, and background 9 gives 1. The
  // getters still return the full numbers that were set.
  for (const Case& c : {Case{12, 9, {'x', 12, 1, false}}, Case{28, 0, {'x', 12, 0, true}},
                        Case{16, 15, {'x', 0, 7, true}}, Case{7, 0, {'x', 7, 0, false}}}) {
    SCOPED_TRACE(c.fg);
    Screen s;
    s.set_fg(c.fg);
    s.set_bg(c.bg);
    s.put_text("x");
    EXPECT_EQ(s.cell(1, 1), c.expected);
    EXPECT_EQ(s.fg(), c.fg);
    EXPECT_EQ(s.bg(), c.bg);
  }
}

TEST(Screen, ClearFillsEveryRowWithTheBackground) {
  Screen s;
  s.put_text("hello");
  s.move_cursor(10, 10);
  s.set_fg(15);
  s.set_bg(1);
  s.clear();
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kCols; ++c) ASSERT_EQ(s.cell(r, c), (Cell{' ', 15, 1, false}));
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Screen, VersionChangesWithEveryVisibleChange) {
  Screen s;
  // Reports whether the version moved during one call. The calls share one Screen, so order
  // matters: the repeated set_cursor_visible(true) and set_border(3) count as no change because
  // the earlier calls already set those values.
  auto changes = [&s](auto&& f) {
    std::uint64_t before = s.version();
    f();
    return s.version() != before;
  };
  EXPECT_TRUE(changes([&] { s.put_text("a"); }));
  EXPECT_TRUE(changes([&] { s.move_cursor(3, 3); }));
  EXPECT_TRUE(changes([&] { s.put_text("\x1c"); }));
  EXPECT_TRUE(changes([&] { s.put_text("\x1d"); }));
  EXPECT_TRUE(changes([&] { s.put_line(""); }));
  EXPECT_TRUE(changes([&] { s.set_cursor_visible(true); }));
  EXPECT_TRUE(changes([&] { s.set_border(3); }));
  EXPECT_TRUE(changes([&] { s.put_cell(20, 20, 'q'); }));
  EXPECT_TRUE(changes([&] { s.clear(); }));
  EXPECT_FALSE(changes([&] { s.set_fg(4); }));
  EXPECT_FALSE(changes([&] { s.set_bg(4); }));
  EXPECT_FALSE(changes([&] { s.set_cursor_visible(true); }));
  EXPECT_FALSE(changes([&] { s.set_border(3); }));
  EXPECT_FALSE(changes([&] { s.put_text("\a"); }));
}

TEST(Screen, PutCellKeepsTheCursor) {
  Screen s;
  s.move_cursor(25, 70);
  s.set_fg(20);
  // Foreground 20 is 16 + 4, hence colour 4 with the flag set. Unlike write_glyph, put_cell in
  // column 80 neither wraps nor scrolls.
  s.put_cell(25, 80, 'z');
  EXPECT_EQ(s.cell(25, 80), (Cell{'z', 4, 0, true}));
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 70);
}

TEST(Screen, WriteGlyphWritesControlCodes) {
  Screen s;
  // These are the codes that put_text acts on; write_glyph stores each as a character, so seven
  // codes fill columns 1 to 7 and no beep is counted.
  for (std::uint8_t c : {7, 9, 10, 12, 13, 28, 29}) s.write_glyph(c);
  EXPECT_EQ(s.row_text(1).substr(0, 7), "\a\t\n\f\r\x1c\x1d");
  EXPECT_EQ(s.cursor_col(), 8);
  EXPECT_EQ(s.take_beeps(), 0);
}

TEST(Screen, DumpShowsControlCodesAsDots) {
  Screen s;
  s.put_text(std::string("a\0b", 3));
  s.write_glyph(9);
  s.write_glyph(0xB3);
  // A dumped row is 80 characters and a newline, 81 in all: five written here plus 75 blanks.
  // Codes 0 and 9 become dots, while 0xB3 passes through unchanged.
  std::string first = s.dump().substr(0, 81);
  EXPECT_EQ(first, "a.b.\xB3" + blanks(75) + "\n");
  EXPECT_EQ(s.dump().size(), 25u * 81u);
}

}  // namespace
}  // namespace ms
