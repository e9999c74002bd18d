/*
 * Drives a LineEntry with scripted keys on a lettered screen and checks the entry's text, the
 * echo, the cursor and the count of refused keys together. The keys helper turns a script into
 * events, start prepares the screen and places the entry, and type feeds events until the entry
 * reports something other than more. The entry and the screen must agree even when the text wraps
 * or scrolls its own first row upwards. The last suite checks separately how a finished entry is
 * parsed as one field.
 */
#include "model/line_entry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ms {
namespace {

// Keys written as text: plain bytes are ordinary keys, <NAME> is a named key.
std::vector<KeyEvent> keys(const std::string& script) {
  static const std::map<std::string, KeyEvent> named = {
      {"L", KeyEvent::scan(scan::kLeft)},       {"R", KeyEvent::scan(scan::kRight)},
      {"E", KeyEvent::scan(scan::kEnd)},        {"CE", KeyEvent::scan(scan::kCtrlEnd)},
      {"D", KeyEvent::scan(scan::kDel)},        {"I", KeyEvent::scan(scan::kIns)},
      {"H", KeyEvent::scan(scan::kHome)},       {"U", KeyEvent::scan(scan::kUp)},
      {"DN", KeyEvent::scan(scan::kDown)},      {"CL", KeyEvent::scan(scan::kCtrlLeft)},
      {"CR", KeyEvent::scan(scan::kCtrlRight)}, {"CH", KeyEvent::scan(scan::kCtrlHome)},
      {"PU", KeyEvent::scan(scan::kPgUp)},      {"F5", KeyEvent::scan(scan::kF5)},
      {"CPD", KeyEvent::scan(scan::kCtrlPgDn)}, {"ESC", KeyEvent::ch(key::kEsc)},
      {"BS", KeyEvent::ch(key::kBackspace)},    {"TAB", KeyEvent::ch(key::kTab)},
      {"^B", KeyEvent::ch(key::kCtrlB)},        {"^E", KeyEvent::ch(key::kCtrlE)},
      {"^F", KeyEvent::ch(key::kCtrlF)},        {"^J", KeyEvent::ch(key::kCtrlJ)},
      {"^K", KeyEvent::ch(key::kCtrlK)},        {"^L", KeyEvent::ch(key::kCtrlL)},
      {"^N", KeyEvent::ch(key::kCtrlN)},        {"^R", KeyEvent::ch(key::kCtrlR)},
  };
  std::vector<KeyEvent> out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // A < with no > after it is an ordinary key; with one, the text between them must be a name in
    // the table.
    std::size_t close = script[i] == '<' ? script.find('>', i) : std::string::npos;
    if (close != std::string::npos) {
      // at throws for a name that is not in the table, so a misspelt script fails instead of
      // typing something else.
      out.push_back(named.at(script.substr(i + 1, close - i - 1)));
      // Leaves i on the >, and the loop's own step then moves past it.
      i = close;
    } else {
      out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(script[i])));
    }
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Entry : public testing::Test {
 protected:
  // Starts an entry on row `row`, column `col` of a screen whose rows hold
  // their own letter, so that stray writes and scrolls show.
  void start(int row, int col) {
    // Row 1 is filled with a, row 5 with e and row 24 with x. The inner loop stops before the last
    // column, so an untouched row reads as 79 letters and a blank, which the scroll tests expect.
    for (int r = 1; r <= Screen::kRows; ++r) {
      screen.move_cursor(r, 1);
      for (int c = 1; c < Screen::kCols; ++c)
        screen.write_glyph(static_cast<std::uint8_t>('a' + r - 1));
    }
    // The entry is given the screen and no position, so the cursor has to stand at the starting
    // place before the entry is made.
    screen.move_cursor(row, col);
    entry = std::make_unique<LineEntry>(screen);
  }
  LineEntry::Status type(const std::string& script) {
    // Stays more for an empty script.
    LineEntry::Status st = LineEntry::Status::more;
    for (KeyEvent k : keys(script)) {
      st = entry->feed(k);
      // The rest of the script is not fed once the entry is done or broken off.
      if (st != LineEntry::Status::more) break;
    }
    return st;
  }
  std::string row(int r) const { return screen.row_text(r); }

  // Declared before the entry, which works on it: members are destroyed in reverse order, so the
  // entry goes first.
  Screen screen;
  std::unique_ptr<LineEntry> entry;
};

struct KeyCase {
  const char* name;
  std::string script;
  std::string text;  // the entry afterwards
  int cursor;        // cursor column afterwards (the entry starts in column 3 of row 5)
  bool inserting;
  // How many keys of the script were turned away; they leave the text and the cursor alone.
  int refused;
};

class Keys : public Entry, public testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, EditTheEntry) {
  const KeyCase& c = GetParam();
  start(5, 3);
  // No script in this suite may end the entry, or the checks below would look at a finished one.
  ASSERT_EQ(type(c.script), LineEntry::Status::more);
  EXPECT_EQ(entry->text(), c.text);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_col(), c.cursor);
  EXPECT_EQ(entry->inserting(), c.inserting);
  EXPECT_EQ(entry->take_refused(), c.refused);
  // Taking the count also sets it back to zero, so later checks see just the keys typed since.
  EXPECT_EQ(entry->take_refused(), 0);
  // The screen shows the entry, blanks where it was longer, and the row's
  // old content beyond.
  std::string shown = row(5).substr(2, c.text.size());
  EXPECT_EQ(shown, c.text);
}

// The cursor column is 3 plus the position in the text. Left, Right, End and Ctrl+End end insert
// mode, while Ctrl+N and Ctrl+E do the same work as the last two and keep it. Tabs go to columns 8
// and 16: from column 3 that takes 5 blanks and then 8, or 13 in all. In TabOverwrites six steps
// left put the cursor on c in column 5, so three blanks replace cde; in TabInserts they push cde
// to the right.
INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    testing::Values(
        KeyCase{"Typing", "abc", "abc", 6, false, 0},
        KeyCase{"OverwriteModeFirst", "abc<L><L>x", "axc", 5, false, 0},
        KeyCase{"InsOnInserts", "abc<L><L><I>xy", "axybc", 6, true, 0},
        KeyCase{"CtrlRInserts", "abc<L><L><^R>x", "axbc", 5, true, 0},
        KeyCase{"InsTogglesBack", "abc<L><L><I><I>x", "axc", 5, false, 0},
        KeyCase{"LeftEndsInsert", "abc<I><L>x", "abx", 6, false, 0},
        KeyCase{"RightEndsInsert", "abc<L><L><I><R>x", "abx", 6, false, 0},
        KeyCase{"EndEndsInsert", "abc<L><I><E>", "abc", 6, false, 0},
        KeyCase{"CtrlEndEndsInsert", "abc<L><I><CE>", "ab", 5, false, 0},
        KeyCase{"CtrlNKeepsInsert", "abc<L><L><I><^N>", "abc", 6, true, 0},
        KeyCase{"CtrlEKeepsInsert", "abc<L><L><I><^E>", "a", 4, true, 0},
        KeyCase{"LeftStopsAtFirst", "ab<L><L><L>x", "xb", 4, false, 0},
        KeyCase{"RightStopsAtEnd", "ab<R>x", "abx", 6, false, 0},
        KeyCase{"EndThenType", "abc<L><L><E>x", "abcx", 7, false, 0},
        KeyCase{"CtrlNThenType", "abc<L><L><^N>x", "abcx", 7, false, 0},
        KeyCase{"BackspaceClosesUp", "abcd<L><L><BS>", "acd", 4, false, 0},
        KeyCase{"BackspaceAtFirstDoesNothing", "ab<L><L><BS>", "ab", 3, false, 0},
        KeyCase{"BackspaceKeepsInsert", "abc<I><BS>", "ab", 5, true, 0},
        KeyCase{"DelClosesUp", "abcd<L><L><L><D>", "acd", 4, false, 0},
        KeyCase{"DelAtEndDoesNothing", "abc<D>", "abc", 6, false, 0},
        KeyCase{"CtrlEndErasesToEnd", "abcd<L><L><CE>", "ab", 5, false, 0},
        KeyCase{"CtrlEErasesToEnd", "abcd<L><L><L><^E>", "a", 4, false, 0},
        KeyCase{"EscErasesAll", "abc<L><ESC>", "", 3, false, 0},
        KeyCase{"EscEndsInsertAndStartsAgain", "abc<I><ESC>xy", "xy", 5, false, 0},
        KeyCase{"CtrlPgDnEntersCode1", "a<CPD>", "a\x01", 5, false, 0},
        KeyCase{"RefusedExtendedKeys", "ab<H><U><DN><CL><CR><CH><PU><F5>c", "abc", 6, false, 8},
        KeyCase{"RefusedControlKeys", "a<^B><^F><^J><^K><^L>", "a", 4, false, 5},
        KeyCase{"TabToColumn8", "<TAB>x", "     x", 9, false, 0},
        KeyCase{"TabFromAStopGoesToTheNext", "<TAB><TAB>", std::string(13, ' '), 16, false, 0},
        KeyCase{"TabOverwrites", "abcdefgh<L><L><L><L><L><L><TAB>", "ab   fgh", 8, false, 0},
        KeyCase{"TabInserts", "abcdefgh<L><L><L><L><L><L><I><TAB>", "ab   cdefgh", 8, true, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(Entry, ControlCodesAreEnteredAsGlyphs) {
  start(5, 3);
  type("\x01\x07\x1c\x1d\x7f");
  EXPECT_EQ(entry->text(), "\x01\x07\x1c\x1d\x7f");
  // The row text counts from 0, so column 3 is at index 2.
  EXPECT_EQ(row(5).substr(2, 5), "\x01\x07\x1c\x1d\x7f");
  EXPECT_EQ(screen.cursor_col(), 8);
  // Byte 7 is entered as a character and must not sound the bell.
  EXPECT_EQ(screen.take_beeps(), 0);
}

TEST_F(Entry, ErasedCharactersAreBlankedOnScreen) {
  start(5, 3);
  // Four steps left put the cursor on c; backspace takes b and Del takes c, leaving adef. The two
  // columns that became free must turn blank, and the row's own e must remain beyond them.
  type("abcdef<L><L><L><L><BS><D>");
  EXPECT_EQ(row(5).substr(0, 10), "eeadef  ee");
  type("<ESC>");
  EXPECT_EQ(row(5).substr(0, 10), "ee      ee");
  type("xyz<L><L><CE>");
  EXPECT_EQ(row(5).substr(0, 10), "eex     ee");
}

TEST_F(Entry, TabFromColumn1ReachesColumn8) {
  start(3, 1);
  // Seven blanks fill columns 1 to 7 and leave the cursor on the stop.
  type("<TAB>");
  EXPECT_EQ(entry->text(), std::string(7, ' '));
  EXPECT_EQ(screen.cursor_col(), 8);
}

TEST_F(Entry, TabFromColumn80WrapsToColumn8) {
  start(3, 80);
  // One blank fills column 80 and seven more fill the start of row 4, which makes eight.
  type("<TAB>");
  EXPECT_EQ(entry->text(), std::string(8, ' '));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_col(), 8);
}

TEST_F(Entry, TabIsRefusedWhenTheEntryWouldReach255) {
  start(3, 1);
  // 246 characters put the cursor in column 7: one blank makes 247.
  type(std::string(246, 'x') + "<TAB>");
  // 246 is three rows of 80 and six more, hence column 7 and a single blank to the stop.
  EXPECT_EQ(entry->text().size(), 247u);
  EXPECT_EQ(entry->take_refused(), 0);
  // Column 8: a tab would add 8 blanks and make 255.
  type("<TAB>");
  EXPECT_EQ(entry->text().size(), 247u);
  // The limit is tighter for a tab than for typing: 255 characters can be typed, as the next test
  // shows, but a tab that would reach 255 is refused as a whole and adds no blanks.
  EXPECT_EQ(entry->take_refused(), 1);
  // Overwriting blanks counts the length the entry would then have.
  type("<L><L><L><L><L><L><L><L><L><L><TAB>");
  EXPECT_EQ(entry->text().size(), 247u);
  // Ten steps back the cursor stands in column 78, and the blanks to the next stop replace
  // characters that are already counted, so the length stays 247.
  EXPECT_EQ(entry->take_refused(), 0);
}

TEST_F(Entry, At255CharactersAFurtherOneIsRefused) {
  start(3, 1);
  type(std::string(255, 'x'));
  EXPECT_EQ(entry->take_refused(), 0);
  // Both an ordinary character and Ctrl+PgDn, which enters code 1, count as one more character and
  // are refused.
  type("y<CPD>");
  EXPECT_EQ(entry->text(), std::string(255, 'x'));
  EXPECT_EQ(entry->take_refused(), 2);
  // In insert mode even a key in the middle would lengthen the entry to 256. The refused key
  // leaves insert mode on, so the next script switches it off before overwriting the last x.
  type("<L><I>q");
  EXPECT_EQ(entry->text(), std::string(255, 'x'));
  EXPECT_EQ(entry->take_refused(), 1);
  // Overwriting keeps the length, so it is still allowed.
  type("<I>z");
  EXPECT_EQ(entry->text(), std::string(254, 'x') + "z");
  EXPECT_EQ(entry->take_refused(), 0);
}

TEST_F(Entry, EchoWrapsFromColumn80) {
  start(3, 75);
  // Six characters fit in columns 75 to 80 and four go to row 4, where the old d follows in column
  // 5.
  type("0123456789");
  EXPECT_EQ(row(3).substr(74), "012345");
  EXPECT_EQ(row(4).substr(0, 5), "6789d");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_col(), 5);
  // Moving back across the wrap and inserting shifts the tail over it.
  type("<L><L><L><L><L><I>ab");
  // Five steps left reach the 5 in column 80. The inserted a takes that column and b goes to
  // column 1 of row 4, with 56789 pushed along behind it.
  EXPECT_EQ(row(3).substr(74), "01234a");
  EXPECT_EQ(row(4).substr(0, 7), "b56789d");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_col(), 2);
  type("<ESC>");
  // All twelve characters are blanked, six on each row, and the letters around them stay. The
  // cursor goes back to where the entry began.
  EXPECT_EQ(row(3).substr(72), "cc      ");
  EXPECT_EQ(row(4).substr(0, 8), "      dd");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_col(), 75);
}

TEST_F(Entry, EchoOnRow24ScrollsAndTheEntryMovesWithTheScreen) {
  start(24, 1);
  // 85 characters fill row 24 and need five columns more, so the screen scrolls once: the full row
  // moves to 23 and abcde goes on row 24. Row 25 takes no part in the scroll.
  type(repeat("0123456789", 8) + "abcde");
  EXPECT_EQ(row(22), std::string(79, 'w') + " ");  // old row 23
  EXPECT_EQ(row(23), repeat("0123456789", 8));
  EXPECT_EQ(row(24).substr(0, 6), "abcde ");
  EXPECT_EQ(row(25), std::string(79, 'y') + " ");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 6);
  // Edits in the scrolled-up part land on its new row and scroll no more.
  type(repeat("<L>", 10) + "<BS>");
  // Ten steps left from position 85 reach position 75, and backspace removes the 4 before it. The
  // a from row 24 moves up into column 80.
  EXPECT_EQ(row(23), repeat("0123456789", 7) + "0123" + "56789a");
  EXPECT_EQ(row(24).substr(0, 6), "bcde  ");
  EXPECT_EQ(row(22), std::string(79, 'w') + " ");
  EXPECT_EQ(screen.cursor_row(), 23);
  EXPECT_EQ(screen.cursor_col(), 75);
  type("<ESC>");
  EXPECT_EQ(row(23), std::string(80, ' '));
  EXPECT_EQ(row(24), std::string(80, ' '));
  // The entry began on row 24, but its first character is now on row 23, so the cursor has to
  // return there.
  EXPECT_EQ(screen.cursor_row(), 23);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(Entry, EntryOnRow25ContinuesOnRow24AndRedrawsWithoutScrolling) {
  start(25, 1);
  type(repeat("0123456789", 8) + "abc");
  EXPECT_EQ(row(25), repeat("0123456789", 8));
  // Past column 80 of row 25 the echo scrolls the rows above and goes on in row 24, so the tail of
  // the entry stands above its beginning. The old row 24 is now row 23.
  EXPECT_EQ(row(24).substr(0, 4), "abc ");
  EXPECT_EQ(row(23), std::string(79, 'x') + " ");
  // Closing up across column 80 of row 25 redraws without another scroll.
  type(repeat("<L>", 50) + "<D><D>");
  EXPECT_EQ(row(23), std::string(79, 'x') + " ");
  // Two characters are removed at position 33, so a and b move from row 24 to columns 79 and 80 of
  // row 25, and c is left alone above.
  EXPECT_EQ(row(25).substr(76), "89ab");
  EXPECT_EQ(row(24).substr(0, 3), "c  ");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_col(), 34);
}

TEST_F(Entry, EnterEndsWithALineBreakBehindTheEntry) {
  start(5, 3);
  // Enter is pressed with the cursor on the h. The whole text is kept and the break follows its
  // end, not the cursor.
  EXPECT_EQ(type("hello<L><L><L>\r"), LineEntry::Status::done);
  EXPECT_EQ(entry->text(), "hello");
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_col(), 1);
  // The line break moves the cursor without erasing the row it lands on.
  EXPECT_EQ(row(6)[0], 'f');
}

TEST_F(Entry, EnterAfterAFullRowLeavesTheCursorTwoRowsDown) {
  start(5, 1);
  // The 80th character already wraps the cursor to row 6, and the line break of Enter then adds a
  // second row.
  EXPECT_EQ(type(std::string(80, 'q') + "\r"), LineEntry::Status::done);
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(Entry, EnterOnRow24Scrolls) {
  start(24, 1);
  EXPECT_EQ(type("ok\r"), LineEntry::Status::done);
  // The line with ok moves up to row 23, with the old x of row 24 still behind it, while the
  // cursor stays on row 24.
  EXPECT_EQ(row(23).substr(0, 3), "okx");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(Entry, CtrlCBreaks) {
  start(5, 3);
  // Unlike Enter, a break adds no line break: the text typed so far can still be read and the
  // cursor stays on its row.
  EXPECT_EQ(type("ab\x03"), LineEntry::Status::break_);
  EXPECT_EQ(entry->text(), "ab");
  EXPECT_EQ(screen.cursor_row(), 5);
}

struct FieldCase {
  std::string entry;
  // No value means the entry is not a single field; this differs from an empty field, which is a
  // valid result.
  std::optional<Text> field;
};

class Field : public testing::TestWithParam<FieldCase> {};

TEST_P(Field, IsParsedFromTheEntry) {
  EXPECT_EQ(parse_entry_field(GetParam().entry), GetParam().field);
}

// Blanks and tabs before a field are dropped; behind an unquoted one blanks go but a tab stays. A
// comma outside quotes makes the entry more than one field. Quotes count only at the start and
// keep commas and blanks, even when left unclosed. After the closing quote only blanks and tabs
// may follow, so a doubled quote is refused too. The last case gives its length, 10, because a
// plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Field,
    testing::Values(FieldCase{"", ""}, FieldCase{"   \t ", ""}, FieldCase{"hello", "hello"},
                    FieldCase{"  \t hello world  ", "hello world"},
                    FieldCase{"trailing tab\t", "trailing tab\t"}, FieldCase{"a\"b", "a\"b"},
                    FieldCase{"gone, home", std::nullopt}, FieldCase{"gone,", std::nullopt},
                    FieldCase{",", std::nullopt}, FieldCase{"\"gone, home\"", "gone, home"},
                    FieldCase{"  \"  padded  \"  \t", "  padded  "},
                    FieldCase{"\"unclosed, quote  ", "unclosed, quote  "}, FieldCase{"\"\"", ""},
                    FieldCase{"\"a\"b", std::nullopt}, FieldCase{"\"a\" ,", std::nullopt},
                    FieldCase{"\"a\"\"b\"", std::nullopt},
                    FieldCase{std::string("nul\0inside", 10), std::string("nul\0inside", 10)}));

}  // namespace
}  // namespace ms
