// The batch loop (tools/loop): once around the real program in a
// pseudo-terminal, and its handling of job files with a stand-in program
// that leaves prepared files behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handoff/end_report.hpp"
#include "loop_harness.hpp"
#include "loop_screen.hpp"

namespace {

using namespace ms::test::loop;
using namespace std::string_literals;

TEST(LoopTerminal, RunsTheChosenJobOnceAndLeavesOnEscAtTheTopMenu) {
  TempDir dir;
  dir.write("MAIN.MNU",
            "A,Append a line,echo ran>>RUNS.TXT\r\n"
            "B,Another job,echo other>>OTHER.TXT\r\n");
  PtyLoop loop(dir.path());

  ASSERT_TRUE(loop.wait_ready()) << "no idle screen; output so far:\n" << loop.output();
  loop.send(" ");  // ends the idle screen
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r");  // item A is highlighted: run it

  ASSERT_TRUE(loop.wait_for([&] { return dir.read("RUNS.TXT").has_value(); }))
      << "the job did not run; output:\n"
      << loop.output();
  // The menu starts again behind its idle screen.
  ASSERT_TRUE(loop.wait_ready()) << "the menu did not come back";
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1b");  // Esc at the top menu leaves the loop

  std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the loop did not end; output:\n" << loop.output();
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(dir.read("RUNS.TXT").value_or(""), "ran\n");
  EXPECT_FALSE(dir.read("OTHER.TXT").has_value());
}

// A job the disk refuses (here: longer than the file size limit) leaves no
// job file and the "Disk full" report; the loop says that there is no job,
// waits for Enter and starts the menu again, where a job that fits runs.
TEST(LoopTerminal, AJobFileTheDiskRefusesLeavesNoJobAndTheMenuComesBack) {
  TempDir dir;
  const std::string long_job = "echo " + std::string(200, 'x') + ">>LONG.TXT";
  dir.write("MAIN.MNU", "A,Long job," + long_job + "\r\nB,Short job,echo ran>>RUNS.TXT\r\n");
  PtyLoop loop(dir.path(), 64);

  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r");  // item A
  ASSERT_TRUE(loop.wait_for([&] {
    return loop.output().find("Press Enter to return to the menu.") != std::string::npos;
  })) << "the loop did not wait; output:\n"
      << loop.output();
  EXPECT_NE(loop.output().find("Disk full at address"), std::string::npos);
  EXPECT_NE(loop.output().find("no job to run (the menu ended with \"Disk full\")."),
            std::string::npos)
      << loop.output();
  EXPECT_FALSE(dir.read("LONG.TXT").has_value());
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "MAIN.MNU") << "left behind";

  loop.send("\r");  // back to the menu
  ASSERT_TRUE(loop.wait_ready()) << "the menu did not come back; output:\n" << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("b");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r");
  ASSERT_TRUE(loop.wait_for([&] { return dir.read("RUNS.TXT").has_value(); })) << loop.output();
  ASSERT_TRUE(loop.wait_ready());
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1b");
  std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value()) << loop.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(dir.read("RUNS.TXT").value_or(""), "ran\n");
}

TEST(LoopTerminal, AFailedMenuIsFollowedByTheErrorThatCausedIt) {
  TempDir dir;
  dir.write("MAIN.MNU",
            "A,Sales,SALES.MNU\r\n"
            "B,Hour,date +%H\r\n");  // a warning, which the loop does not show
  dir.write("MENU.HLP", "Keys\r\n");
  PtyLoop loop(dir.path());

  ASSERT_TRUE(loop.wait_ready()) << "no idle screen; output so far:\n" << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r");  // item A: its submenu does not exist

  const std::string error =
      "MAIN.MNU:1:9: error: item A opens the submenu SALES.MNU, which does not exist: choosing "
      "it ends menushell with \"File not found\"";
  ASSERT_TRUE(loop.wait_for([&] {
    return loop.output().find("Press Enter to return to the menu.") != std::string::npos;
  })) << loop.output();
  const std::string& out = loop.output();
  const size_t report = out.find("File not found at address");
  const size_t shown = out.find(error);
  ASSERT_NE(report, std::string::npos) << out;
  ASSERT_NE(shown, std::string::npos) << out;
  EXPECT_LT(report, shown);
  EXPECT_LT(shown, out.find("Press Enter to return to the menu."));
  EXPECT_EQ(out.find("warning:"), std::string::npos) << out;

  // Enter brings the menu back.
  loop.send("\r");
  EXPECT_TRUE(loop.wait_ready()) << "the menu did not come back";
}

// A menu killed without a word leaves the cursor where it stood: the loop's
// line and the checker's errors start at the left of the rows below.
TEST(LoopTerminal, AfterAKilledMenuTheLoopsLinesStartOnFreshRows) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Sales,SALES.MNU\r\n");
  dir.write("MENU.HLP", "Keys\r\n");
  PtyLoop loop(dir.path());
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  const pid_t menu = loop.foreground();
  ASSERT_GT(menu, 0);
  ASSERT_NE(menu, getpgid(loop.pid()));
  kill(-menu, SIGTERM);
  ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu.")) << loop.output();
  const std::string& out = loop.output();
  EXPECT_TRUE(on_a_fresh_line_below(out, "menushell-loop: no job to run"));
  EXPECT_TRUE(on_a_fresh_line_below(out, "MAIN.MNU:1:9: error: item A opens the submenu"));
  EXPECT_TRUE(on_a_fresh_line_below(out, "Press Enter to return to the menu."));
  loop.send("q\r");
  EXPECT_TRUE(loop.wait_exit().has_value());
}

// Ctrl-C in a typed entry ends menushell with "*Break*" and no job: the loop
// says so, shows the errors of the menus and waits for Enter.
TEST(LoopTerminal, BreakInAnEntryIsFollowedByTheMenusErrorsAndAWait) {
  TempDir dir;
  dir.write("MAIN.MNU",
            "A,Sales,SALES.MNU\r\n"
            "1S,Phones,PHONES.DIR\r\n");
  dir.write("MENU.HLP", "Keys\r\n");
  PtyLoop loop(dir.path());

  ASSERT_TRUE(loop.wait_ready()) << "no idle screen; output so far:\n" << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1bOP");  // F1: the search asks for its text
  ASSERT_TRUE(loop.wait_ready());
  loop.send("smi\x03");

  ASSERT_TRUE(loop.wait_for([&] {
    return loop.output().find("Press Enter to return to the menu.") != std::string::npos;
  })) << loop.output();
  const std::string& out = loop.output();
  const size_t brk = out.find("*Break*");
  const size_t no_job = out.find("no job to run (the menu ended with *Break*).");
  const size_t error = out.find("MAIN.MNU:1:9: error: item A opens the submenu SALES.MNU");
  ASSERT_NE(brk, std::string::npos) << out;
  ASSERT_NE(no_job, std::string::npos) << out;
  ASSERT_NE(error, std::string::npos) << out;
  EXPECT_LT(brk, no_job);
  EXPECT_LT(no_job, error);
  EXPECT_FALSE(dir.read("NEXTJOB.BAT").has_value());

  loop.send("\r");
  EXPECT_TRUE(loop.wait_ready()) << "the menu did not come back";
}

// Ctrl-S at the loop's prompt stops nothing: the keys after it are read, and
// Ctrl-C ends the loop as the prompt says. Flow control is the terminal's
// again afterwards.
TEST(LoopTerminal, CtrlSAtThePromptCannotFreezeIt) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Sales,SALES.MNU\r\n");
  PtyLoop loop(dir.path());
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\r");  // item A: its submenu does not exist
  ASSERT_TRUE(loop.wait_text("Press Enter to return to the menu.")) << loop.output();
  loop.pump(milliseconds(200));

  const std::size_t mark = loop.output().size();
  loop.send("\x13");
  loop.pump(milliseconds(100));
  loop.send("xy");
  ASSERT_TRUE(loop.wait_text("xy", mark, milliseconds(2000))) << "the echo was stopped";
  loop.send("\x03");
  const std::optional<int> status = loop.wait_exit(milliseconds(3000));
  ASSERT_TRUE(status.has_value()) << "Ctrl-C did not end the loop:\n" << loop.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // The terminal had flow control on when the loop started, and has again.
  EXPECT_TRUE(loop.modes().c_iflag & IXON);
}

// Starts the loop in `dir`, in a process group of its own, with `menushell`
// as the program it runs, `args` on its command line and /dev/null for its
// input and output.
pid_t start_loop(const TempDir& dir, const fs::path& menushell,
                 const std::vector<std::string>& args = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setenv("MENUSHELL", menushell.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(kLoop.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kLoop.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The loop around a stand-in for menushell that leaves, on its n-th start,
// the file TURNn as NEXTJOB.BAT (or nothing when there is no such file) and
// counts its starts in STARTS. Input comes from /dev/null, so the loop's
// "press Enter" read meets the end of its input.
struct StandInRun {
  std::optional<int> status;
  size_t starts = 0;
};

StandInRun run_with_stand_in(const TempDir& dir, const std::vector<std::string>& turns,
                             const std::vector<std::string>& args = {}) {
  for (size_t i = 0; i < turns.size(); ++i) dir.write("TURN" + std::to_string(i + 1), turns[i]);
  dir.write("STAND-IN",
            "#!/bin/sh\n"
            "echo start >> STARTS\n"
            "n=$(wc -l < STARTS | tr -d ' ')\n"
            "[ -f TURN$n ] && cp TURN$n NEXTJOB.BAT\n"
            "exit 0\n",
            true);
  pid_t pid = start_loop(dir, dir.path() / "STAND-IN", args);
  StandInRun run;
  run.status = wait_child(pid, kTimeout);
  run.starts = count_lines(dir.read("STARTS").value_or(""));
  return run;
}

const std::string kQuit = "\x1a";

TEST(LoopJobFile, RunsTheLinesAsOneScriptOnceAndEndsOnTheQuitFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  // A cd holds for the next line; quotes, a "$" and a NUL byte arrive intact
  // (the NUL dropped); what follows the end byte is not part of the job;
  // with --no-pause the job's failing status brings the menu back at once.
  std::string job =
      "ECHO OFF\r\n"
      "cd sub\r\n"
      "pwd -P > ../WHERE.TXT\r\n"
      "echo \"it's \\$HOME\" a\0b >> ../WHERE.TXT\r\n"
      "echo once >> ../COUNT.TXT\r\n"
      "false\r\n"
      "\x1a"
      "echo after-end-byte >> ../COUNT.TXT\r\n"s;
  StandInRun run = run_with_stand_in(dir, {job, kQuit}, {"--no-pause"});
  ASSERT_TRUE(run.status.has_value());
  EXPECT_TRUE(WIFEXITED(*run.status));
  EXPECT_EQ(WEXITSTATUS(*run.status), 0);
  EXPECT_EQ(run.starts, 2u);
  EXPECT_EQ(dir.read("COUNT.TXT").value_or(""), "once\n");
  std::string sub = fs::canonical(dir.path() / "sub").string();
  EXPECT_EQ(dir.read("WHERE.TXT").value_or(""), sub + "\nit's $HOME ab\n");
}

TEST(LoopJobFile, StopsAtTheEndOfInputInsteadOfSpinning) {
  struct Case {
    const char* what;
    std::vector<std::string> turns;
  };
  const std::vector<Case> cases = {
      // Another program ran in the menu's place, or it ended on an error.
      {"no job file", {}},
      // A file cut short before its end byte: half a job must not run.
      {"no end byte", {"ECHO OFF\r\necho ran >> RAN.TXT\r\n"}},
      {"empty file", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    StandInRun run = run_with_stand_in(dir, c.turns);
    ASSERT_TRUE(run.status.has_value()) << "the loop did not stop";
    EXPECT_TRUE(WIFEXITED(*run.status));
    EXPECT_NE(WEXITSTATUS(*run.status), 0);
    EXPECT_EQ(run.starts, 1u);
    EXPECT_FALSE(dir.read("RAN.TXT").has_value());
    EXPECT_FALSE(dir.read("NEXTJOB.BAT").has_value()) << "a job file was left to run again";
  }
}

TEST(LoopJobFile, RemovesAStaleJobFileOfAnySpellingBeforeTheMenuStarts) {
  TempDir dir;
  dir.write("nextjob.bat", "ECHO OFF\r\necho stale >> STALE.TXT\r\n\x1a");
  // The stand-in leaves nothing on its first start: nothing may run.
  StandInRun run = run_with_stand_in(dir, {});
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(run.starts, 1u);
  EXPECT_FALSE(dir.read("STALE.TXT").has_value());
  EXPECT_FALSE(dir.read("nextjob.bat").has_value());
}

TEST(LoopJobFile, EndsAtOnceWhenTheMenuCannotBeStarted) {
  TempDir dir;
  pid_t pid = start_loop(dir, dir.path() / "no-such-program");
  std::optional<int> status = wait_child(pid, kTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 127);
}

// Runs `loop` with `args` from `cwd` with the environment changes `env`
// ("NAME=value" sets, "NAME" removes), input from /dev/null and output
// into OUT.TXT of `out`. Returns the wait status.
struct LoopRun {
  std::optional<int> status;
  std::string output;
};

LoopRun run_loop(const fs::path& cwd, const std::string& loop, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const TempDir& out) {
  const fs::path out_file = out.path() / "OUT.TXT";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    for (const std::string& e : env) {
      const auto eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(loop.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(loop.c_str(), argv.data());
    _exit(127);
  }
  LoopRun run;
  run.status = wait_child(pid, kTimeout);
  run.output = out.read("OUT.TXT").value_or("");
  return run;
}

int exit_code(const LoopRun& r) {
  return r.status && WIFEXITED(*r.status) ? WEXITSTATUS(*r.status) : -1;
}

// A stand-in for menushell that notes where it ran and quits at once.
const std::string kQuittingMenu =
    "#!/bin/sh\n"
    "pwd -P >> STARTS\n"
    "printf '\\032' > NEXTJOB.BAT\n";

TEST(LoopCommandLine, HelpVersionAndRefusals) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,Item,CMD\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // the start of what it prints
  };
  const std::string usage = " (usage: menushell-loop [DIR] | --demo DIR; try --help)\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: menushell-loop [DIR] | --demo DIR\n"},
      {{"--version", "--bogus"}, 0, "menushell-loop " MENUSHELL_VERSION "\n"},
      {{"--bogus"}, 2, "menushell-loop: unknown option '--bogus'" + usage},
      {{"--demo=x"}, 2, "menushell-loop: option '--demo' takes no value" + usage},
      {{"-x", "--help"}, 2, "menushell-loop: unknown option '-x'" + usage},
      // A shell's command is login mode's to refuse: no command is run.
      {{"-c", "id"}, 1, "menushell-loop: this account runs menus only\n"},
      {{".", "."}, 2, "menushell-loop: unexpected argument '.'" + usage},
      {{"--demo"}, 2, "menushell-loop: option '--demo' needs a DIR" + usage},
      {{"nowhere"}, 2, "menushell-loop: nowhere: No such file or directory\n"},
      {{"--", "MAIN.MNU"}, 2, "menushell-loop: MAIN.MNU: Not a directory\n"},
      {{"bad\x1b]0;x\x07name"},
       2,
       "menushell-loop: bad\\033]0;x\\007name: No such file or directory\n"},
      {{std::string(5000, 'd')},
       2,
       "menushell-loop: " + std::string(200, 'd') + "...: File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front().substr(0, 20));
    TempDir out;
    const LoopRun r = run_loop(dir.path(), kLoop, c.args, {"MENUSHELL=/bin/false"}, out);
    EXPECT_EQ(exit_code(r), c.status);
    EXPECT_TRUE(r.output.starts_with(c.output)) << r.output;
    if (c.status != 0) {
      EXPECT_EQ(count_lines(r.output), 1u) << r.output;
    }
  }
}

TEST(LoopTerminal, AProgramThatRanInTheMenusPlaceMayEndWithAnyStatus) {
  // A type E program that ends with status 2, which a refusal of menushell
  // also gives: the loop goes on and brings the menu back after Enter.
  TempDir dir;
  dir.write("MAIN.MNU", "A,Item,echo a\r\n1E,Fails,FAIL\r\n");
  dir.write("FAIL.EXE", "#!/bin/sh\nexit 2\n", true);
  PtyLoop loop(dir.path());
  ASSERT_TRUE(loop.wait_ready());
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1bOP");  // F1
  ASSERT_TRUE(loop.wait_for([&] { return loop.output().find("Press Enter") != std::string::npos; }))
      << loop.output();
  EXPECT_NE(loop.output().find("no job to run"), std::string::npos);
  loop.send("\r");
  ASSERT_TRUE(loop.wait_ready()) << "the menu did not come back";
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready());
  loop.send("\x1b");
  std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(LoopJobFile, StopsWithTheStatusOfARefusal) {
  for (int refusal : {1, 2}) {
    TempDir dir;
    dir.write("MENU",
              "#!/bin/sh\necho start >> STARTS\necho 'menushell: no' >&2\nexit " +
                  std::to_string(refusal) + "\n",
              true);
    TempDir out;
    const LoopRun r = run_loop(dir.path(), kLoop, {}, {"MENUSHELL=./MENU"}, out);
    EXPECT_EQ(exit_code(r), refusal);
    EXPECT_EQ(r.output, "menushell: no\n");  // its message, nothing of the loop's
    EXPECT_EQ(dir.read("STARTS"), "start\n");
  }
  // The same status after the note that the menu has started is no refusal.
  TempDir dir;
  dir.write("MENU",
            "#!/bin/sh\necho start >> STARTS\necho '" + ms::start_note().line() +
                "' >&$MENUSHELL_STARTED_FD\nexit 2\n",
            true);
  TempDir out;
  const LoopRun r = run_loop(dir.path(), kLoop, {}, {"MENUSHELL=./MENU"}, out);
  EXPECT_EQ(exit_code(r), 1);  // no answer to "Press Enter" on /dev/null
  EXPECT_NE(r.output.find("no job to run"), std::string::npos) << r.output;
  EXPECT_EQ(dir.read("STARTS"), "start\n");
}

TEST(LoopCommandLine, RunsInDirAndFindsTheMenuBesideItselfOrOnPath) {
  TempDir top;
  fs::create_directories(top.path() / "bin");
  fs::create_directories(top.path() / "other");
  fs::create_directories(top.path() / "-menus");
  fs::copy_file(kLoop, top.path() / "bin/menushell-loop");
  top.write("other/menushell", kQuittingMenu, true);
  const std::string menus = fs::canonical(top.path() / "-menus").string();
  TempDir out;

  // Not beside the loop: the one on PATH. DIR named like an option, after "--".
  LoopRun r =
      run_loop(top.path(), "bin/menushell-loop", {"--", "-menus"},
               {"MENUSHELL", "PATH=" + (top.path() / "other").string() + ":/usr/bin:/bin"}, out);
  EXPECT_EQ(exit_code(r), 0) << r.output;
  EXPECT_EQ(top.read("-menus/STARTS"), menus + "\n");

  // Beside the loop: that one, even with another on PATH.
  top.write("bin/menushell", kQuittingMenu + "echo beside >> STARTS\n", true);
  r = run_loop(top.path() / "bin", "./menushell-loop", {"../-menus"},
               {"MENUSHELL", "PATH=" + (top.path() / "other").string() + ":/usr/bin:/bin"}, out);
  EXPECT_EQ(exit_code(r), 0) << r.output;
  EXPECT_EQ(top.read("-menus/STARTS"), menus + "\n" + menus + "\nbeside\n");
}

TEST(LoopCommandLine, DemoIsCopiedIntoAWritableFolderWithoutTouchingWhatIsThere) {
  TempDir top;
  top.write("MENU", kQuittingMenu, true);
  fs::create_directories(top.path() / "mine");
  top.write("mine/MAIN.MNU", "A,My own,CMD\r\n");
  TempDir out;
  for (const char* target : {"new/demo", "mine"}) {
    SCOPED_TRACE(target);
    const LoopRun r = run_loop(top.path(), kLoop, {target, "--demo"},
                               {"MENUSHELL=" + (top.path() / "MENU").string()}, out);
    EXPECT_EQ(exit_code(r), 0) << r.output;
    const fs::path d = top.path() / target;
    EXPECT_TRUE(top.read(std::string(target) + "/STARTS").has_value()) << "ran in the copy";
    for (const auto& e :
         fs::directory_iterator(std::string(MENUSHELL_SOURCE_DIR) + "/examples/demo")) {
      const std::string name = e.path().filename();
      if (name.starts_with(".")) continue;
      ASSERT_TRUE(fs::exists(d / name)) << name;
      const fs::perms p = fs::status(d / name).permissions();
      EXPECT_NE(p & fs::perms::owner_write, fs::perms::none) << name;
      if (name.ends_with(".EXE")) {
        EXPECT_NE(p & fs::perms::owner_exec, fs::perms::none) << name;
      }
    }
  }
  EXPECT_EQ(top.read("mine/MAIN.MNU"), "A,My own,CMD\r\n");

  // An installed loop whose demo was left out (some systems drop
  // share/doc): one line naming where it looked, and nothing made.
  fs::create_directories(top.path() / "bin");
  fs::copy_file(PROJECT_BINARY_DIR "/install/menushell-loop", top.path() / "bin/menushell-loop");
  const LoopRun r = run_loop(top.path(), "bin/menushell-loop", {"--demo", "none"},
                             {"MENUSHELL=" + (top.path() / "MENU").string()}, out);
  EXPECT_EQ(exit_code(r), 2);
  EXPECT_EQ(r.output, "menushell-loop: the demo menus are not installed: no " +
                          fs::canonical(top.path()).string() +
                          "/share/doc/menushell/examples/demo/MAIN.MNU\n");
  EXPECT_FALSE(fs::exists(top.path() / "none"));
  EXPECT_EQ(top.read("new/demo/PHONES.DIR"),
            TempDir::read_path(std::string(MENUSHELL_SOURCE_DIR) + "/examples/demo/PHONES.DIR"));
}

// The loop in `dir` around a stand-in for menushell that writes `note` on
// the loop's pipe and leaves `file` as NEXTJOB.BAT on its first start, then
// runs `end`; on its second start it quits.
LoopRun run_reporting_stand_in(const TempDir& dir, const std::string& note, const std::string& file,
                               const std::string& end) {
  dir.write("TURN1", file);
  dir.write("NOTE1", note);
  dir.write("TURN2", kQuit);
  dir.write("STAND-IN",
            "#!/bin/sh\n"
            "echo start >> STARTS\n"
            "n=$(wc -l < STARTS | tr -d ' ')\n"
            "[ -f NOTE$n ] && cat NOTE$n >&$MENUSHELL_STARTED_FD\n"
            "[ -f TURN$n ] && cp TURN$n NEXTJOB.BAT\n" +
                end + "\n",
            true);
  TempDir out;
  return run_loop(dir.path(), kLoop, {}, {"MENUSHELL=./STAND-IN"}, out);
}

// When the menu reports the job it handed over, the job file must hold
// exactly that, and the menu must end normally after it, or the job is not
// run: the file, or the report too, was written by someone else.
TEST(LoopJobFile, RunsAReportedJobOnlyWhenTheFileHoldsIt) {
  const std::string ran = "ECHO OFF\r\necho ran >> RAN.TXT\r\n\x1a";
  const std::string started = ms::start_note().line() + "\n";
  const std::string reported =
      started + "event=job menu=MAIN.MNU choice=A label=Run lines=\"echo ran >> RAN.TXT\"\n";
  struct Case {
    const char* what;
    std::string note, file;
    bool runs;
    std::string end = "exit 0";
  };
  const Case cases[] = {
      {"the same", reported, ran, true},
      {"another job", reported, "ECHO OFF\r\necho other >> RAN.TXT\r\n\x1a", false},
      {"more lines", reported, "ECHO OFF\r\necho ran >> RAN.TXT\r\nid\r\n\x1a", false},
      {"a quit reported", started + "event=quit menu=MAIN.MNU\n", ran, false},
      {"a failure reported", started + "event=failure message=\"Disk full\"\n", ran, false},
      {"no report", started, ran, true},
      {"a report cut short", started + "event=job menu=MAIN.MNU lines=\"echo ran", ran, false},
      {"two reports", reported + "event=quit menu=MAIN.MNU\n", ran, false},
      {"killed after the report", reported, ran, false, "kill -KILL $$"},
      {"a failing status after the report", reported, ran, false, "exit 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const LoopRun r = run_reporting_stand_in(dir, c.note, c.file, c.end);
    EXPECT_EQ(dir.read("RAN.TXT").has_value(), c.runs) << r.output;
    // A refused job is followed by the prompt, which meets the end of input.
    EXPECT_EQ(exit_code(r), c.runs ? 0 : 1) << r.output;
    if (!c.runs) {
      EXPECT_TRUE(
          r.output.find("the job file does not hold what the menu chose") != std::string::npos ||
          r.output.find("the menu's report of its end cannot be read") != std::string::npos ||
          r.output.find("the menu did not end normally") != std::string::npos)
          << r.output;
    }
    EXPECT_FALSE(dir.read("NEXTJOB.BAT").has_value());
  }
}

// A menu of another build than the loop's (one of a later version, or one
// from before the start note had a version): the loop runs nothing of it,
// even a job that its report and file agree on, says so in one line and
// stops, since every start of that menu would say the same.
TEST(LoopJobFile, AMenuOfAnotherVersionIsRefusedInOneLine) {
  const std::string ours = std::to_string(ms::kEndReportVersion);
  const std::string later = std::to_string(ms::kEndReportVersion + 1);
  const std::string job =
      "event=job menu=MAIN.MNU choice=A label=Run lines=\"echo ran >> RAN.TXT\"\n";
  const struct {
    std::string note, theirs;
  } cases[] = {
      {"event=started version=" + later + "\n" + job, "end report " + later},
      {"event=started\n" + job, "end report without a version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    TempDir dir;
    const LoopRun r =
        run_reporting_stand_in(dir, c.note, "ECHO OFF\r\necho ran >> RAN.TXT\r\n\x1a", "exit 0");
    EXPECT_EQ(r.output, "menushell-loop: the menu program is of another version (" + c.theirs +
                            ", this loop reads " + ours + "); log in again.\n");
    EXPECT_EQ(exit_code(r), 1);
    EXPECT_FALSE(dir.read("RAN.TXT").has_value());
    EXPECT_EQ(dir.read("STARTS"), "start\n");
  }
}

// Whether the account `uid` may run each of `programs` (the build folder of
// a test run as root need not be open to others).
bool runnable_by(uid_t uid, gid_t gid, const std::vector<std::string>& programs) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    for (const std::string& p : programs)
      if (access(p.c_str(), X_OK) != 0) _exit(1);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An operator who may not write the menu folder: Esc on the top menu ends
// menushell with "Disk Write Protect", and the loop shows the checker's
// error on the folder before its prompt. Root, who may write anywhere, runs
// the loop as nobody.
TEST(LoopTerminal, AMenuFolderTheUserCannotWriteIsNamedAfterTheReport) {
  TempDir dir;
  dir.write("MAIN.MNU", "A,One,true\r\n");
  dir.write("MENU.HLP", "Keys\r\n");
  LoopOptions options;
  if (geteuid() == 0) {
    const uid_t nobody = 65534;
    if (!runnable_by(nobody, nobody, {kLoop, MENUSHELL_BINARY, MENUSHELL_CHECK_BINARY}))
      FAIL() << "nobody may not run the programs of this build";
    options.program = "/usr/bin/setpriv";
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", kLoop};
  }
  chmod(dir.path().c_str(), 0555);
  {
    PtyLoop loop(dir.path(), options);
    ASSERT_TRUE(loop.wait_ready()) << loop.output();
    loop.send(" ");
    ASSERT_TRUE(loop.wait_ready());
    loop.send("\x1b");
    ASSERT_TRUE(loop.wait_text("Press Enter")) << loop.output();
    const std::string& out = loop.output();
    const size_t report = out.find("Disk Write Protect at address");
    const size_t shown =
        out.find("NEXTJOB.BAT:1:1: error: menushell writes NEXTJOB.BAT in this folder, where ");
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_NE(shown, std::string::npos) << out;
    EXPECT_LT(report, shown);
    loop.send("q\r");
    const std::optional<int> status = loop.wait_exit();
    ASSERT_TRUE(status.has_value()) << loop.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  chmod(dir.path().c_str(), 0755);
}

}  // namespace
