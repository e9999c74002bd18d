// menushell with --job-dir, as the loop's login mode runs it: the job file
// and its temporary file in the job folder, nothing written in the menu
// folder, and one end report per run on the note descriptor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loop_harness.hpp"

namespace {

using namespace ms::test::loop;

// Everything on the read end of a pipe whose writers are gone.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JobDir, EachEndIsReportedAndOnlyTheJobFolderIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;        // after the idle screen, each when the menu waits
    std::string report;                   // the line after the start note
    std::optional<std::string> job_file;  // NEXTJOB.BAT in the job folder
    std::string message;                  // on the screen
  };
  const Case cases[] = {
      {"a job",
       {"\r"},
       "event=job menu=MAIN.MNU choice=A label=\"Two \\x01lines\" lines=\"echo a\\x0aecho "
       "\\\"b\\\"\"",
       "ECHO OFF\r\necho a\r\necho \"b\"\r\n\x1a",
       "*** PLEASE WAIT ***"},
      {"a function key's job in a submenu",
       {"b", "\r", "\x1bOP"},
       "event=job menu=SUB.MNU choice=F1 "
       "label=Sub lines=\"echo sub\"",
       "ECHO OFF\r\necho sub\r\n\x1a",
       "*** PLEASE WAIT ***"},
      {"the quit", {"\x1b"}, "event=quit menu=MAIN.MNU", "\x1a", ""},
      {"a program in the menu's place",
       {"\x1bOP"},
       "event=program menu=MAIN.MNU choice=F1 program=PROG.EXE",
       std::nullopt,
       "Program"},
      {"a failure",
       {"c\r"},
       "event=failure message=\"File not found\"",
       std::nullopt,
       "File not found at address"},
      // The directory file of an S key is missing, and may not be made here.
      {"a search",
       {"\x1bOQ"},
       "event=failure message=\"Disk Write Protect\"",
       std::nullopt,
       "Disk Write Protect at address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir menus, jobs;
    menus.write("MAIN.MNU",
                "1E,Program,PROG\r\n2S,Phones,PHONES.DIR\r\n"
                "A,Two \x01lines,echo a+echo \"b\"\r\nB,Sub,SUB.MNU\r\nC,Gone,GONE.MNU\r\n");
    menus.write("SUB.MNU", "1B,Sub,echo sub\r\nA,Item,echo item\r\n");
    // The program notes whether the note descriptor reached it.
    menus.write("PROG.EXE",
                "#!/bin/sh\nif [ -e /dev/fd/9 ]; then echo open; else echo closed; fi > " +
                    (jobs.path() / "FD.TXT").string() + "\n",
                true);
    // Left by a killed run: removed from the job folder.
    jobs.write(".menushell-999999999-0.tmp", "stale");
    int note[2];
    ASSERT_EQ(pipe(note), 0);
    PtyLoop menu(
        menus.path(),
        LoopOptions{
            {"--job-dir", jobs.path().string()}, {}, RLIM_INFINITY, MENUSHELL_BINARY, note[1]});
    close(note[1]);
    ASSERT_TRUE(menu.wait_ready()) << menu.output();
    menu.send(" ");
    ASSERT_TRUE(menu.wait_ready());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      if (i > 0) {
        ASSERT_TRUE(menu.wait_ready()) << menu.output();
      }
      menu.send(c.keys[i]);
    }
    const std::optional<int> status = menu.wait_exit();
    ASSERT_TRUE(status.has_value()) << menu.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string notes = read_all(note[0]);
    close(note[0]);
    EXPECT_EQ(notes, "event=started version=1\n" + c.report + "\n");
    EXPECT_NE(menu.output().find(c.message), std::string::npos) << menu.output();
    EXPECT_EQ(jobs.read("NEXTJOB.BAT"), c.job_file);
    EXPECT_FALSE(jobs.read(".menushell-999999999-0.tmp").has_value());
    if (std::string(c.what) == "a program in the menu's place") {
      EXPECT_EQ(jobs.read("FD.TXT"), "closed\n") << "the program got the note descriptor";
    }
    EXPECT_EQ(names_in(menus.path()),
              (std::vector<std::string>{"MAIN.MNU", "PROG.EXE", "SUB.MNU"}));
  }
}

// Without the option the job file goes where it always went, and the loop
// still hears how the run ended.
TEST(JobDir, WithoutTheOptionTheJobFileStaysInTheMenuFolderAndTheEndIsReported) {
  TempDir menus;
  menus.write("MAIN.MNU", "A,Job,echo a\r\n");
  int note[2];
  ASSERT_EQ(pipe(note), 0);
  PtyLoop menu(menus.path(), LoopOptions{{}, {}, RLIM_INFINITY, MENUSHELL_BINARY, note[1]});
  close(note[1]);
  ASSERT_TRUE(menu.wait_ready()) << menu.output();
  menu.send(" ");
  ASSERT_TRUE(menu.wait_ready());
  menu.send("\r");
  ASSERT_TRUE(menu.wait_exit().has_value());
  EXPECT_EQ(
      read_all(note[0]),
      "event=started version=1\nevent=job menu=MAIN.MNU choice=A label=Job lines=\"echo a\"\n");
  close(note[0]);
  EXPECT_EQ(menus.read("NEXTJOB.BAT"), "ECHO OFF\r\necho a\r\n\x1a");
}

TEST(JobDir, AJobFolderThatIsNoFolderIsRefused) {
  TempDir menus;
  menus.write("MAIN.MNU", "A,Job,echo a\r\n");
  for (const char* dir : {"MAIN.MNU", "missing"}) {
    SCOPED_TRACE(dir);
    PtyLoop menu(menus.path(),
                 LoopOptions{{"--job-dir", dir}, {}, RLIM_INFINITY, MENUSHELL_BINARY});
    const std::optional<int> status = menu.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
    EXPECT_NE(menu.output().find(std::string("menushell: ") + dir + ": "), std::string::npos)
        << menu.output();
  }
}

}  // namespace
