// The job file (handoff/job_file): how a command becomes its lines, the
// bytes of a job, and their reading back: what runs, what quits, and what
// is refused as cut short.
#include "handoff/job_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ms {
namespace {

using namespace std::string_literals;
using Kind = JobText::Kind;

// Every plus splits, so a plus at either end or two together give empty lines, and blanks beside a
// plus stay. The exception goes by the text .BAT in capitals: X.BATCH+Y stays whole too, while
// x.bat+y is split.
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

// Each break is the offset of a plus that splits. A++B+ has them at 1, 2 and 4, which makes the
// four lines A, empty, B, empty; a command kept whole has no breaks, though it holds a plus.
TEST(JobLines, TheBreaksAreWhereTheLinesSplit) {
  EXPECT_EQ(job_line_breaks("WP"), std::vector<std::size_t>{});
  EXPECT_EQ(job_line_breaks("A++B+"), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(job_line_breaks("+A"), std::vector<std::size_t>{0});
  EXPECT_EQ(job_line_breaks("C:\\BIN\\BACKUP.BAT+CLS"), std::vector<std::size_t>{});
}

TEST(JobText, ReadsTheScriptTheQuitAndACutFile) {
  struct Case {
    std::string bytes;
    Kind kind;
    std::string script;
  };
  // The first end byte (1a) decides: at the very start it means quit, later it ends the job and
  // what follows is ignored, and without one the file is incomplete and gives no script. An
  // opening ECHO OFF is dropped only as a whole line, and CR and NUL bytes vanish. The literals
  // are split after \x1a because the next letter would be read as another hex digit, and the s
  // suffix keeps the bytes past the NUL.
  const Case cases[] = {
      {"ECHO OFF\r\ncd sub\r\npwd\r\n\x1a", Kind::job, "cd sub\npwd\n"},
      {"echo off\r\nA\r\n\x1a", Kind::job, "A\n"},  // any letter case
      {"ECHO OFFX\r\nA\r\n\x1a", Kind::job, "ECHO OFFX\nA\n"},
      {"A\r\nECHO OFF\r\n\x1a", Kind::job, "A\nECHO OFF\n"},  // only the first line
      {"ECHO OFF\r\na\0b\r\n\x1a"
       "after\r\n\x1a"s,
       Kind::job, "ab\n"},
      {"ECHO OFF\x1a", Kind::job, ""},
      {"\x1a", Kind::quit, ""},
      {"\x1a"
       "ECHO OFF\r\nA\r\n",
       Kind::quit, ""},
      {"ECHO OFF\r\nA\r\n", Kind::incomplete, ""},
      {"", Kind::incomplete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const JobText t = read_job_text(c.bytes);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.script, c.script);
  }
}

TEST(JobText, TheBytesOfAReportedJobAreWhatTheMenuWrites) {
  EXPECT_EQ(job_file_bytes({"cd \\WP", "WP"}), "ECHO OFF\r\ncd \\WP\r\nWP\r\n\x1a");
  // One empty line is still a line, with its own CR LF.
  EXPECT_EQ(job_file_bytes({""}), "ECHO OFF\r\n\r\n\x1a");
  using Event = EndReport::Event;
  EndReport report;
  // The lines stay set for every event below, so the quit case also shows that they are ignored
  // there. Events that hand over no job give no bytes at all, which differs from the lone end byte
  // of a quit.
  report.lines = {"A", "B"};
  const std::pair<Event, std::optional<std::string>> cases[] = {
      {Event::job, "ECHO OFF\r\nA\r\nB\r\n\x1a"},
      {Event::quit, "\x1a"},
      {Event::program, std::nullopt},
      {Event::failure, std::nullopt},
      {Event::brk, std::nullopt},
  };
  for (const auto& [event, bytes] : cases) {
    report.event = event;
    EXPECT_EQ(reported_job_file(report), bytes) << end_event_name(event);
  }
}

TEST(JobText, TheLinesOfAScriptAreTheJobLines) {
  // LF ends a line rather than parting two, so an empty script has no lines and a lone LF has one
  // empty line. A last piece without its LF still counts.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"cd sub\npwd\n", {"cd sub", "pwd"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (const auto& [script, lines] : cases) {
    JobText t;
    t.kind = Kind::job;
    t.script = script;
    EXPECT_EQ(t.lines(), lines) << testing::PrintToString(script);
  }
  // What the menu writes reads back as the lines it was given.
  const std::vector<std::string> lines = job_lines("CD \\WP+WP++x.bat");
  // The four lines are CD \WP, WP, an empty one and x.bat; the empty one must survive the trip,
  // and the added ECHO OFF must not come back as a fifth.
  EXPECT_EQ(read_job_text(job_file_bytes(lines)).lines(), lines);
}

}  // namespace
}  // namespace ms
