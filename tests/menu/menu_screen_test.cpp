// The painted menu screen: header, function keys, item columns, prompt line
// and the traps the paint leaves live.

#include "engine.hpp"

namespace ms::test {
namespace {

// A menu with every function key.
constexpr const char* kTenKeys =
    "1B,F1,A\r\n2B,F2,A\r\n3B,F3,A\r\n4B,F4,A\r\n5B,F5,A\r\n"
    "6B,F6,A\r\n7B,F7,A\r\n8B,F8,A\r\n9B,F9,A\r\n10B,Tenth,A\r\n";

class MenuScreenTest : public ::testing::Test {
 protected:
  // The level must be set before the menu is shown, because the prompt line depends on it. A test
  // may call this more than once: the new file replaces the old one, while the engine keeps its
  // screen and key traps from the call before.
  void paint(const std::string& bytes, int level = 1) {
    s.write_file("MAIN.MNU", bytes);
    e.shell.menu_level = level;
    e.show();
  }

  // e is built from s, and members are constructed in the order they are declared, so s has to
  // stand first.
  Scenario s;
  Engine e{s};
};

TEST_F(MenuScreenTest, PaintsEveryPart) {
  paint(
      "D1=Main Title\r\n"
      "A,Word Processor,WP\r\nB,Utilities,UTIL.MNU\r\nC,Calculator,CALC\r\n"
      "1B,Directory,DIR /P\r\n2U,Utility Menu,UTIL\r\n");
  // The second grid gives one colour letter for each cell of the first. The title is centred in
  // the 62 columns between clock and date: its 10 characters leave 26 blanks on each side, so it
  // starts in column 9 + 26 = 35.
  expect_screen(e.screen(), R"(
09:07:03                          Main Title                          03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   Directory                          F2   Utility Menu









   A  ==> Word Processor
   B  ==> Utilities
   C  ==> Calculator








 (Esc) to DOS Command Level                                     ==>
)",
                kMenuColours, R"(
RRRRRRRR                          gggggggggg                          RRRRRRRRRR
                        gggggggggggggggggggggggggggggg

  bbbb  WWWWWWWWW                         bbbb  WWWWWWWWWWWW









   W  ggg WWWWWWWWWWWWWW
   W  ggg WWWWWWWWW
   W  ggg WWWWWWWWWW








 RRRRR gggggggggggggggggggg    bbbbbbbbbb                       RRR
)");
  // Both counts are set by the paint and fix how many item lines and function keys it shows.
  EXPECT_EQ(e.shell.item_count, 3);
  EXPECT_EQ(e.shell.fkey_count, 2);
  // Left in light green on black, after the blue field.
  EXPECT_EQ(e.screen().fg(), 10);
  EXPECT_EQ(e.screen().bg(), 0);
  // The prompt text fills columns 8 to 27 and the blue field columns 32 to 41, so the cursor rests
  // just after the field.
  EXPECT_EQ(e.screen().cursor_row(), 25);
  EXPECT_EQ(e.screen().cursor_col(), 42);
}

// The level alone changes the prompt; no parent menu has to be opened first.
TEST_F(MenuScreenTest, PromptBelowTheTopMenu) {
  paint("A,One,1\r\n", 2);
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> One










 (Esc) to Back Up One Menu or                                   ==>
)",
                kMenuBackgrounds, R"(
























                              bbbbbbbbbb
)");
  // This prompt is two characters longer, yet its field starts one column earlier, in 31, and ends
  // in 40. The cursor follows it to column 41.
  EXPECT_EQ(e.screen().cursor_col(), 41);
}

// The left column holds items 1 to 10 on rows 14 to 23, so item n stands on row 13 + n. From the
// eleventh on it is row 3 + n in the right column: K, the eleventh, stands on row 14 beside A.
TEST_F(MenuScreenTest, ItemsPastTheTenthStartTheRightColumn) {
  paint(items_menu(11));
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> Item A                           K  ==> Item K
   B  ==> Item B
   C  ==> Item C
   D  ==> Item D
   E  ==> Item E
   F  ==> Item F
   G  ==> Item G
   H  ==> Item H
   I  ==> Item I
   J  ==> Item J

 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(
























                               bbbbbbbbbb
)");
}

// Twenty is the size of the item table. T lands on row 3 + 20 = 23, which leaves row 24 blank
// above the prompt.
TEST_F(MenuScreenTest, TwentyItemsFillBothColumns) {
  paint(items_menu(20));
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> Item A                           K  ==> Item K
   B  ==> Item B                           L  ==> Item L
   C  ==> Item C                           M  ==> Item M
   D  ==> Item D                           N  ==> Item N
   E  ==> Item E                           O  ==> Item O
   F  ==> Item F                           P  ==> Item P
   G  ==> Item G                           Q  ==> Item Q
   H  ==> Item H                           R  ==> Item R
   I  ==> Item I                           S  ==> Item S
   J  ==> Item J                           T  ==> Item T

 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(
























                               bbbbbbbbbb
)");
}

TEST_F(MenuScreenTest, CountsPresentItemsAndShowsTheFirstOnes) {
  // A label is present when it compares greater than a single blank. E's label equals one, and F's
  // starts with byte 1, which sorts below it.
  paint("A,One,1\r\nB,Two,2\r\nD,Four,4\r\nE, ,5\r\nF,\"\x01x\",6\r\n");
  // A, B and D count (a blank or unprintable label does not): the first
  // three lines are shown, C's empty, and D's is not.
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> One
   B  ==> Two
   C  ==>








 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(
























                               bbbbbbbbbb
)");
  // The count says how many lines to draw from A on, not which items are filled. A gap in the
  // letters therefore shows an empty line and pushes the last item off the screen.
  EXPECT_EQ(e.shell.item_count, 3);
}

// Function keys follow the same rule as items: two labels are present, so F1 and F2 are drawn, F2
// with no label, and F3 is left out although the file defines it.
TEST_F(MenuScreenTest, FunctionKeysShownAndEnabled) {
  paint("A,One,1\r\n1B,First,X\r\n3B,Third,Y\r\n");
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   First                              F2









   A  ==> One










 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(



  bbbb                                    bbbb




















                               bbbbbbbbbb
)");
  EXPECT_EQ(e.shell.fkey_count, 2);
  // The traps follow what is drawn, not what the file defines: F2 is live without an entry of its
  // own, and F3 stays off despite having one.
  EXPECT_EQ(e.con.keyboard().state(1), TrapState::enabled);
  EXPECT_EQ(e.con.keyboard().state(2), TrapState::enabled);
  for (int k = 3; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::disabled) << k;
}

// Keys stand two to a row, odd ones on the left and even ones on the right, on every second row
// from 4. F9 and F10 come out on row 12, still clear of the items, which start on row 14. F10 is
// one character wider, but its label keeps to the same column as the other even keys.
TEST_F(MenuScreenTest, TenFunctionKeys) {
  paint(kTenKeys);
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   F1                                 F2   F2

   F3   F3                                 F4   F4

   F5   F5                                 F6   F6

   F7   F7                                 F8   F8

   F9   F9                                 F10  Tenth












 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(



  bbbb                                    bbbb

  bbbb                                    bbbb

  bbbb                                    bbbb

  bbbb                                    bbbb

  bbbb                                    bbbb












                               bbbbbbbbbb
)");
  EXPECT_EQ(e.shell.fkey_count, 10);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::enabled) << k;
}

// Traps outlive the paint that enabled them. The second paint has to switch off F2 to F10, or a
// key no longer on the screen would still act.
TEST_F(MenuScreenTest, FewerKeysSwitchTheOthersOff) {
  paint(kTenKeys);
  // The screen has to drop the old entries too: rows 6 to 12 held keys after the first paint and
  // must now be blank.
  paint("1B,Only,X\r\n");
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   Only




















 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(



  bbbb




















                               bbbbbbbbbb
)");
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(e.con.keyboard().state(k), TrapState::disabled) << k;
}

TEST_F(MenuScreenTest, EvenKeysBlankTheCellsBeforeThem) {
  // Labels on the left start in column 9, so 32 characters reach column 40, close to the even
  // key's blue field, which starts in column 43.
  const std::string long_label(32, 'L');
  paint("1B," + long_label + ",X\r\n2B,Right,Y\r\n3B," + long_label + ",Z\r\n");
  // Row 4: F2 is shown, so F1's label loses columns 39 and 40, blanked in
  // black; row 6 has no right entry, so F3's label stays whole.
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL     F2   Right

   F3   LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL


















 (Esc) to DOS Command Level                                     ==>
)",
                kMenuColours, R"(
RRRRRRRR                                                              RRRRRRRRRR
                        gggggggggggggggggggggggggggggg

  bbbb  WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWkk  bbbb  WWWWW

  bbbb  WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW


















 RRRRR gggggggggggggggggggg    bbbbbbbbbb                       RRR
)");
}

TEST_F(MenuScreenTest, LongLabelOnTheLastRowScrolls) {
  std::string menu = items_menu(19);
  // Labels in the right column start in column 51, so 30 characters fill the row exactly to column
  // 80. The cursor then wraps to row 24 before the line break comes.
  menu += "T," + std::string(30, 't') + ",CMD\r\n";
  // The scroll takes the clock and date off the top and moves the items to rows 13 to 22. The
  // prompt still stands on row 25, which is not part of the scroll.
  paint(menu);
  // T's line ends on row 24 and the break there scrolls rows 1 to 24 up.
  expect_screen(e.screen(), R"(
                        Quennrivald Menu - Version 3.0











   A  ==> Item A                           K  ==> Item K
   B  ==> Item B                           L  ==> Item L
   C  ==> Item C                           M  ==> Item M
   D  ==> Item D                           N  ==> Item N
   E  ==> Item E                           O  ==> Item O
   F  ==> Item F                           P  ==> Item P
   G  ==> Item G                           Q  ==> Item Q
   H  ==> Item H                           R  ==> Item R
   I  ==> Item I                           S  ==> Item S
   J  ==> Item J                           T  ==> tttttttttttttttttttttttttttttt


 (Esc) to DOS Command Level                                     ==>
)");

  // One character less ends in column 79. The cursor stays on row 23, the break moves it to row
  // 24, and nothing scrolls.
  std::string shorter = items_menu(19) + "T," + std::string(29, 't') + ",CMD\r\n";
  // This paint starts from the scrolled screen, so it also shows that the header and the item rows
  // return to their places.
  paint(shorter);
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> Item A                           K  ==> Item K
   B  ==> Item B                           L  ==> Item L
   C  ==> Item C                           M  ==> Item M
   D  ==> Item D                           N  ==> Item N
   E  ==> Item E                           O  ==> Item O
   F  ==> Item F                           P  ==> Item P
   G  ==> Item G                           Q  ==> Item Q
   H  ==> Item H                           R  ==> Item R
   I  ==> Item I                           S  ==> Item S
   J  ==> Item J                           T  ==> ttttttttttttttttttttttttttttt

 (Esc) to DOS Command Level                                     ==>
)");
}

// Without a D1 line, columns 9 to 70 of row 1 stay blank and black. Row 2 is different: the second
// title has a default, so it is filled even when the file sets none.
TEST_F(MenuScreenTest, EmptyFirstTitleWritesNothing) {
  paint("A,One,1\r\n");
  expect_screen(e.screen(), R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> One










 (Esc) to DOS Command Level                                     ==>
)",
                kMenuBackgrounds, R"(
























                               bbbbbbbbbb
)");
}

// Twelve items; drawing L's line in either form changes only its colours.
constexpr std::string_view kTwelveItems = R"(
09:07:03                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> Item A                           K  ==> Item K
   B  ==> Item B                           L  ==> Item L
   C  ==> Item C
   D  ==> Item D
   E  ==> Item E
   F  ==> Item F
   G  ==> Item G
   H  ==> Item H
   I  ==> Item I
   J  ==> Item J

 (Esc) to DOS Command Level                                     ==>
)";

// The loop uses these two forms to move the highlight. They must write the same characters in the
// same cells, so both results are compared with one text grid.
TEST_F(MenuScreenTest, ItemLineForms) {
  paint(items_menu(12));
  // Items count from 1, so 12 is L, on row 3 + 12 = 15 of the right column. The highlight is an
  // unbroken bar over columns 43 to 56: three cells around the letter, five around the arrow and
  // six for the label.
  draw_item_line(e.shell, 12, true);
  expect_screen(e.screen(), kTwelveItems, kMenuColours, R"(
RRRRRRRR                                                              RRRRRRRRRR
                        gggggggggggggggggggggggggggggg











   W  ggg WWWWWW                           W  ggg WWWWWW
   W  ggg WWWWWW                          hhh*****llllll
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW

 RRRRR gggggggggggggggggggg    bbbbbbbbbb                       RRR
)");
  // The plain form must undo the whole bar, including the blank before the letter. That cell,
  // column 43, now carries the letter's colour, which is why L's row reads WW where K's row, drawn
  // by the paint, has a single W.
  draw_item_line(e.shell, 12, false);
  expect_screen(e.screen(), kTwelveItems, kMenuColours, R"(
RRRRRRRR                                                              RRRRRRRRRR
                        gggggggggggggggggggggggggggggg











   W  ggg WWWWWW                           W  ggg WWWWWW
   W  ggg WWWWWW                          WW  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW
   W  ggg WWWWWW

 RRRRR gggggggggggggggggggg    bbbbbbbbbb                       RRR
)");
}

TEST_F(MenuScreenTest, PaintDropsAPressRememberedWhileItsActionRan) {
  // F1's action is running (its trap suspended) and F1 is pressed again.
  Keyboard& keyboard = e.con.keyboard();
  // The order matters. The first press fires, and taking it suspends the trap; the second press
  // then finds the trap suspended and is remembered instead of firing.
  keyboard.enable(1);
  keyboard.feed(KeyEvent::scan(scan::kF1));
  ASSERT_EQ(keyboard.take_fired(), 1);
  keyboard.feed(KeyEvent::scan(scan::kF1));
  ASSERT_TRUE(keyboard.remembered(1));
  paint("A,One,1\r\n1B,Key,K\r\n");
  // The paint makes F1 live again. If the remembered press survived that, it would fire at once
  // and run the action of the newly painted menu, though the user pressed the key before seeing
  // it.
  EXPECT_FALSE(keyboard.remembered(1));
  EXPECT_FALSE(keyboard.has_fired());
  EXPECT_EQ(keyboard.state(1), TrapState::enabled);
  // A fired key surfaces as an FkeyPress thrown from a console call such as this one, so a quiet
  // call confirms that nothing is pending.
  EXPECT_NO_THROW(e.con.set_colour(7));
}

}  // namespace
}  // namespace ms::test
