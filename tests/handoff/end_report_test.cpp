// The end report menushell gives the loop (handoff/end_report): each event's
// line, and the way back from a line, for any bytes in its values.
#include "handoff/end_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ms {
namespace {

using Event = EndReport::Event;

// Fields left unset stay empty, so a test sets just the ones it wants to see in the line.
EndReport report(Event event) {
  EndReport r;
  r.event = event;
  return r;
}

// One table checks both directions: each report must give exactly its line, and parsing that line
// must give back the same fields, including those the event does not use, which stay empty.
TEST(EndReport, EachEventHasItsLineAndReadsBack) {
  EndReport job = report(Event::job);
  job.menu = "SUB.MNU";
  job.choice = "F10";
  // The blank, the quotes and the control byte put this value in quotes: each inner quote gets a
  // backslash, and byte 1 becomes the four characters \x01. F10 needs none of this and stays bare.
  job.label = "Say \"hi\"\x01";
  // The three lines travel as one value joined by \x0a, so the empty middle one shows as two in a
  // row and must come back as a line of its own. The byte b3 is spelled out and the backslash
  // doubled.
  job.lines = {"echo a", "", "echo \xb3 = \\"};
  EndReport quit = report(Event::quit);
  quit.menu = "MAIN.MNU";
  EndReport program = report(Event::program);
  program.menu = "MAIN.MNU";
  program.choice = "F3";
  program.program = "ROLVEK.EXE";
  EndReport failure = report(Event::failure);
  failure.message = "File not found";
  EndReport newer = report(Event::started);
  newer.version = "2";
  EndReport refused = report(Event::refused);
  refused.message = "the terminal type 'dumb' cannot move the cursor";
  struct Case {
    EndReport report;
    std::string line;
  };
  const Case cases[] = {
      {report(Event::started), "event=started"},
      {start_note(), "event=started version=1"},
      {newer, "event=started version=2"},
      {job,
       "event=job menu=SUB.MNU choice=F10 label=\"Say \\\"hi\\\"\\x01\" "
       "lines=\"echo a\\x0a\\x0aecho \\xb3 = \\\\\""},
      {quit, "event=quit menu=MAIN.MNU"},
      {program, "event=program menu=MAIN.MNU choice=F3 program=ROLVEK.EXE"},
      {failure, "event=failure message=\"File not found\""},
      {report(Event::brk), "event=break"},
      {refused, "event=refused message=\"the terminal type 'dumb' cannot move the cursor\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.report.line(), c.line);
    const std::optional<EndReport> back = EndReport::parse(c.line);
    // Stops here if the line was not read, since the checks below look inside the optional.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->event, c.report.event);
    EXPECT_EQ(back->menu, c.report.menu);
    EXPECT_EQ(back->choice, c.report.choice);
    EXPECT_EQ(back->label, c.report.label);
    EXPECT_EQ(back->lines, c.report.lines);
    EXPECT_EQ(back->program, c.report.program);
    EXPECT_EQ(back->message, c.report.message);
    EXPECT_EQ(back->version, c.report.version);
  }
  // Kept out of the table because it has no way back: an empty line does not parse.
  EXPECT_EQ(report(Event::none).line(), "");
}

// A start note of a later version may carry fields this build does not
// know: its version is still read. Only the start note has one.
TEST(EndReport, TheVersionIsReadFromTheStartNoteAlone) {
  const std::optional<EndReport> later = EndReport::parse("event=started version=7 form=new");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->version, "7");
  // The stray version does not spoil the report, it is just not kept.
  const std::optional<EndReport> quit = EndReport::parse("event=quit menu=MAIN.MNU version=1");
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->version, "");
  // The writing side keeps the same rule: a version set on a quit is left out of its line.
  EndReport quit_with_version = report(Event::quit);
  quit_with_version.menu = "MAIN.MNU";
  quit_with_version.version = "1";
  EXPECT_EQ(quit_with_version.line(), "event=quit menu=MAIN.MNU");
}

TEST(EndReport, LinesOfAnotherFormAreNotReports) {
  // In turn: nothing at all, a word without a key, an empty event, an unknown event, no event, a
  // quote left open, and an escape that does not exist.
  for (const char* line : {"", "started", "event=", "event=nothing", "menu=MAIN.MNU",
                           "event=job lines=\"open", "event=quit menu=\"\\q\""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(EndReport::parse(line).has_value());
  }
}

}  // namespace
}  // namespace ms
