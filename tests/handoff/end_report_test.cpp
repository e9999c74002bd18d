// The end report menushell gives the loop (handoff/end_report): each event's
// line, and the way back from a line, for any bytes in its values.
#include "handoff/end_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ms {
namespace {

using Event = EndReport::Event;

EndReport report(Event event) {
  EndReport r;
  r.event = event;
  return r;
}

TEST(EndReport, EachEventHasItsLineAndReadsBack) {
  EndReport job = report(Event::job);
  job.menu = "SUB.MNU";
  job.choice = "F10";
  job.label = "Say \"hi\"\x01";
  job.lines = {"echo a", "", "echo \xb3 = \\"};
  EndReport quit = report(Event::quit);
  quit.menu = "MAIN.MNU";
  EndReport program = report(Event::program);
  program.menu = "MAIN.MNU";
  program.choice = "F3";
  program.program = "ROLVEK.EXE";
  EndReport failure = report(Event::failure);
  failure.message = "File not found";
  EndReport refused = report(Event::refused);
  refused.message = "the terminal type 'dumb' cannot move the cursor";
  struct Case {
    EndReport report;
    std::string line;
  };
  const Case cases[] = {
      {report(Event::started), "event=started"},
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
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->event, c.report.event);
    EXPECT_EQ(back->menu, c.report.menu);
    EXPECT_EQ(back->choice, c.report.choice);
    EXPECT_EQ(back->label, c.report.label);
    EXPECT_EQ(back->lines, c.report.lines);
    EXPECT_EQ(back->program, c.report.program);
    EXPECT_EQ(back->message, c.report.message);
  }
  EXPECT_EQ(report(Event::none).line(), "");
}

TEST(EndReport, LinesOfAnotherFormAreNotReports) {
  for (const char* line : {"", "started", "event=", "event=nothing", "menu=MAIN.MNU",
                           "event=job lines=\"open", "event=quit menu=\"\\q\""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(EndReport::parse(line).has_value());
  }
}

}  // namespace
}  // namespace ms
