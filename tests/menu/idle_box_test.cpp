// The idle screen: where its box stands, how long it rests, and the key
// that ends it.

#include "engine.hpp"
#include "menu/idle_screen.hpp"

namespace ms::test {
namespace {

// The top left corner of the blue box, or {0, 0} when none is shown.
std::pair<int, int> box_corner(const Screen& screen) {
  // The scan goes row by row and left to right, so the first blue cell it meets is the box's top
  // left one. Cells count from 1, which keeps {0, 0} free to mean no box.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (screen.cell(r, c).bg == 1) return {r, c};
  return {0, 0};
}

// Row and column come from one random sequence, so the row must be drawn first. The same three
// pairs return as box corners in JumpsAfterSixteenPollsAndPauses; an extra draw or a swapped order
// would move every later box.
TEST(PickPosition, FollowsTheFixedRandomSequence) {
  Scenario s;
  Engine e(s);
  const std::vector<std::pair<int, int>> expected = {{16, 17}, {18, 30}, {2, 44}};
  for (auto [row, col] : expected) {
    EXPECT_EQ(pick_position(e.shell, 19), row);
    EXPECT_EQ(pick_position(e.shell, 65), col);
  }
}

TEST(IdleScreen, FirstBoxAfterStart) {
  Scenario s;
  write_basic_menus(s);
  // One placement lasts 16 * (30 + 10000) = 160480 ticks, so the script ends before the box can
  // jump.
  s.host.set_grace_ticks(100000);  // within the first placement
  ASSERT_EQ(s.run().kind, Outcome::script_end);
  struct Line {
    int row;
    std::string text;
    int fg;
  };
  // The first corner is {16, 17}, so the five lines stand on rows 16 to 20 and columns 17 to 30.
  // Time and date are padded to the 14 columns: 3 + 8 + 3 and 2 + 10 + 2.
  const std::vector<Line> lines = {
      {16, "   09:07:03   ", 14},     {17, std::string(14, ' '), 15}, {18, "Press any Key!", 15},
      {19, std::string(14, ' '), 15}, {20, "  03-05-2024  ", 12},
  };
  for (const Line& l : lines) {
    EXPECT_EQ(s.text_at(l.row, 17, 14), l.text) << l.row;
    for (int c = 17; c <= 30; ++c) {
      EXPECT_EQ(s.cell(l.row, c).bg, 1) << l.row << "," << c;
      // A blank shows no foreground, so its colour is left unchecked.
      if (l.text[c - 17] != ' ') {
        EXPECT_EQ(s.cell(l.row, c).fg, l.fg) << l.row << "," << c;
      }
    }
  }
  // Black everywhere else.
  int blue = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      blue += s.cell(r, c).bg == 1;
      if (s.cell(r, c).bg != 1) {
        EXPECT_EQ(s.cell(r, c).code, ' ');
      }
    }
  // The loop above found all 70 cells of the box blue, so a total of 70 leaves no blue cell
  // outside it.
  EXPECT_EQ(blue, 5 * 14);
}

TEST(IdleScreen, JumpsAfterSixteenPollsAndPauses) {
  Scenario s;
  write_basic_menus(s);
  Engine e(s);
  std::vector<std::int64_t> passes;
  std::vector<std::pair<int, int>> corners;
  e.host.on_time = [&](std::int64_t ticks, const Screen& screen) {
    passes.push_back(ticks);
    const auto corner = box_corner(screen);
    // A corner is stored when it differs from the last one, which turns many polls into one entry
    // per placement.
    if (corners.empty() || corners.back() != corner) corners.push_back(corner);
  };
  // That is 3 * 160480 ticks for three whole placements and 100 more, by which time a fourth
  // corner may be recorded; the resize below drops it.
  e.host.set_grace_ticks(3 * 16 * (30 + 10000) + 100);
  ASSERT_EQ(e.run().kind, Outcome::script_end);
  const std::vector<std::pair<int, int>> expected = {{16, 17}, {18, 30}, {2, 44}};
  ASSERT_GE(corners.size(), 3u);
  corners.resize(3);
  EXPECT_EQ(corners, expected);
  ASSERT_GE(passes.size(), 3u * 32);
  // Each poll passes 30 ticks and then 10000, so 16 polls make 32 entries per placement.
  for (std::size_t i = 0; i < 3 * 32; ++i) EXPECT_EQ(passes[i], i % 2 ? 10000 : 30) << i;
}

// Passed on to the menu, these keys would show: b and Down would move the highlight off A, and
// Ctrl-C or Esc would end the run. F1 has no live trap before the first paint, so here it is a key
// like the others.
TEST(IdleScreen, TheKeyThatEndsItIsDropped) {
  for (KeyEvent k : {KeyEvent::ch('b'), KeyEvent::scan(scan::kDown), KeyEvent::ch(key::kCtrlC),
                     KeyEvent::ch(key::kEsc), KeyEvent::scan(scan::kF1)}) {
    Scenario s;
    write_basic_menus(s);
    s.host.key(k);
    s.host.set_grace_ticks(30);
    ASSERT_EQ(s.run().kind, Outcome::script_end) << int(k.code);  // Ctrl-C, Esc: no end here
    EXPECT_EQ(s.text_at(25, 70, 1), "A") << int(k.code);
    EXPECT_EQ(s.cell(14, 4).bg, 7) << int(k.code);  // A highlighted
    EXPECT_EQ(s.text_at(25, 2, 6), "(Esc) ");
  }
}

// B2 is not set and keeps its default. An odd remainder goes to the right: Bye leaves 11 blanks, 5
// before it and 6 after.
TEST(IdleScreen, ShowsTheMenuFilesBoxLines) {
  Scenario s;
  s.write_lines("MAIN.MNU", {"B1=Hi", "B3=Bye", "A,One,1"});
  s.host.set_grace_ticks(1000);
  ASSERT_EQ(s.run().kind, Outcome::script_end);
  EXPECT_EQ(s.text_at(17, 17, 14), "      Hi      ");
  EXPECT_EQ(s.text_at(18, 17, 14), "Press any Key!");
  EXPECT_EQ(s.text_at(19, 17, 14), "     Bye      ");
}

TEST(IdleScreen, XAndTheTimeOutComeBackToAFreshMenu) {
  Scenario s;
  write_basic_menus(s);
  // Start, C highlighted, X: the idle screen continues the random places.
  s.host.ch(' ').ch('c').ch('x');
  s.host.set_grace_ticks(1000);
  ASSERT_EQ(s.run().kind, Outcome::script_end);
  // The second corner is {18, 30}, and the middle line stands two rows below it, on row 20.
  EXPECT_EQ(s.text_at(20, 30, 14), "Press any Key!");  // the second place
  Scenario t;
  write_basic_menus(t);
  t.host.ch(' ').ch('c').ch('x').ch('q', 10);
  t.host.set_grace_ticks(20000);
  ASSERT_EQ(t.run().kind, Outcome::script_end);
  EXPECT_EQ(t.text_at(25, 70, 1), "A");
  EXPECT_EQ(t.host.bells(), 0);  // q ended the idle screen, not the menu
}

}  // namespace
}  // namespace ms::test
