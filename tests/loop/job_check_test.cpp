// The loop's decision on what a run of the menu left (tools/loop/job_check):
// every reason not to run a job file, each with its words for the operator
// and for the record, and the refusal of a menu of another version.
#include "job_check.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>

namespace ms::loop {
namespace {

using Event = EndReport::Event;

constexpr int kExitedWith0 = 0;
constexpr int kExitedWith3 = 3 << 8;
constexpr int kKilled = SIGKILL;

const std::string kJob = "ECHO OFF\r\necho a\r\n\x1a";
const std::string kQuit = "\x1a";

// A run that started and reported `event` (the job of kJob for a job).
MenuRun reporting(Event event, int status = kExitedWith0) {
  MenuRun run;
  run.status = status;
  run.started = true;
  run.version = std::to_string(kEndReportVersion);
  run.report = EndReport{};
  run.report->event = event;
  if (event == Event::job) run.report->lines = {"echo a"};
  return run;
}

MenuRun silent() {
  MenuRun run = reporting(Event::none);
  run.report.reset();
  return run;
}

MenuRun garbled() {
  MenuRun run = reporting(Event::job);
  run.garbled = true;
  return run;
}

TEST(JobRefusal, EachReasonWithItsLineAndItsRecord) {
  struct Case {
    const char* what;
    MenuRun run;
    std::string bytes;
    bool job_dir;
    std::optional<Refusal> refusal;
  };
  const Refusal incomplete{"the job file was incomplete and has not been run.",
                           "the job file was incomplete"};
  const Refusal abnormal{
      "the menu did not end normally after choosing the job; it has not been run.",
      "the menu did not end normally after its report"};
  const Refusal unreadable{"the menu's report of its end cannot be read; the job has not been run.",
                           "the menu's report of its end cannot be read"};
  const Refusal unreported{"the menu did not report a job; the job file has not been run.",
                           "the menu did not report the job file's job"};
  const Refusal other{"the job file does not hold what the menu chose; it has not been run.",
                      "the job file does not hold what the menu chose"};
  const Case cases[] = {
      {"no end mark", reporting(Event::job), "ECHO OFF\r\necho a\r\n", true, incomplete},
      {"an empty file", silent(), "", false, incomplete},
      {"killed after its report", reporting(Event::job, kKilled), kJob, true, abnormal},
      {"a failing status after its report", reporting(Event::job, kExitedWith3), kJob, true,
       abnormal},
      {"a report cut short", garbled(), kJob, false, unreadable},
      {"no report from a menu with a job folder", silent(), kJob, true, unreported},
      {"another job than reported", reporting(Event::job), "ECHO OFF\r\nid\r\n\x1a", false, other},
      {"a job after a quit", reporting(Event::quit), kJob, false, other},
      {"a job after a program", reporting(Event::program), kJob, false, other},
      {"a quit after a job", reporting(Event::job), kQuit, false, other},
      // What the loop runs.
      {"the reported job", reporting(Event::job), kJob, true, std::nullopt},
      {"the reported quit", reporting(Event::quit), kQuit, true, std::nullopt},
      {"a job without a job folder", silent(), kJob, false, std::nullopt},
      {"a failing status without a report",
       [] {
         MenuRun run = silent();
         run.status = kExitedWith3;
         return run;
       }(),
       kJob, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Refusal> got = job_refusal(c.run, c.bytes, c.job_dir);
    ASSERT_EQ(got.has_value(), c.refusal.has_value()) << (got ? got->said : "");
    if (!got) continue;
    EXPECT_EQ(got->said, c.refusal->said);
    EXPECT_EQ(got->recorded, c.refusal->recorded);
  }
}

// An upgrade while a session runs meets a loop and a menu of different
// builds, in either direction: the loop reads a start note of a later
// version, or one from before start notes had a version.
TEST(VersionRefusal, AStartNoteOfAnotherVersionOrOfNoneIsRefused) {
  const std::string ours = std::to_string(kEndReportVersion);
  const std::string later = std::to_string(kEndReportVersion + 1);
  const std::string job = "event=job menu=MAIN.MNU choice=A label=Run lines=\"echo a\"\n";
  struct Case {
    std::string notes;
    std::optional<std::string> theirs;  // as the refusal names it; none: no refusal
  };
  const Case cases[] = {
      {"event=started version=" + later + "\n" + job, "end report " + later},
      {"event=started\n" + job, "end report without a version"},
      {"event=started version=x\x01\n" + job, "end report without a version"},
      {"event=started version=\"x\\x01\"\n" + job, "end report x\\001"},  // shown safely
      {"up\n", "end report without a version"},
      {start_note().line() + "\n" + job, std::nullopt},
      {start_note().line() + " more=1\n", std::nullopt},
      // No start note: the menu refused, or never started.
      {"", std::nullopt},
      {"event=refused message=no\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.notes));
    MenuRun run;
    read_notes(c.notes, run);
    const std::optional<Refusal> got = version_refusal(run);
    ASSERT_EQ(got.has_value(), c.theirs.has_value());
    if (!got) continue;
    const std::string why =
        "the menu program is of another version (" + *c.theirs + ", this loop reads " + ours + ")";
    EXPECT_EQ(got->said, why + "; log in again.");
    EXPECT_EQ(got->recorded, why);
  }
}

}  // namespace
}  // namespace ms::loop
