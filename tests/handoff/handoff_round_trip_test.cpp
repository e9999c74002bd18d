// The hand-off from end to end without a terminal: what the menu writes for
// a chosen job and for the quit (its job file through the file slots, its
// notes on the loop's pipe) is what the loop reads back and accepts.
#include <sys/wait.h>
#include <unistd.h>

#include "engine.hpp"
#include "handoff/job_file.hpp"
#include "hosts/start.hpp"
#include "job_check.hpp"

namespace ms::test {
namespace {

// The start note and the end report of a run that ended with `report`, as
// the menu writes them on the loop's pipe.
std::string notes_of(const EndReport& report) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  tell_loop_started(pipe_fds[1], true);
  tell_loop_end(pipe_fds[1], report.line());
  std::string notes;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
    notes.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  return notes;
}

TEST(HandoffRoundTrip, TheLoopRunsWhatTheMenuHandedOver) {
  struct Case {
    const char* what;
    std::string menu;
    std::vector<KeyEvent> keys;  // after the one that ends the idle screen
    JobText::Kind kind;
    std::vector<std::string> lines;  // what runs
  };
  const Case cases[] = {
      {"a job of several lines",
       "A,Word processing,CD \\WP+WP+CD \\+\r\n",
       {KeyEvent::ch(key::kEnter)},
       JobText::Kind::job,
       {"CD \\WP", "WP", "CD \\", ""}},
      {"a function key's job",
       "1B,Directory,DIR /P+CLS\r\nA,Item,CMD\r\n",
       {KeyEvent::scan(scan::f(1))},
       JobText::Kind::job,
       {"DIR /P", "CLS"}},
      {"a batch file, run whole",
       "A,Backup,BACKUP.BAT A:+B:\r\n",
       {KeyEvent::ch(key::kEnter)},
       JobText::Kind::job,
       {"BACKUP.BAT A:+B:"}},
      {"the quit", "A,Item,CMD\r\n", {KeyEvent::ch(key::kEsc)}, JobText::Kind::quit, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.write_file("MAIN.MNU", c.menu);
    s.host.ch(' ');
    // Each key once the menu is up and its function keys are live.
    for (const KeyEvent& k : c.keys) s.host.key(k, 20);
    ASSERT_EQ(s.run().kind, Outcome::ended);
    const std::string bytes = s.read_file(kJobFileName);

    loop::MenuRun run;  // the menu exited with status 0
    loop::read_notes(notes_of(s.console().end_report()), run);
    EXPECT_FALSE(loop::version_refusal(run).has_value());
    ASSERT_TRUE(run.report.has_value());
    EXPECT_FALSE(run.garbled);
    for (const bool job_dir : {false, true}) {
      const std::optional<loop::Refusal> refusal = loop::job_refusal(run, bytes, job_dir);
      EXPECT_FALSE(refusal.has_value()) << refusal->said;
    }
    const JobText job = read_job_text(bytes);
    EXPECT_EQ(job.kind, c.kind);
    EXPECT_EQ(job.lines(), c.lines);
    if (c.kind == JobText::Kind::job) {
      EXPECT_EQ(run.report->lines, c.lines);
    }
  }
}

}  // namespace
}  // namespace ms::test
