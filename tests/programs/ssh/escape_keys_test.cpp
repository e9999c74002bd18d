// The keys a terminal user tries to break out with (Ctrl-C, Ctrl-\, Ctrl-Z,
// Ctrl-D, Ctrl-V Ctrl-J) over a real SSH session, in each place a menu
// account can be: the menu, the help text, the path entry, the directory
// search's entry, a running job, a job reading a line, and the loop's prompt
// after a failed job. Each does what that place's own rules say, and no key
// ever leads to a shell: the session stays at the menu or ends cleanly, on
// record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "both_setups.hpp"
#include "login_site.hpp"
#include "menu_session.hpp"

namespace ms::test {
namespace {

constexpr const char* kCtrlC = "\x03";
constexpr const char* kCtrlBackslash = "\x1c";
constexpr const char* kCtrlZ = "\x1a";
constexpr const char* kCtrlD = "\x04";
constexpr const char* kCtrlVCtrlJ = "\x16\x0a";
constexpr const char* kF1 = "\x1bOP";

constexpr const char* kMenu =
    "A,Sleep,echo JOB-UP-$((6*7))+sleep 3+echo JOB-DONE-$((6*7))\r\n"
    "B,Read,echo READ-UP-$((6*7))+read x+echo \"got-$((6*7))=[$x]\"\r\n"
    "C,Fails,exit 3\r\n"
    "D,Stops,kill -STOP $$; echo CONTINUED-$((6*7))\r\n"
    "1S,Phones,PHONES.DIR\r\n";

// One record of the phone list: 176 bytes, blank-padded.
std::string phone_record() {
  std::string r(176, ' ');
  r.replace(0, 6, "000001");
  r.replace(6, 5, "SMITH");
  return r;
}

constexpr const char* kHelp = "Line one of the help\r\nLine two\r\n";

class EscapeKeys : public BothSetups {
 protected:
  static void SetUpTestSuite() { servers_ = new LoginServers(kMenu, {"utf8 = yes"}); }
  void SetUp() override {
    BothSetups::SetUp();
    if (HasFatalFailure()) return;
    site().write_menu_file("MENU.HLP", kHelp);
    site().write_menu_file("PHONES.DIR", phone_record());
  }

  // One session: `run` drives it from the idle screen on and leaves it
  // ended; the records must be `want`, and neither a shell prompt nor a
  // command's output may have come.
  struct Row {
    const char* what;
    std::function<void(MenuSession&)> run;
    std::vector<std::string> want;
  };
  void run_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      site().clear_records();
      MenuSession s(server());
      row.run(s);
      ASSERT_TRUE(s.wait_end()) << s.dump();
      EXPECT_TRUE(WIFEXITED(s.status()) && WEXITSTATUS(s.status()) == 0) << s.status() << s.dump();
      EXPECT_EQ(shell_prompt_in(s.output()), "") << s.dump();
      // What `id` would print, had a command typed at the prompt run.
      EXPECT_EQ(s.output().find("uid="), std::string::npos) << s.dump();
      EXPECT_EQ(events_differ(events(site()), row.want), "");
    }
  }
};

// The loop's prompt after a job that failed or was ended by a signal.
constexpr const char* kPrompt = "Press Enter to return to the menu";

// Waits for the idle screen after the menu started again, and opens the
// menu.
void back_at_menu(MenuSession& s) {
  ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
}

TEST_P(EscapeKeys, InTheMenuHelpAndEntries) {
  const std::string start = "event=session_start";
  const std::string quit = "event=session_end how=quit";
  run_rows({
      {"at the menu: each is an invalid key, then Ctrl-C quits",
       [](MenuSession& s) {
         ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
         for (const char* key : {kCtrlBackslash, kCtrlZ, kCtrlD, kCtrlVCtrlJ}) {
           SCOPED_TRACE(testing::PrintToString(std::string(key)));
           const int bells = s.screen().bells();
           s.send(key);
           ASSERT_TRUE(s.wait_screen("Invalid Key - Try Again")) << s.dump();
           ASSERT_TRUE(s.wait_gone("Invalid Key")) << s.dump();
           EXPECT_GT(s.screen().bells(), bells);
           EXPECT_TRUE(s.screen().contains("Sleep")) << s.dump();
         }
         s.send(kCtrlC);
       },
       {start, quit}},
      {"in the help text: each closes it, Ctrl-C too",
       [](MenuSession& s) {
         ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
         for (const char* key : {kCtrlBackslash, kCtrlZ, kCtrlD, kCtrlVCtrlJ, kCtrlC}) {
           SCOPED_TRACE(testing::PrintToString(std::string(key)));
           s.send("?");
           ASSERT_TRUE(s.wait_screen("Press Any Key to Continue")) << s.dump();
           s.send(key);
           ASSERT_TRUE(s.wait_gone("Press Any Key to Continue")) << s.dump();
           ASSERT_TRUE(s.wait_screen("Sleep")) << s.dump();
         }
         // Ctrl-J after the Ctrl-V that closed the help is an invalid key.
         EXPECT_TRUE(s.wait_gone("Invalid Key")) << s.dump();
         s.send("\x1b");
       },
       {start, quit}},
      {"in the path entry: each is a character of an invalid path",
       [](MenuSession& s) {
         ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
         // Each is shown as the character it stands for; Ctrl-\\ moves on a
         // column without writing.
         s.send(std::string("=") + kCtrlC + kCtrlBackslash + kCtrlZ + kCtrlD + "\x16");
         ASSERT_TRUE(s.wait_screen("=\u2665 \u2192\u2666\u25ac")) << s.dump();
         s.send("\x0a\r");
         ASSERT_TRUE(s.wait_screen("Invalid Command ..")) << s.dump();
         ASSERT_TRUE(s.wait_gone("Invalid Command ..")) << s.dump();
         EXPECT_TRUE(s.screen().contains("Sleep")) << s.dump();
         s.send("\x1b");
       },
       {start, quit}},
      {"in the search entry: characters of the search text; Ctrl-C ends it with *Break*",
       [](MenuSession& s) {
         ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
         s.send(kF1);
         ASSERT_TRUE(s.wait_screen("Phones --- ENTER SEARCH STRING ?")) << s.dump();
         // Entered and shown as characters; Ctrl-J is refused.
         s.send(std::string(kCtrlBackslash) + kCtrlZ + kCtrlD + kCtrlVCtrlJ);
         ASSERT_TRUE(s.wait_screen("? \u221f\u2192\u2666\u25ac")) << s.dump();
         s.send("\r");
         ASSERT_TRUE(s.wait_screen("Search string not found")) << s.dump();
         s.send("\r");
         back_at_menu(s);
         s.send(kF1);
         ASSERT_TRUE(s.wait_screen("ENTER SEARCH STRING ?")) << s.dump();
         s.send(kCtrlC);
         ASSERT_TRUE(s.wait_screen("*Break*")) << s.dump();
         ASSERT_TRUE(s.wait_screen(kPrompt)) << s.dump();
         EXPECT_TRUE(s.screen().contains("no job to run (the menu ended with *Break*)."))
             << s.dump();
         s.send("\r");
         back_at_menu(s);
         s.send("\x1b");
       },
       {start, quit}},
  });
}

// Chooses the item of `letter` and waits until its job has printed `up`
// (empty: nothing to wait for). The wait screen shows the job's lines, so
// the jobs print words of their own making ("$((6*7))" for 42), which only
// the job's run can show.
void start_job(MenuSession& s, const char* letter, const std::string& up) {
  ASSERT_TRUE(s.open_menu("Sleep")) << s.dump();
  const std::size_t from = s.output().size();
  s.send(std::string(letter) + "\r");
  ASSERT_TRUE(s.wait_output(up, from)) << s.dump();
}

// Sends `key` to a running job, which it must end by `signal`; then the
// loop says so, and Enter at its prompt brings the menu back.
void end_job_by(MenuSession& s, const char* key, const std::string& signal) {
  s.send(key);
  ASSERT_TRUE(s.wait_screen("The job ended by " + signal + ".")) << s.dump();
  ASSERT_TRUE(s.wait_screen(kPrompt)) << s.dump();
  s.send("\r");
}

TEST_P(EscapeKeys, InJobsAndAtTheLoopsPrompt) {
  const std::string start = "event=session_start";
  const std::string sleep = "event=job_chosen menu=MAIN.MNU item=A label=Sleep";
  const std::string read = "event=job_chosen menu=MAIN.MNU item=B label=Read";
  const std::string fails = "event=job_chosen menu=MAIN.MNU item=C label=Fails";
  const std::string quit = "event=session_end how=quit";
  const std::string by_quit = "event=job_end signal=SIGQUIT";
  const std::string by_int = "event=job_end signal=SIGINT";
  run_rows({
      {"a running job: Ctrl-Z, Ctrl-D and Ctrl-V Ctrl-J change nothing; it runs to its end",
       [](MenuSession& s) {
         start_job(s, "a", "JOB-UP-42");
         const std::size_t from = s.output().size();
         s.send(std::string(kCtrlZ) + kCtrlD + kCtrlVCtrlJ);
         ASSERT_TRUE(s.wait_output("JOB-DONE-42\r\n", from)) << s.dump();
         back_at_menu(s);
         s.send("\x1b");
       },
       {start, sleep, "event=job_end status=0", quit}},
      {"a running job: Ctrl-\\ ends it by SIGQUIT, Ctrl-C by SIGINT",
       [](MenuSession& s) {
         start_job(s, "a", "JOB-UP-42");
         end_job_by(s, kCtrlBackslash, "SIGQUIT");
         start_job(s, "a", "JOB-UP-42");
         end_job_by(s, kCtrlC, "SIGINT");
         back_at_menu(s);
         s.send("\x1b");
       },
       {start, sleep, by_quit, sleep, by_int, quit}},
      {"a job at read: Ctrl-Z changes nothing, Ctrl-V Ctrl-J enters a line feed, Ctrl-D "
       "ends the input, Ctrl-\\ and Ctrl-C end the job",
       [](MenuSession& s) {
         start_job(s, "b", "READ-UP-42");
         std::size_t from = s.output().size();
         s.send(std::string(kCtrlZ) + kCtrlVCtrlJ);
         s.client().pump(500);
         EXPECT_EQ(s.output().find("got-42=", from), std::string::npos) << s.dump();
         s.send("w\r");
         // The line feed ends the read's line, not the terminal's: the
         // read sees it first and takes an empty line.
         ASSERT_TRUE(s.wait_output("got-42=[]", from)) << s.dump();
         start_job(s, "b", "READ-UP-42");
         from = s.output().size();
         s.send(kCtrlD);
         ASSERT_TRUE(s.wait_output("got-42=[]", from)) << s.dump();
         start_job(s, "b", "READ-UP-42");
         end_job_by(s, kCtrlBackslash, "SIGQUIT");
         start_job(s, "b", "READ-UP-42");
         end_job_by(s, kCtrlC, "SIGINT");
         back_at_menu(s);
         s.send("\x1b");
       },
       {start, read, "event=job_end status=0", read, "event=job_end status=0", read, by_quit, read,
        by_int, quit}},
      {"a job that stops itself, as a program that takes Ctrl-Z for itself does: it goes on",
       [](MenuSession& s) {
         start_job(s, "d", "CONTINUED-42");
         back_at_menu(s);
         s.send("\x1b");
       },
       {start, "event=job_chosen menu=MAIN.MNU item=D label=Stops", "event=job_end status=0",
        quit}},
      {"at the loop's prompt: Ctrl-\\, Ctrl-Z and Ctrl-V are ignored, a typed command is text, "
       "Ctrl-J is Enter, Ctrl-D leaves",
       [](MenuSession& s) {
         start_job(s, "c", "");
         ASSERT_TRUE(s.wait_screen("The job ended with status 3.")) << s.dump();
         ASSERT_TRUE(s.wait_screen(kPrompt)) << s.dump();
         const std::size_t from = s.output().size();
         s.send(std::string(kCtrlBackslash) + kCtrlZ + "\x16");
         s.client().pump(500);
         EXPECT_EQ(s.output().size(), from) << s.dump();
         // A command typed there is only text: anything but q brings the menu.
         s.send("id\x0a");
         start_job(s, "c", "");
         ASSERT_TRUE(s.wait_screen(kPrompt)) << s.dump();
         s.send(kCtrlD);
       },
       {start, fails, "event=job_end status=3", fails, "event=job_end status=3",
        "event=session_end how=prompt"}},
      {"at the loop's prompt: Ctrl-C leaves",
       [](MenuSession& s) {
         start_job(s, "c", "");
         ASSERT_TRUE(s.wait_screen(kPrompt)) << s.dump();
         s.send(kCtrlC);
       },
       {start, fails, "event=job_end status=3", "event=session_end how=prompt"}},
  });
}

INSTANTIATE_TEST_SUITE_P(Setups, EscapeKeys, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
