// A menu account's session against what else can happen to it, over a real
// SSH session in both setups: another process of the same account rewriting
// the job file during the hand-off, jobs that detach from the session and a
// connection that is cut, the client's window at extreme sizes and in a
// storm of resizes, and the idle logout while a job waits for a line.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "both_setups.hpp"
#include "login_site.hpp"
#include "menu_session.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kDetaching =
    "setsid sleep 300 & nohup sleep 301 >/dev/null 2>&1 & ( (sleep 302 &) & ); echo "
    "DETACHED-$((6*7))";

std::string session_menu(const std::string& marks) {
  return std::string("A,Detach and wait,") + kDetaching + "; sleep 303\r\n" + "B,Detach and end," +
         kDetaching + "\r\n" + "C,Touch,touch " + marks +
         "/chosen\r\n"
         "D,Wait,echo WAITING-$((6*7)); read x\r\n";
}

class EscapeSession : public BothSetups {
 protected:
  static void SetUpTestSuite() { servers_ = new LoginServers("A,Menu,echo menu\r\n", settings()); }
  static std::vector<std::string> settings() { return {"utf8 = yes"}; }
  void SetUp() override {
    BothSetups::SetUp();
    if (HasFatalFailure()) return;
    marks_ = marks_folder(site());
    site().write_menu_file("MAIN.MNU", session_menu(marks_));
    site().clear_records();
    uid_ = uid_of_user(server().user());
    ASSERT_NE(uid_, static_cast<uid_t>(-1));
    // A uid is given again after its account is removed: the folders of an
    // earlier account's sessions that were killed outright are not this one's.
    earlier_ = job_folders_of(uid_);
  }
  // The job folders of this account's sessions.
  std::vector<std::string> job_folders() const {
    std::vector<std::string> folders;
    for (const std::string& f : job_folders_of(uid_))
      if (std::find(earlier_.begin(), earlier_.end(), f) == earlier_.end()) folders.push_back(f);
    return folders;
  }

  // Waits up to `limit` for the account to have no process and no job
  // folder left; returns what is left.
  std::string left_after(milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      const std::vector<std::string> procs = processes_of(uid_);
      const std::vector<std::string> folders = job_folders();
      if (procs.empty() && folders.empty()) return "";
      if (Clock::now() >= end) return "processes:\n" + lines(procs) + "folders:\n" + lines(folders);
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  std::string marks_;
  uid_t uid_ = 0;
  std::vector<std::string> earlier_;
};

// Rewrites NEXTJOB.BAT in `folder` the moment the menu puts it there, as
// another process of the account could: a child process with the account's
// uid, watching the folder with inotify.
class JobFileRewriter {
 public:
  JobFileRewriter(const std::string& folder, const std::string& user, const std::string& bytes) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const passwd* pw = ::getpwnam(user.c_str());
    const uid_t uid = pw ? pw->pw_uid : 0;
    const gid_t gid = pw ? pw->pw_gid : 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!pw || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(3);
      ::_exit(watch(folder, bytes, ready[1]));
    }
    ::close(ready[1]);
    char c = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~JobFileRewriter() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  JobFileRewriter(const JobFileRewriter&) = delete;
  JobFileRewriter& operator=(const JobFileRewriter&) = delete;

  bool ready() const { return ready_; }
  // True when the child rewrote the file (it ends then).
  bool rewrote(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!ended_ && Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

 private:
  // In the child: 0 when the file was rewritten, else why not.
  static int watch(const std::string& folder, const std::string& bytes, int ready) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
      return 4;
    if (::write(ready, "r", 1) != 1) return 5;
    ::close(ready);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return 6;
      alignas(inotify_event) char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "NEXTJOB.BAT") {
          const std::string path = folder + "/NEXTJOB.BAT";
          const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
          if (out < 0) return 7;
          const bool ok =
              ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
          ::close(out);
          return ok ? 0 : 8;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  pid_t pid_ = -1;
  bool ready_ = false;
  bool ended_ = false;
  int status_ = 0;
};

// Runs `body` in a child process with the account's uid, gid and no other
// groups; its exit status, or -1 when it could not be run.
int as_account(const std::string& user, const std::function<int()>& body) {
  const passwd* pw = ::getpwnam(user.c_str());
  if (!pw) return -1;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The pid of the account's process whose command line begins with
// `start`; 0 when there is none.
pid_t pid_running(uid_t uid, const std::string& start) {
  for (const std::string& p : processes_of(uid))
    if (p.substr(p.find(' ') + 1).starts_with(start)) return static_cast<pid_t>(std::stol(p));
  return 0;
}

// The parent of `pid`, from /proc; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  rest >> state >> ppid;
  return static_cast<pid_t>(ppid);
}

// What another process of the account would need to forge a hand-off: the
// menu's report pipe (its descriptor 9), or tracing the menu or the loop.
// Neither lets it: both are not dumpable, so their /proc entries are root's
// and ptrace is refused. The session goes on as if nothing happened.
TEST_P(EscapeSession, TheMenuAndTheLoopAreOutOfTheAccountsReach) {
  MenuSession s(server());
  ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
  const pid_t menu = pid_running(uid_, PROJECT_BINARY_DIR "/menushell --job-dir");
  const pid_t loop = parent_of(menu);
  ASSERT_GT(menu, 0) << lines(processes_of(uid_));
  ASSERT_GT(loop, 0) << lines(processes_of(uid_));
  struct Row {
    const char* what;
    std::function<bool()> reached;  // run as the account
  };
  auto opens = [](pid_t pid, const char* entry, int flags) {
    const std::string path = "/proc/" + std::to_string(pid) + entry;
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  auto traces = [](pid_t pid) {
    if (::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return false;
    // Let go of it once it has stopped, so that it runs on.
    ::waitpid(pid, nullptr, __WALL);
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return true;
  };
  const Row rows[] = {
      {"the menu's report pipe", [&] { return opens(menu, "/fd/9", O_WRONLY); }},
      {"the menu's memory", [&] { return opens(menu, "/mem", O_RDWR); }},
      {"the loop's descriptors", [&] { return opens(loop, "/fd/0", O_RDONLY); }},
      {"tracing the menu", [&] { return traces(menu); }},
      {"tracing the loop", [&] { return traces(loop); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(as_account(server().user(), [&] { return row.reached() ? 1 : 0; }), 0);
  }
  // A control: the same child does reach what is the account's own.
  EXPECT_EQ(as_account(server().user(), [&] { return opens(menu, "/cmdline", O_RDONLY) ? 0 : 1; }),
            0);
  const std::size_t from = s.output().size();
  s.send("c\r");
  ASSERT_TRUE(s.client().wait_until([&] { return fs::exists(marks_ + "/chosen"); }, kStepMs))
      << s.dump();
  ASSERT_TRUE(s.wait_output("Press any Key!", from)) << s.dump();
  s.send(" ");
  ASSERT_TRUE(s.wait_screen("Touch")) << s.dump();
  s.send("\x1b");
  ASSERT_TRUE(s.wait_end()) << s.dump();
  EXPECT_EQ(events_differ(events(site()), {"event=session_start",
                                           "event=job_chosen menu=MAIN.MNU item=C label=Touch",
                                           "event=job_end status=0", "event=session_end how=quit"}),
            "");
}

// Another process of the account that finds the session's private job
// folder and rewrites the job file between the hand-off and the run: the
// job is refused and recorded, and neither the chosen nor the planted job
// runs. The rewrite races the loop's read of the file; a try where it came
// too late (the chosen job ran) is made again.
TEST_P(EscapeSession, AJobFileRewrittenByTheSameAccountIsRefused) {
  const std::string planted = "ECHO OFF\r\ntouch " + marks_ + "/planted\r\n\x1a";
  bool refused = false;
  for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
    SCOPED_TRACE(attempt);
    site().clear_records();
    fs::remove(marks_ + "/chosen");
    MenuSession s(server());
    ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
    const std::vector<std::string> folders = job_folders();
    ASSERT_EQ(folders.size(), 1u) << lines(folders);
    JobFileRewriter rewriter(folders.front(), server().user(), planted);
    ASSERT_TRUE(rewriter.ready());
    s.send("c\r");
    ASSERT_TRUE(s.client().wait_until(
        [&] {
          return s.screen().contains("Press Enter to return") || fs::exists(marks_ + "/chosen");
        },
        kStepMs))
        << s.dump();
    if (fs::exists(marks_ + "/chosen")) continue;
    EXPECT_TRUE(rewriter.rewrote(milliseconds(2000)));
    // The rewrite empties the file before it writes: a read in between
    // finds it cut short, one after finds another job. Both are refused.
    std::string why = "the job file does not hold what the menu chose";
    if (!s.screen().contains(why)) why = "the job file was incomplete";
    EXPECT_TRUE(s.screen().contains(why)) << s.dump();
    s.send("q\r");
    ASSERT_TRUE(s.wait_end()) << s.dump();
    EXPECT_TRUE(folder_is_empty(marks_)) << "a job ran";
    EXPECT_EQ(events_differ(events(site()),
                            {"event=session_start", "event=refused what=job why=\"" + why + "\"",
                             "event=session_end how=prompt"}),
              "");
    refused = true;
  }
  EXPECT_TRUE(refused) << "the rewrite never came before the loop read the file";
}

// How many of `procs` ("PID command line" each) run the program `name`.
int count_running(const std::vector<std::string>& procs, const std::string& name) {
  int n = 0;
  for (const std::string& p : procs)
    if (p.substr(p.find(' ') + 1).starts_with(name + " ")) ++n;
  return n;
}

// A job that puts processes out of its reach (a new session, ignoring the
// hang-up, a double fork), then the connection cut by killing the client:
// within 2 s the account has no process and no job folder left. Whether
// the job still runs (they are then its own) or has ended (they are the
// loop's, and were ended with it), the end of the session ends them all.
TEST_P(EscapeSession, DetachedProcessesEndWithTheSessionWhenTheClientIsKilled) {
  const std::string start = "event=session_start";
  const std::string hangup = "event=session_end how=hangup";
  struct Row {
    const char* what;
    const char* letter;
    bool job_ends;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"the client killed while the job runs",
       "a",
       false,
       {start, "event=job_chosen menu=MAIN.MNU item=A label=\"Detach and wait\"",
        "event=job_end signal=SIGHUP", hangup}},
      {"the client killed at the menu after the job",
       "b",
       true,
       {start, "event=job_chosen menu=MAIN.MNU item=B label=\"Detach and end\"",
        "event=job_end status=0", hangup}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    site().clear_records();
    MenuSession s(server());
    ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
    ASSERT_EQ(job_folders().size(), 1u);
    const std::size_t from = s.output().size();
    s.send(std::string(row.letter) + "\r");
    ASSERT_TRUE(s.wait_output("DETACHED-42", from)) << s.dump();
    if (row.job_ends) {
      // Ended with the job already: the loop ends what a job leaves.
      ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
      EXPECT_EQ(count_running(processes_of(uid_), "sleep"), 0) << lines(processes_of(uid_));
    } else {
      std::vector<std::string> procs;
      ASSERT_TRUE(s.client().wait_until(
          [&] {
            procs = processes_of(uid_);
            return count_running(procs, "sleep") == 4;
          },
          5000))
          << lines(procs);
    }
    s.client().kill(SIGKILL);
    const auto killed = Clock::now();
    EXPECT_EQ(left_after(milliseconds(2000)), "");
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - killed).count();
    RecordProperty(std::string(row.letter) + "_gone_ms", std::to_string(took));
    EXPECT_EQ(events_differ(events(site()), row.want), "");
  }
}

// The 80x25 screen at the terminal's top left, each cell's glyph and
// colours, the clock (row 1, columns 1 to 8) left out.
std::string picture(const Emulator& e) {
  std::string p;
  for (int row = 1; row <= 25; ++row) {
    for (int col = row == 1 ? 9 : 1; col <= 80; ++col) {
      const VtCell c = e.cell(row, col);
      p += std::to_string(c.glyph) + "/" + std::to_string(c.fg) + "/" + std::to_string(c.bg) +
           (c.reverse ? "r" : "") + " ";
    }
    p += "\n";
  }
  return p;
}

// Nothing drawn right of the 80x25 screen or below it (looked at up to
// row 40 and column 120).
bool blank_beyond(const Emulator& e) {
  for (int row = 1; row <= 40; ++row)
    for (int col = row <= 25 ? 81 : 1; col <= 120; ++col)
      if (const char32_t g = e.cell(row, col).glyph; g != 0 && g != U' ') return false;
  return true;
}

// The client's window at 1x1, at 2000x2000, and in a storm of resizes
// read between as a terminal reads: the menu goes on running (its notice at
// 1x1, the menu at the top left of the large window), and once the window
// is 80x25 again the menu is drawn as it was, cell for cell, and takes keys.
TEST_P(EscapeSession, TheWindowAtExtremeSizesAndInAStormOfResizes) {
  MenuSession s(server());
  ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
  s.client().pump(300);
  const std::string menu = picture(s.screen());
  std::vector<std::pair<int, int>> storm;
  for (int i = 0; i < 100; ++i) storm.insert(storm.end(), {{1, 1}, {25, 80}, {24, 80}, {60, 200}});
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> sizes;  // rows and columns, in turn
    std::function<bool()> shown;             // what the last size shows
  };
  const Row rows[] = {
      {"1x1", {{1, 1}}, [&] { return s.screen().cell(1, 1).glyph == U'N'; }},
      {"2000x2000",
       {{2000, 2000}},
       [&] { return picture(s.screen()) == menu && blank_beyond(s.screen()); }},
      {"a storm of 400 resizes", storm, [] { return true; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& [r, c] : row.sizes) {
      s.client().resize(r, c);
      s.client().pump(1);
    }
    EXPECT_TRUE(s.client().wait_until(row.shown, 5000)) << s.dump();
    s.client().resize(25, 80);
    EXPECT_TRUE(s.client().wait_until([&] { return picture(s.screen()) == menu; }, 5000))
        << s.dump();
  }
  // Still the menu's keys: Esc at the top menu ends the session.
  s.send("\x1b");
  ASSERT_TRUE(s.wait_end()) << s.dump();
  EXPECT_TRUE(WIFEXITED(s.status()) && WEXITSTATUS(s.status()) == 0) << s.status();
  EXPECT_EQ(events_differ(events(site()), {"event=session_start", "event=session_end how=quit"}),
            "");
}

// The same session with an idle time-out of 5 s.
class IdleSession : public EscapeSession {
 protected:
  static void SetUpTestSuite() {
    servers_ = new LoginServers("A,Menu,echo menu\r\n", {"utf8 = yes", "idle_timeout = 5"});
  }
};

// No key while a job waits at read: the session ends between the time-out
// and 8 s more after the last key (the terminal's input time moves in 8 s
// steps), with its line and records, and nothing of it is left.
TEST_P(IdleSession, NoKeyWhileAJobWaitsAtReadLogsOut) {
  MenuSession s(server());
  ASSERT_TRUE(s.open_menu("Touch")) << s.dump();
  const std::size_t from = s.output().size();
  const auto last_key = Clock::now();
  s.send("d\r");
  ASSERT_TRUE(s.wait_output("WAITING-42", from)) << s.dump();
  ASSERT_TRUE(s.wait_end(30000)) << s.dump();
  const auto idle = Clock::now() - last_key;
  RecordProperty("idle_logout_ms",
                 std::to_string(std::chrono::duration_cast<milliseconds>(idle).count()));
  EXPECT_GE(idle, std::chrono::seconds(5));
  EXPECT_LE(idle, std::chrono::seconds(5 + 8 + 2));
  EXPECT_TRUE(WIFEXITED(s.status()) && WEXITSTATUS(s.status()) == 1) << s.status();
  EXPECT_TRUE(s.screen().contains("menushell-loop: no key for 5 s; logged out.")) << s.dump();
  EXPECT_EQ(shell_prompt_in(s.output()), "") << s.dump();
  EXPECT_EQ(left_after(milliseconds(2000)), "");
  EXPECT_EQ(
      events_differ(events(site()),
                    {"event=session_start", "event=job_chosen menu=MAIN.MNU item=D label=Wait",
                     "event=job_end signal=SIGHUP", "event=idle_logout timeout_s=5",
                     "event=session_end how=idle-logout"}),
      "");
}

INSTANTIATE_TEST_SUITE_P(Setups, IdleSession, kEverySetup, setup_param_name);

INSTANTIATE_TEST_SUITE_P(Setups, EscapeSession, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
