// Handing the chosen job to the loop outside: NEXTJOB.BAT, the wait
// screen, and the quit without a job.

#include "engine.hpp"
#include "expect_screen.hpp"

namespace ms::test {
namespace {

// The colours of the wait screen: the label in light grey, the notice in
// cyan, the job lines in blue, all on black.
const Legend kColours = {
    {' ', {kAnyFg, 0}},
    {'w', {7, 0}},
    {'c', {3, 0}},
    {'u', {1, 0}},
};

// 25 blank rows; as a colour map, blanks on black.
constexpr std::string_view kBlankScreen = R"(

























)";

class HandoffTest : public ::testing::Test {
 protected:
  std::string job_file() { return s.read_file("NEXTJOB.BAT"); }
  Scenario s;
  Engine e{s};
};

TEST_F(HandoffTest, WritesTheFileAndTheWaitScreen) {
  e.con.set_colour(14, 2);  // whatever the menu left
  write_job_file(e.shell, "Word processing", "CD \\WP+WP+CD \\");
  expect_screen(e.screen(), R"(
Word processing

*** PLEASE WAIT ***


CD \WP
WP
CD \

















)",
                kColours, R"(
wwwwwwwwwwwwwww

ccccccccccccccccccc


uuuuuu
uu
uuuu

















)");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nCD \\WP\r\nWP\r\nCD \\\r\n\x1a");
  EXPECT_FALSE(e.con.files().is_open(2));
  EXPECT_EQ(e.screen().cursor_row(), 9);
  EXPECT_EQ(e.screen().fg(), 7);
  EXPECT_EQ(e.screen().bg(), 0);
}

TEST_F(HandoffTest, ReplacesALongerEarlierFile) {
  s.write_file("NEXTJOB.BAT", "ECHO OFF\r\n" + std::string(500, 'x') + "\r\nMORE\r\n\x1a");
  write_job_file(e.shell, "Calc", "CALC");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nCALC\r\n\x1a");
}

TEST_F(HandoffTest, EveryPieceBecomesALine) {
  write_job_file(e.shell, "Many", "1+2+3+4+5+6+7+8+9+10+11+12");
  expect_screen(e.screen(), R"(
Many

*** PLEASE WAIT ***


1
2
3
4
5
6
7
8
9
10
11
12








)");
  std::string expected = "ECHO OFF\r\n";
  for (int i = 1; i <= 12; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(job_file(), expected + "\x1a");
}

TEST_F(HandoffTest, LongLabelWrapsAndPushesTheRestDown) {
  write_job_file(e.shell, std::string(85, 'L'), "RUN");
  expect_screen(e.screen(), R"(
LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL
LLLLL

*** PLEASE WAIT ***


RUN


















)");
}

TEST_F(HandoffTest, ClosesARecordFileInSlotTwoFirst) {
  const std::string records(2 * 176, 'r');
  s.write_file("PHONE.DAT", records);
  e.con.open_random(2, "PHONE.DAT", 176);
  write_job_file(e.shell, "Job", "RUN");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nRUN\r\n\x1a");
  EXPECT_EQ(s.read_file("PHONE.DAT"), records);
}

TEST_F(HandoffTest, FunctionKeyWaitsUntilTheFileIsWhole) {
  e.con.enable_key_trap(1);
  e.host.scan(scan::kF1);
  EXPECT_NO_THROW(write_job_file(e.shell, "Job", "A+B"));
  EXPECT_EQ(job_file(), "ECHO OFF\r\nA\r\nB\r\n\x1a");
  EXPECT_THROW(e.con.set_colour(7), FkeyPress);
}

TEST_F(HandoffTest, LaunchSelectedHandsTheItemOffAndEnds) {
  e.shell.items[3] = Item{"Sales", "sales.mnu"};
  e.shell.selected_index = 3;
  EXPECT_THROW(launch_selected(e.shell), ProgramEnd);
  expect_screen(e.screen(), R"(
Sales

*** PLEASE WAIT ***


sales.mnu



















)");
  // Whatever the command looks like, it goes out as the file gave it.
  EXPECT_EQ(job_file(), "ECHO OFF\r\nsales.mnu\r\n\x1a");
}

TEST_F(HandoffTest, QuitLeavesOnlyTheEndByte) {
  s.write_file("NEXTJOB.BAT", "ECHO OFF\r\nOLD\r\n\x1a");
  e.con.set_colour(15, 1);
  e.con.clear_screen();
  e.con.put_text("menu");
  EXPECT_THROW(quit_to_dos(e.shell), ProgramEnd);
  expect_screen(e.screen(), kBlankScreen, kColours, kBlankScreen);
  EXPECT_EQ(job_file(), "\x1a");
}

TEST(Handoff, WaitScreenOfAChosenItem) {
  Scenario s;
  write_basic_menus(s);
  s.host.ch(' ').ch(key::kEnter);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  expect_screen(s.screen(), R"(
Word Processor

*** PLEASE WAIT ***


CD \WP
WP


















)");
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nCD \\WP\r\nWP\r\n\x1a");
}

}  // namespace
}  // namespace ms::test
