// Handing the chosen job to the loop outside: the job lines, NEXTJOB.BAT,
// the wait screen, and the quit without a job.

#include "engine.hpp"

namespace ms::test {
namespace {

// Pieces keep their spaces, and an empty one still counts, so "A++B" gives three lines and ""
// gives one. A command holding ".BAT" in capitals stays whole: "X.BATCH+Y" is not split although
// the name runs on, while "x.bat+y" is, as the match minds case.
TEST(JobLines, SplitAtPlusUnlessABatchFile) {
  struct Case {
    std::string command;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"WP", {"WP"}},
      {"", {""}},
      {"A+B+C", {"A", "B", "C"}},
      {"+A", {"", "A"}},
      {"A+", {"A", ""}},
      {"A++B", {"A", "", "B"}},
      {"CD \\WP + WP", {"CD \\WP ", " WP"}},
      {"C:\\BIN\\BACKUP.BAT+CLS", {"C:\\BIN\\BACKUP.BAT+CLS"}},
      {"X.BATCH+Y", {"X.BATCH+Y"}},
      {"x.bat+y", {"x.bat", "y"}},
      {"1+2+3+4+5+6+7+8+9+10+11+12",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(job_lines(c.command), c.lines) << c.command;
}

class HandoffTest : public ::testing::Test {
 protected:
  std::string job_file() { return s.read_file("NEXTJOB.BAT"); }
  std::string at(int r, int c, int len) { return e.text_at(r, c, len); }
  Scenario s;
  // Built from s, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  Engine e{s};
};

TEST_F(HandoffTest, WritesTheFileAndTheWaitScreen) {
  e.con.set_colour(14, 2);  // whatever the menu left
  write_job_file(e.shell, "Word processing", "CD \\WP+WP+CD \\");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nCD \\WP\r\nWP\r\nCD \\\r\n\x1a");
  EXPECT_FALSE(e.con.files().is_open(2));
  EXPECT_EQ(at(1, 1, 16), "Word processing ");
  EXPECT_EQ(e.screen().cell(1, 1).fg, 7);
  EXPECT_EQ(e.screen().row_text(2), std::string(80, ' '));
  EXPECT_EQ(at(3, 1, 20), "*** PLEASE WAIT *** ");
  EXPECT_EQ(e.screen().cell(3, 1).fg, 3);
  EXPECT_EQ(e.screen().row_text(4), std::string(80, ' '));
  EXPECT_EQ(e.screen().row_text(5), std::string(80, ' '));
  // Each piece has a row of its own from row 6 on; the blank read after the text shows that
  // neither the plus nor the next piece follows it.
  EXPECT_EQ(at(6, 1, 7), "CD \\WP ");
  EXPECT_EQ(at(7, 1, 3), "WP ");
  EXPECT_EQ(at(8, 1, 5), "CD \\ ");
  EXPECT_EQ(e.screen().cell(8, 1).fg, 1);
  // The green background set at the start must not survive in a single cell, written or not.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(e.screen().cell(r, c).bg, 0);
  EXPECT_EQ(e.screen().cursor_row(), 9);
  EXPECT_EQ(e.screen().fg(), 7);
  EXPECT_EQ(e.screen().bg(), 0);
}

TEST_F(HandoffTest, ReplacesALongerEarlierFile) {
  // The old file is over 500 bytes long, so the exact comparison below fails if the shorter job
  // leaves any of its tail behind.
  s.write_file("NEXTJOB.BAT", "ECHO OFF\r\n" + std::string(500, 'x') + "\r\nMORE\r\n\x1a");
  write_job_file(e.shell, "Calc", "CALC");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nCALC\r\n\x1a");
}

TEST_F(HandoffTest, EveryPieceBecomesALine) {
  write_job_file(e.shell, "Many", "1+2+3+4+5+6+7+8+9+10+11+12");
  std::string expected = "ECHO OFF\r\n";
  for (int i = 1; i <= 12; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(job_file(), expected + "\x1a");
  // Piece n stands on row n + 5: piece 1 on row 6, piece 10 on row 15, piece 12 on row 17.
  EXPECT_EQ(at(6, 1, 2), "1 ");
  EXPECT_EQ(at(15, 1, 2), "10");
  EXPECT_EQ(at(17, 1, 2), "12");
}

TEST_F(HandoffTest, LongLabelWrapsAndPushesTheRestDown) {
  write_job_file(e.shell, std::string(85, 'L'), "RUN");
  // 85 letters fill the 80 columns of row 1 and leave five on row 2, which moves the wait message
  // from row 3 to 4 and the first job line from row 6 to 7.
  EXPECT_EQ(at(2, 1, 6), "LLLLL ");
  EXPECT_EQ(at(4, 1, 19), "*** PLEASE WAIT ***");
  EXPECT_EQ(at(7, 1, 3), "RUN");
}

TEST_F(HandoffTest, ClosesARecordFileInSlotTwoFirst) {
  const std::string records(2 * 176, 'r');
  s.write_file("PHONE.DAT", records);
  e.con.open_random(2, "PHONE.DAT", 176);
  write_job_file(e.shell, "Job", "RUN");
  EXPECT_EQ(job_file(), "ECHO OFF\r\nRUN\r\n\x1a");
  // Both 176-byte records must come back unchanged: no byte of the job may land in the file that
  // held the slot.
  EXPECT_EQ(s.read_file("PHONE.DAT"), records);
}

TEST_F(HandoffTest, FunctionKeyWaitsUntilTheFileIsWhole) {
  e.con.enable_key_trap(1);
  // The press is queued before the write starts. It must not cut the write short, yet it is not
  // lost: the next console call throws it.
  e.host.scan(scan::kF1);
  EXPECT_NO_THROW(write_job_file(e.shell, "Job", "A+B"));
  EXPECT_EQ(job_file(), "ECHO OFF\r\nA\r\nB\r\n\x1a");
  EXPECT_THROW(e.con.set_colour(7), FkeyPress);
}

TEST_F(HandoffTest, LaunchSelectedHandsTheItemOffAndEnds) {
  e.shell.items[3] = Item{"Sales", "sales.mnu"};
  e.shell.selected_index = 3;
  EXPECT_THROW(launch_selected(e.shell), ProgramEnd);
  // Whatever the command looks like, it goes out as the file gave it.
  EXPECT_EQ(job_file(), "ECHO OFF\r\nsales.mnu\r\n\x1a");
  EXPECT_EQ(at(1, 1, 5), "Sales");
}

TEST_F(HandoffTest, QuitLeavesOnlyTheEndByte) {
  // An earlier job is in place, so the test shows that quitting overwrites it rather than leaving
  // it to be run again.
  s.write_file("NEXTJOB.BAT", "ECHO OFF\r\nOLD\r\n\x1a");
  e.con.set_colour(15, 1);
  e.con.clear_screen();
  e.con.put_text("menu");
  EXPECT_THROW(quit_to_dos(e.shell), ProgramEnd);
  EXPECT_EQ(job_file(), "\x1a");
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(e.screen().row_text(r), std::string(80, ' ')) << r;
    EXPECT_EQ(e.screen().cell(r, 1).bg, 0) << r;
  }
}

TEST(Handoff, WaitScreenOfAChosenItem) {
  Scenario s;
  write_basic_menus(s);
  // The space leaves the idle screen of the start; Enter then takes the item highlighted first.
  s.host.ch(' ').ch(key::kEnter);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nCD \\WP\r\nWP\r\n\x1a");
  EXPECT_EQ(s.text_at(1, 1, 14), "Word Processor");
  EXPECT_EQ(s.text_at(6, 1, 6), "CD \\WP");
  EXPECT_EQ(s.text_at(7, 1, 2), "WP");
}

}  // namespace
}  // namespace ms::test
