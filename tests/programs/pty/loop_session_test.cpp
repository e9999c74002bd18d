// The batch loop as a user at the terminal meets it: keys that end a job
// and never the loop, what a job leaves running, a hang-up, a menu that
// dies without giving the terminal back, the prompt after a job, and menus
// that cannot be shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handoff/end_report.hpp"
#include "loop_harness.hpp"

namespace {

using namespace ms::test::loop;

// Whether `pid` is a living process (a zombie counts as gone: it runs
// nothing and its parent reaps it).
bool alive(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) != "Z";
}

// Waits until none of `pids` is alive; false when one still is at `limit`.
bool all_gone(const std::vector<pid_t>& pids, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    bool any = false;
    for (pid_t p : pids) any = any || alive(p);
    if (!any) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::vector<pid_t> pids_in(const std::optional<std::string>& text) {
  std::vector<pid_t> out;
  std::istringstream in(text.value_or(""));
  long pid;
  while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  return out;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  long child;
  while (in >> child) out.push_back(static_cast<pid_t>(child));
  return out;
}

// Brings the menu up from its idle screen and starts the highlighted item.
void start_item_a(PtyLoop& loop) {
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send("\r");
}

// From the prompt back to the menu, and Esc at the top menu: the loop ends
// with status 0.
void leave_through_the_menu(PtyLoop& loop) {
  loop.send("\r");
  ASSERT_TRUE(loop.wait_ready()) << "the menu did not come back:\n" << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1b");
  const std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the loop did not end:\n" << loop.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A job that leaves three processes behind in the ways a job can detach
// one (a new session, nohup, a double fork), notes their pids in KIDS,
// and then waits in `tail` for the key under test.
std::string detaching_job(const std::string& tail) {
  return "setsid sleep 300 & echo $! >> KIDS.TXT+"
         "nohup sleep 300 >/dev/null 2>&1 & echo $! >> KIDS.TXT+"
         "sh -c 'sleep 300 & echo $! >> KIDS.TXT' &+"
         "echo $$ >> KIDS.TXT+" +
         tail;
}

TEST(LoopKeys, KeysDuringAJobEndOnlyTheJobAndLeaveNothingRunning) {
  struct Case {
    const char* what;
    std::string tail;     // the job's last line, which waits
    std::string keys;     // sent once it waits
    std::string message;  // what the loop then says
  };
  const Case cases[] = {
      {"Ctrl-C in sleep", "echo waiting; sleep 300", "\x03", "The job ended by SIGINT."},
      {"Ctrl-\\ in sleep", "echo waiting; sleep 300", "\x1c", "The job ended by SIGQUIT."},
      {"Ctrl-C at read", "echo waiting; read x", "\x03", "The job ended by SIGINT."},
      {"Ctrl-\\ at read", "echo waiting; read x", "\x1c", "The job ended by SIGQUIT."},
      // Ctrl-Z stops nothing: the job reads on and ends with what it read.
      {"Ctrl-Z at read", "echo waiting; read x; exit 7", "\x1ayes\r",
       "The job ended with status 7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, tmp;
    dir.write("MAIN.MNU", "A,Job," + detaching_job(c.tail) + "\r\n");
    PtyLoop loop(dir.path(), LoopOptions{{}, {"TMPDIR=" + tmp.path().string()}});
    start_item_a(loop);
    ASSERT_TRUE(loop.wait_text("waiting\r\n")) << loop.output();
    ASSERT_TRUE(loop.wait_for([&] { return pids_in(dir.read("KIDS.TXT")).size() == 4; }));
    std::this_thread::sleep_for(milliseconds(100));
    const size_t mark = loop.output().size();
    loop.send(c.keys);
    ASSERT_TRUE(loop.wait_text(c.message, mark)) << loop.output().substr(mark);
    ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu.", mark));
    EXPECT_TRUE(all_gone(pids_in(dir.read("KIDS.TXT")), milliseconds(2500)))
        << "a process of the job was left running";
    EXPECT_EQ(children_of(loop.pid()), std::vector<pid_t>{}) << "a stopped or left-over child";
    leave_through_the_menu(loop);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "a file was left in TMPDIR";
  }
}

TEST(LoopKeys, ThePromptLeavesOnlyOnCtrlCCtrlDOrQ) {
  struct Case {
    std::string keys;
    bool leaves;
  };
  const Case cases[] = {
      {"\x03", true},     {"\x04", true},        {"q\r", true},
      {"Q\r", true},      {"\x1c\x1a\r", false},  // Ctrl-\ and Ctrl-Z do nothing; Enter: the menu
      {"x\x7f\r", false},                         // a letter taken back
      {"no\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    TempDir dir;
    dir.write("MAIN.MNU", "A,Fails,exit 3\r\n");
    PtyLoop loop(dir.path());
    start_item_a(loop);
    ASSERT_TRUE(loop.wait_text("The job ended with status 3.\r\n")) << loop.output();
    ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu."));
    std::this_thread::sleep_for(milliseconds(100));
    loop.send(c.keys);
    if (c.leaves) {
      const std::optional<int> status = loop.wait_exit();
      ASSERT_TRUE(status.has_value()) << loop.output();
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    } else {
      ASSERT_TRUE(loop.wait_ready()) << "the menu did not come back:\n" << loop.output();
      EXPECT_NE(loop.pid(), 0);
      EXPECT_FALSE(loop.wait_exit(milliseconds(100)).has_value());
    }
    EXPECT_EQ(loop.output().find("$ "), std::string::npos) << "a shell prompt";
  }
}

TEST(LoopKeys, NoPauseBringsTheMenuBackAfterAFailingJob) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Fails,echo ran >> RUNS.TXT+exit 3\r\n");
  PtyLoop loop(dir.path(), LoopOptions{{"--no-pause"}, {}});
  start_item_a(loop);
  ASSERT_TRUE(loop.wait_for([&] { return dir.read("RUNS.TXT").has_value(); }));
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  EXPECT_EQ(loop.output().find("The job ended"), std::string::npos);
  EXPECT_EQ(loop.output().find("Press Enter"), std::string::npos);
}

// Keys typed while a job runs were meant for the job: the next menu never
// sees them. Ctrl-\ typed as the menu hands over the job ends the job at
// most, never the loop.
TEST(LoopKeys, TypeAheadDuringAJobNeverReachesTheMenu) {
  TempDir dir;
  dir.write("MAIN.MNU",
            "A,Wait,echo a >> A.TXT+sleep 1\r\n"
            "B,Other,echo b >> B.TXT\r\n");
  PtyLoop loop(dir.path());
  start_item_a(loop);
  ASSERT_TRUE(loop.wait_for([&] { return dir.read("A.TXT").has_value(); }));
  loop.send(" b\r");  // would end the idle screen and choose B
  ASSERT_TRUE(loop.wait_for([&] { return !loop.raw(); }, milliseconds(2000)) || true);
  ASSERT_TRUE(loop.wait_ready(milliseconds(1500))) << loop.output();
  EXPECT_FALSE(dir.read("B.TXT").has_value()) << "type-ahead chose an item";
  EXPECT_EQ(dir.read("A.TXT"), "a\n");

  // Enter and Ctrl-\ at once: the loop lives on whoever reads the Ctrl-\.
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r\x1c");
  ASSERT_TRUE(loop.wait_for([&] { return dir.read("A.TXT") == "a\na\n"; })) << loop.output();
  ASSERT_TRUE(loop.wait_for([&] {
    return loop.raw() || loop.output().find("Press Enter") != std::string::npos;
  })) << loop.output();
  if (!loop.raw()) loop.send("\r");
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  EXPECT_FALSE(loop.wait_exit(milliseconds(100)).has_value());
}

// Whether `pid` ignores SIGINT (the SigIgn mask of /proc/PID/status).
bool ignores_interrupt(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("SigIgn:")) return (std::stoull(line.substr(7), nullptr, 16) >> 1) & 1;
  return false;
}

TEST(LoopKeys, CtrlCAtTheStartNeverEndsTheLoop) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Job,echo a\r\n");
  PtyLoop loop(dir.path());
  // Keys from the first moment the loop is running its own code on, before
  // the menu has the terminal. (Before that the test's own child has the
  // terminal, and a key ends it.)
  ASSERT_TRUE(loop.wait_for([&] { return ignores_interrupt(loop.pid()); }, milliseconds(2000)));
  for (int i = 0; i < 20; ++i) {
    loop.send("\x03");
    loop.send("\x1c");
    loop.pump(milliseconds(5));
  }
  // The menu, once it reads keys, takes Ctrl-C for its quit: the loop then
  // ends as after Esc, with status 0, and never by a signal.
  std::optional<int> status;
  ASSERT_TRUE(loop.wait_for([&] {
    return loop.raw() || loop.output().find("Press Enter") != std::string::npos ||
           (status = loop.wait_exit(milliseconds(1))).has_value();
  })) << loop.output();
  if (!status) status = loop.wait_exit(milliseconds(300));
  if (status) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

TEST(LoopHangUp, AHangUpDuringAJobLeavesNothingRunning) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Job,trap '' HUP+" + detaching_job("echo waiting; sleep 300") + "\r\n");
  PtyLoop loop(dir.path());
  start_item_a(loop);
  ASSERT_TRUE(loop.wait_text("waiting\r\n")) << loop.output();
  ASSERT_TRUE(loop.wait_for([&] { return pids_in(dir.read("KIDS.TXT")).size() == 4; }));
  std::vector<pid_t> pids = pids_in(dir.read("KIDS.TXT"));
  pids.push_back(loop.pid());
  const auto hung_up = Clock::now();
  loop.hang_up();
  EXPECT_TRUE(all_gone(pids, milliseconds(2000))) << "something of the session was left";
  const std::optional<int> status = loop.wait_exit(milliseconds(500));
  ASSERT_TRUE(status.has_value());
  EXPECT_LT(Clock::now() - hung_up, milliseconds(2500));
  EXPECT_FALSE(dir.read("NEXTJOB.BAT").has_value());
}

// At the prompt the loop reads the terminal itself: its end of input is a
// hang-up too, and the loop ends at once.
TEST(LoopHangUp, AHangUpAtThePromptEndsTheLoop) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Fails,exit 3\r\n");
  PtyLoop loop(dir.path());
  start_item_a(loop);
  ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu.")) << loop.output();
  const pid_t pid = loop.pid();
  loop.hang_up();
  EXPECT_TRUE(all_gone({pid}, milliseconds(2000)));
  const std::optional<int> status = loop.wait_exit(milliseconds(500));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 129) << *status;
}

// A menu killed where it cannot give the terminal back (SIGKILL, the OOM
// killer) leaves it in key mode with the cursor hidden: the loop restores
// both before it says anything.
TEST(LoopHangUp, AKilledMenuLeavesTheTerminalRestored) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Job,echo a\r\n");
  PtyLoop loop(dir.path());
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  const std::vector<pid_t> menu = children_of(loop.pid());
  ASSERT_EQ(menu.size(), 1u);
  const size_t mark = loop.output().size();
  kill(menu.front(), SIGKILL);
  ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu.", mark)) << loop.output();
  const std::string after = loop.output().substr(mark);
  const size_t shown = after.find("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos) << "the cursor was not shown";
  EXPECT_LT(shown, after.find("menushell-loop:"));
  // Line mode's output: every line break the loop writes arrives as CR LF.
  EXPECT_NE(after.find("the menu failed).\r\n"), std::string::npos)
      << "the terminal was left in key mode";
  leave_through_the_menu(loop);
}

// A program in the menu's place may end with any status, those that mean
// "cannot be started" to a shell included.
TEST(LoopProgram, AProgramInTheMenusPlaceMayEndWithAnyStatus) {
  for (int code : {1, 2, 126, 127}) {
    SCOPED_TRACE(code);
    TempDir dir;
    dir.write("MAIN.MNU", "A,Item,echo a\r\n1E,Fails,FAIL\r\n");
    dir.write("FAIL.EXE", "#!/bin/sh\nexit " + std::to_string(code) + "\n", true);
    PtyLoop loop(dir.path());
    ASSERT_TRUE(loop.wait_ready());
    loop.send(" ");
    ASSERT_TRUE(loop.wait_ready());
    loop.send("\x1bOP");  // F1
    ASSERT_TRUE(loop.wait_text("Press Enter")) << loop.output();
    EXPECT_NE(loop.output().find("no job to run"), std::string::npos);
    leave_through_the_menu(loop);
  }
}

// Programs started in the menu's place are no failing ends: three of them
// within a minute leave the loop going.
TEST(LoopProgram, ProgramsInTheMenusPlaceNeverCountAsFailingEnds) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Item,echo a\r\n1E,Fails,FAIL\r\n");
  dir.write("FAIL.EXE", "#!/bin/sh\nexit 127\n", true);
  PtyLoop loop(dir.path());
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(loop.wait_ready()) << loop.output();
    loop.send(" ");
    ASSERT_TRUE(loop.wait_ready());
    loop.send("\x1bOP");  // F1
    ASSERT_TRUE(loop.wait_text("Press Enter", at)) << loop.output();
    at = loop.output().find("Press Enter", at) + 1;
    if (i < 2) loop.send("\r");
  }
  EXPECT_EQ(loop.output().find("the menus cannot be shown"), std::string::npos) << loop.output();
  leave_through_the_menu(loop);
}

// Menus that fail at once, again and again, never hold the user: after
// three such ends within a minute the loop shows why and stops.
TEST(LoopProgram, ThreeEndsWithoutAJobWithinAMinuteEndTheLoop) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Sales,SALES.MNU\r\n");
  dir.write("MENU.HLP", "Keys\r\n");
  dir.write("MENU",
            "#!/bin/sh\necho '" + ms::start_note().line() +
                "' >&$MENUSHELL_STARTED_FD\necho start >> STARTS\n",
            true);
  PtyLoop loop(dir.path(), LoopOptions{{}, {"MENUSHELL=./MENU"}});
  for (int i = 1; i <= 2; ++i) {
    size_t at = 0;
    for (int seen = 0; seen < i; ++seen) {
      ASSERT_TRUE(loop.wait_text("Press Enter", at)) << loop.output();
      at = loop.output().find("Press Enter", at) + 1;
    }
    loop.send("\r");
  }
  const std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value()) << loop.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(count_lines(dir.read("STARTS").value_or("")), 3u);
  const std::string& out = loop.output();
  const size_t error = out.rfind("MAIN.MNU:1:9: error:");
  ASSERT_NE(error, std::string::npos) << out;
  EXPECT_LT(error, out.find("menushell-loop: the menus cannot be shown; the loop stops."));
}

}  // namespace
