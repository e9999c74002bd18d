// The painted menu screen: header, function keys, item columns, prompt line
// and the traps the paint leaves live.

#include "engine.hpp"

namespace ms::test {
namespace {

class MenuScreenTest : public ::testing::Test {
 protected:
  void paint(const std::string& bytes, int level = 1) {
    s.write_file("MAIN.MNU", bytes);
    e.shell.menu_level = level;
    e.show();
  }
  std::string at(int r, int c, int len) { return e.text_at(r, c, len); }
  const Cell& cell(int r, int c) { return e.screen().cell(r, c); }
  // True when every cell of columns [c, c + len) of row r is a blank on
  // black.
  bool blank(int r, int c, int len) {
    for (int i = 0; i < len; ++i)
      if (cell(r, c + i).code != ' ' || cell(r, c + i).bg != 0) return false;
    return true;
  }

  // Must stay declared before e: members are constructed in declaration order, and e is built from
  // s. Files that paint() writes to s later are still seen by e.
  Scenario s;
  Engine e{s};
};

TEST_F(MenuScreenTest, PaintsEveryPart) {
  paint(
      "D1=Main Title\r\n"
      "A,Word Processor,WP\r\nB,Utilities,UTIL.MNU\r\nC,Calculator,CALC\r\n"
      "1B,Directory,DIR /P\r\n2U,Utility Menu,UTIL\r\n");
  EXPECT_EQ(e.shell.item_count, 3);
  EXPECT_EQ(e.shell.fkey_count, 2);
  // Header: time, date, titles.
  EXPECT_EQ(at(1, 1, 8), "09:07:03");
  EXPECT_EQ(cell(1, 1).fg, 12);
  EXPECT_EQ(at(1, 71, 10), "03-05-2024");
  EXPECT_EQ(cell(1, 80).fg, 12);
  EXPECT_EQ(at(1, 9, 62), std::string(26, ' ') + "Main Title" + std::string(26, ' '));
  EXPECT_EQ(cell(1, 34).fg, 2);
  EXPECT_EQ(at(2, 1, 54), std::string(24, ' ') + "Quennrivald Menu - Version 3.0");
  EXPECT_EQ(cell(2, 25).fg, 2);
  // Function keys: box and label.
  EXPECT_EQ(at(4, 3, 4), " F1 ");
  EXPECT_EQ(cell(4, 4).fg, 15);
  EXPECT_EQ(cell(4, 4).bg, 1);
  EXPECT_TRUE(blank(4, 7, 2));
  EXPECT_EQ(at(4, 9, 9), "Directory");
  EXPECT_EQ(cell(4, 9).fg, 15);
  EXPECT_EQ(cell(4, 9).bg, 0);
  EXPECT_EQ(at(4, 43, 4), " F2 ");
  EXPECT_EQ(cell(4, 43).bg, 1);
  EXPECT_EQ(at(4, 49, 12), "Utility Menu");
  EXPECT_TRUE(blank(6, 1, 80));
  // Items, all normal: the loop draws the highlight.
  EXPECT_EQ(at(14, 1, 30), "   A  ==> Word Processor      ");
  EXPECT_EQ(at(16, 3, 18), " C  ==> Calculator");
  EXPECT_EQ(highlighted_letter(e.screen()), '\0');
  EXPECT_EQ(cell(15, 4).fg, 15);
  EXPECT_EQ(cell(15, 4).bg, 0);
  EXPECT_EQ(cell(15, 6).fg, 2);
  EXPECT_EQ(cell(15, 11).fg, 15);
  EXPECT_TRUE(blank(17, 1, 80));
  // Prompt line.
  EXPECT_EQ(at(25, 1, 31), " (Esc) to DOS Command Level    ");
  EXPECT_EQ(cell(25, 2).fg, 12);
  EXPECT_EQ(cell(25, 8).fg, 2);
  for (int c = 32; c <= 41; ++c) EXPECT_EQ(cell(25, c).bg, 1) << c;
  EXPECT_EQ(cell(25, 31).bg, 0);
  EXPECT_EQ(cell(25, 42).bg, 0);
  EXPECT_EQ(at(25, 65, 4), "==> ");
  EXPECT_EQ(cell(25, 65).fg, 12);
  // Left in light green on black, after the blue field.
  EXPECT_EQ(e.screen().fg(), 10);
  EXPECT_EQ(e.screen().bg(), 0);
  EXPECT_EQ(e.screen().cursor_row(), 25);
  EXPECT_EQ(e.screen().cursor_col(), 42);
}

TEST_F(MenuScreenTest, PromptBelowTheTopMenu) {
  paint("A,One,1\r\n", 2);
  EXPECT_EQ(at(25, 1, 30), " (Esc) to Back Up One Menu or ");
  for (int c = 31; c <= 40; ++c) EXPECT_EQ(cell(25, c).bg, 1) << c;
  EXPECT_EQ(cell(25, 41).bg, 0);
  EXPECT_EQ(e.screen().cursor_col(), 41);
}

TEST_F(MenuScreenTest, ItemColumns) {
  paint(items_menu(11));
  for (int i = 1; i <= 10; ++i) {
    const char letter = static_cast<char>(64 + i);
    EXPECT_EQ(at(i + 13, 3, 14), std::string(" ") + letter + "  ==> Item " + letter);
  }
  EXPECT_EQ(at(14, 43, 14), " K  ==> Item K");
  EXPECT_TRUE(blank(15, 41, 40));
  paint(items_menu(20));
  EXPECT_EQ(at(23, 43, 14), " T  ==> Item T");
}

TEST_F(MenuScreenTest, CountsPresentItemsAndShowsTheFirstOnes) {
  paint("A,One,1\r\nB,Two,2\r\nD,Four,4\r\nE, ,5\r\nF,\"\x01x\",6\r\n");
  EXPECT_EQ(e.shell.item_count, 3);
  EXPECT_EQ(at(16, 3, 10), " C  ==>   ");
  EXPECT_TRUE(blank(17, 1, 80));  // D is not shown
}

TEST_F(MenuScreenTest, FunctionKeysShownAndEnabled) {
  paint("A,One,1\r\n1B,First,X\r\n3B,Third,Y\r\n");
  EXPECT_EQ(e.shell.fkey_count, 2);
  EXPECT_EQ(at(4, 43, 4), " F2 ");
  EXPECT_TRUE(blank(4, 49, 32));  // F2 has an empty label
  EXPECT_TRUE(blank(6, 1, 80));   // F3 is not shown
  EXPECT_EQ(e.con.keyboard().state(1), TrapState::enabled);
  EXPECT_EQ(e.con.keyboard().state(2), TrapState::enabled);
  for (int k = 3; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::disabled) << k;

  paint(
      "1B,F1,A\r\n2B,F2,A\r\n3B,F3,A\r\n4B,F4,A\r\n5B,F5,A\r\n"
      "6B,F6,A\r\n7B,F7,A\r\n8B,F8,A\r\n9B,F9,A\r\n10B,Tenth,A\r\n");
  EXPECT_EQ(e.shell.fkey_count, 10);
  EXPECT_EQ(at(12, 3, 4), " F9 ");
  EXPECT_EQ(at(12, 43, 10), " F10  Tent");
  EXPECT_EQ(at(10, 43, 4), " F8 ");
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::enabled) << k;
  // The next paint with fewer keys switches the others off.
  paint("1B,Only,X\r\n");
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::disabled) << k;
}

TEST_F(MenuScreenTest, EvenKeysBlankTheCellsBeforeThem) {
  const std::string long_label(32, 'L');
  paint("1B," + long_label + ",X\r\n2B,Right,Y\r\n3B," + long_label + ",Z\r\n");
  // Row 4: F2 is shown, so F1's label loses columns 39 and 40.
  EXPECT_EQ(at(4, 9, 30), long_label.substr(0, 30));
  EXPECT_TRUE(blank(4, 39, 2));
  EXPECT_EQ(cell(4, 39).fg, 0);
  // Row 6: no right entry, F3's label stays whole.
  EXPECT_EQ(at(6, 9, 32), long_label);
}

TEST_F(MenuScreenTest, LongLabelOnTheLastRowScrolls) {
  std::string menu = items_menu(19);
  menu += "T," + std::string(30, 't') + ",CMD\r\n";
  paint(menu);
  // T's line ends on row 24 and the break there scrolls rows 1 to 24 up.
  EXPECT_EQ(at(13, 3, 14), " A  ==> Item A");
  EXPECT_EQ(at(22, 43, 10), " T  ==> tt");
  EXPECT_EQ(at(1, 25, 11), "Quennrivald");
  EXPECT_EQ(at(25, 2, 6), "(Esc) ");

  std::string shorter = items_menu(19) + "T," + std::string(29, 't') + ",CMD\r\n";
  paint(shorter);
  EXPECT_EQ(at(14, 3, 14), " A  ==> Item A");
  EXPECT_EQ(at(1, 1, 8), "09:07:03");
}

TEST_F(MenuScreenTest, EmptyFirstTitleWritesNothing) {
  paint("A,One,1\r\n");
  EXPECT_TRUE(blank(1, 9, 62));
}

TEST_F(MenuScreenTest, ItemLineForms) {
  paint(items_menu(12));
  draw_item_line(e.shell, 12, true);
  EXPECT_EQ(at(15, 43, 14), " L  ==> Item L");
  EXPECT_EQ(cell(15, 43).fg, 8);
  EXPECT_EQ(cell(15, 43).bg, 7);
  EXPECT_EQ(cell(15, 46).fg, 12);
  EXPECT_TRUE(cell(15, 46).blink);
  EXPECT_EQ(cell(15, 51).fg, 0);
  EXPECT_EQ(cell(15, 51).bg, 7);
  draw_item_line(e.shell, 12, false);
  EXPECT_EQ(cell(15, 43).fg, 15);
  EXPECT_EQ(cell(15, 43).bg, 0);
  EXPECT_EQ(cell(15, 46).fg, 2);
  EXPECT_FALSE(cell(15, 46).blink);
  EXPECT_EQ(cell(15, 51).fg, 15);
  EXPECT_EQ(cell(15, 51).bg, 0);
}

TEST_F(MenuScreenTest, PaintDropsAPressRememberedWhileItsActionRan) {
  // F1's action is running (its trap suspended) and F1 is pressed again.
  Keyboard& keyboard = e.con.keyboard();
  // The order sets up the state under test: the trap is enabled, the first press fires,
  // take_fired() hands out key 1 and leaves its trap suspended, and only then can a second press
  // be remembered rather than fired. The two ASSERT checks stop the test if this state is not
  // reached, since the checks after the paint could then pass without meaning anything.
  keyboard.enable(1);
  keyboard.feed(KeyEvent::scan(scan::kF1));
  ASSERT_EQ(keyboard.take_fired(), 1);
  keyboard.feed(KeyEvent::scan(scan::kF1));
  ASSERT_TRUE(keyboard.remembered(1));
  paint("A,One,1\r\n1B,Key,K\r\n");
  // The paint must discard the remembered press, not deliver it: it is neither kept nor turned
  // into a fired key. The trap itself ends enabled again, because the new menu defines F1.
  EXPECT_FALSE(keyboard.remembered(1));
  EXPECT_FALSE(keyboard.has_fired());
  EXPECT_EQ(keyboard.state(1), TrapState::enabled);
  // An ordinary console call after the paint must run through without an exception, so the dropped
  // press has no late effect.
  EXPECT_NO_THROW(e.con.set_colour(7));
}

}  // namespace
}  // namespace ms::test
