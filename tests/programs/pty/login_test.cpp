// The loop as a login shell, in a pseudo-terminal: the refusals before
// anything is shown, the trust test before every start of the menu, the
// environment a login brings changing nothing, a job file the menu did not
// hand over never run, the audit records of a session, and idle logout.
//
// The trust test wants root-owned folders: as root the fixture's folders
// are root's own, mode 0755, under a fresh folder of /tmp; as another user
// they are that user's, named with --trusted-owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loop_harness.hpp"
#include "loop_screen.hpp"

namespace {

using namespace ms::test::loop;

bool as_root() {
  return geteuid() == 0;
}

std::string own_user() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "";
}

// A settings file, a menu folder, an audit file and a runtime folder that
// pass the trust test, in a fresh folder removed at the end.
class LoginSite {
 public:
  LoginSite() {
    std::string pattern = "/tmp/menushell-login-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    fs::create_directory(menus());
    chmod(menus().c_str(), 0755);
    fs::create_directory(runtime());
    chmod(runtime().c_str(), 0700);
    conf("");
  }
  ~LoginSite() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  LoginSite(const LoginSite&) = delete;
  LoginSite& operator=(const LoginSite&) = delete;

  fs::path base() const { return base_; }
  fs::path menus() const { return base_ / "menus"; }
  fs::path runtime() const { return base_ / "run"; }
  fs::path conf_path() const { return base_ / "login.conf"; }
  fs::path audit_path() const { return base_ / "audit.log"; }

  void write(const fs::path& path, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    chmod(path.c_str(), mode);
  }
  void menu(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    write(menus() / name, bytes, mode);
  }
  // [default] with the menus and the audit file, then `extra` lines.
  void conf(const std::string& extra) const {
    write(conf_path(), "[default]\nmenus = " + menus().string() +
                           "\naudit = file:" + audit_path().string() + "\n" + extra);
  }

  // The session_start record of a session on these menus, from `client`
  // and `port`.
  std::string start_record(const std::string& client = "\"\"",
                           const std::string& port = "\"\"") const {
    return "event=session_start terminal=PTY client=" + client + " port=" + port +
           " menus=" + menus().string() + " menus_real=" + menus().string() + "\n";
  }

  // The loop's arguments in login mode.
  std::vector<std::string> args() const {
    std::vector<std::string> a = {"--login", "--config", conf_path().string()};
    if (!as_root()) a.insert(a.end(), {"--trusted-owner", own_user()});
    return a;
  }
  LoopOptions options(std::vector<std::string> env = {}) const {
    env.push_back("XDG_RUNTIME_DIR=" + runtime().string());
    return LoopOptions{args(), env};
  }

  // The audit file's records, each without its time and session id, with
  // its duration as N and its terminal as PTY; every record must carry the
  // same session, user and uid.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    std::istringstream in(TempDir::read_path(audit_path()).value_or(""));
    const std::regex head(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z "
        "session=[0-9a-f]{16} user=[^ ]+ uid=[0-9]+ ");
    std::string line, session;
    while (std::getline(in, line)) {
      EXPECT_TRUE(std::regex_search(line, head)) << line;
      const std::size_t from = line.find(' ') + 1;
      const std::string who = line.substr(from, line.find(" event=") - from);
      if (session.empty()) session = who;
      EXPECT_EQ(who, session) << "records of one session differ in who they are about";
      line = std::regex_replace(line, head, "");
      line = std::regex_replace(line, std::regex("duration_ms=[0-9]+"), "duration_ms=N");
      line = std::regex_replace(line, std::regex("terminal=/dev/pts/[0-9]+"), "terminal=PTY");
      out.push_back(line);
    }
    return out;
  }

 private:
  fs::path base_;
};

std::string records_text(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\n";
  return s;
}

bool folder_empty(const fs::path& dir) {
  return fs::is_empty(dir);
}

int exit_code(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Brings the menu up from its idle screen and sends `keys` to it. The idle
// screen is the one that came after the keys sent last: a job and the
// menushell before it may leave the terminal in key mode for a while, and
// keys sent then are thrown away when the loop takes the terminal back.
void at_menu_send(PtyLoop& loop, const std::string& keys) {
  ASSERT_TRUE(loop.wait_text("Press any Key!", loop.sent_at())) << loop.output();
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(keys);
}

// Every refusal made before the menu is shown: one line, status 1, the
// menu never started, and a record where the settings give a place for it.
TEST(LoginRefusals, EachIsOneLineAndARecordBeforeAnythingIsShown) {
  struct Case {
    const char* what;
    std::function<void(const LoginSite&)> setup;
    std::function<std::string(const LoginSite&)> message;  // the line, after "menushell-loop: "
    bool recorded;  // in the audit file (else only syslog can have it)
  };
  const Case cases[] = {
      {"a writable menu folder", [](const LoginSite& s) { chmod(s.menus().c_str(), 0777); },
       [](const LoginSite& s) {
         return s.menus().string() +
                ": group or others may write it; ask the administrator to correct it";
       },
       true},
      {"a writable menu file",
       [](const LoginSite& s) { chmod((s.menus() / "MAIN.MNU").c_str(), 0666); },
       [](const LoginSite& s) {
         return (s.menus() / "MAIN.MNU").string() +
                ": group or others may write it; ask the administrator to correct it";
       },
       true},
      {"MAIN.MNU a link to a file the operator may write",
       [](const LoginSite& s) {
         s.write(s.base() / "OWN.MNU", "A,Own,echo own\r\n", 0666);
         fs::remove(s.menus() / "MAIN.MNU");
         fs::create_symlink(s.base() / "OWN.MNU", s.menus() / "MAIN.MNU");
       },
       [](const LoginSite& s) {
         return (s.base() / "OWN.MNU").string() +
                ": group or others may write it; ask the administrator to correct it";
       },
       true},
      {"a writable settings file", [](const LoginSite& s) { chmod(s.conf_path().c_str(), 0666); },
       [](const LoginSite& s) {
         return s.conf_path().string() +
                ": group or others may write it; ask the administrator to correct it";
       },
       false},
      {"a missing settings file", [](const LoginSite& s) { fs::remove(s.conf_path()); },
       [](const LoginSite& s) {
         return s.conf_path().string() + ": it does not exist; ask the administrator to correct it";
       },
       false},
      {"an invalid settings file", [](const LoginSite& s) { s.conf("colour = red\n"); },
       [](const LoginSite& s) { return s.conf_path().string() + ":4:1: unknown key \"colour\""; },
       false},
      {"no entry for the user",
       [](const LoginSite& s) {
         s.write(s.conf_path(), "[user menushell-nobody-xq]\nmenus = " + s.menus().string() + "\n");
       },
       [](const LoginSite& s) {
         return s.conf_path().string() + ": no section of the settings file is for the user " +
                own_user() + " (no [user], no [group] of its groups, no [default])";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginSite site;
    site.menu("MAIN.MNU", "A,Job,echo job\r\n");
    c.setup(site);
    PtyLoop loop(site.base(), site.options());
    const std::optional<int> status = loop.wait_exit();
    ASSERT_TRUE(status.has_value()) << loop.output();
    EXPECT_EQ(exit_code(status), 1) << loop.output();
    const std::string line = "menushell-loop: " + c.message(site);
    EXPECT_EQ(loop.output(), line + "\r\n");
    EXPECT_EQ(count_lines(loop.output()), 1u) << loop.output();
    const std::vector<std::string> records = site.records();
    if (c.recorded) {
      ASSERT_EQ(records.size(), 1u) << records_text(records);
      EXPECT_TRUE(records[0].starts_with("event=refused what=menus why=")) << records[0];
    } else {
      EXPECT_TRUE(records.empty()) << records_text(records);
    }
    EXPECT_TRUE(folder_empty(site.runtime())) << "a job folder was left";
  }
}

// The menu folder is tested again before every start of the menu: a job
// that makes a menu writable ends the session at the next start.
TEST(LoginRefusals, TheMenusAreTestedBeforeEveryStart) {
  LoginSite site;
  site.menu("MAIN.MNU", "A,Open,chmod 666 MAIN.MNU\r\n");
  PtyLoop loop(site.base(), site.options());
  at_menu_send(loop, "\r");
  const std::optional<int> status = loop.wait_exit();
  ASSERT_TRUE(status.has_value()) << loop.output();
  EXPECT_EQ(exit_code(status), 1);
  EXPECT_NE(loop.output().find("menushell-loop: " + (site.menus() / "MAIN.MNU").string() +
                               ": group or others may write it; ask the administrator"),
            std::string::npos)
      << loop.output();
  const std::vector<std::string> records = site.records();
  ASSERT_EQ(records.size(), 5u) << records_text(records);
  EXPECT_TRUE(records[3].starts_with("event=refused what=menus")) << records[3];
  EXPECT_EQ(records[4], "event=session_end how=refused");
  EXPECT_TRUE(folder_empty(site.runtime())) << "the job folder was left";
}

// A shell's -c runs only the ForceCommand form of the loop itself; every
// other command, and a command the SSH client asked for, is refused.
TEST(LoginCommands, OnlyTheForceCommandFormIsAccepted) {
  LoginSite site;
  site.menu("MAIN.MNU", "A,Job,echo job\r\n");
  {
    PtyLoop loop(site.base(), LoopOptions{{"-c", "id"}, {}});
    const std::optional<int> status = loop.wait_exit();
    EXPECT_EQ(exit_code(status), 1);
    EXPECT_EQ(loop.output(), "menushell-loop: this account runs menus only\r\n");
  }
  {
    // A login shell asked for a command by the SSH client: refused, and
    // recorded where the settings say, with where the client is.
    LoopOptions options =
        site.options({"SSH_ORIGINAL_COMMAND=id", "SSH_CLIENT=192.0.2.7 50022 22"});
    PtyLoop loop(site.base(), options);
    const std::optional<int> status = loop.wait_exit();
    EXPECT_EQ(exit_code(status), 1);
    EXPECT_EQ(loop.output(), "menushell-loop: this account runs menus only\r\n");
    EXPECT_EQ(records_text(site.records()),
              "event=refused what=id why=\"the SSH client asked for a command\" "
              "client=192.0.2.7 port=50022\n");
  }
  if (!as_root()) {
    FAIL() << "the ForceCommand form names no --trusted-owner: its settings file must be "
              "root's, which needs root";
  }
  PtyLoop loop(site.base(),
               LoopOptions{{"-c", kLoop + " --login --config " + site.conf_path().string()}, {}});
  at_menu_send(loop, "\x1b");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
}

// Variables a login brings that could change what runs: the menu still
// comes up, and neither a job nor the checker sees any of them.
TEST(LoginEnvironment, WhatTheLoginBringsChangesNothing) {
  LoginSite site;
  site.conf("utf8 = yes\n");
  const fs::path marks = site.base() / "marks";
  fs::create_directory(marks);
  chmod(marks.c_str(), 0777);
  const std::string mark = "#!/bin/sh\ntouch " + marks.string() + "/$(basename $0)\n";
  site.write(site.base() / "shell", mark, 0755);
  site.write(site.base() / "rc", mark, 0755);
  fs::create_directory(site.base() / "bin");
  site.write(site.base() / "bin" / "env", mark, 0755);
  site.menu("MAIN.MNU", "A,Env,env > ENV.OUT; ls /proc/$$/fd > FDS.OUT\r\nB,Gone,GONE.MNU\r\n");
  const std::string shell = (site.base() / "shell").string();
  // A descriptor the login left open, as a careless parent would.
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 0);
  LoopOptions options = site.options({"MENUSHELL=" + shell, "MENUSHELL_CHECK=" + shell,
                                      "BASH_ENV=" + (site.base() / "rc").string(),
                                      "ENV=" + (site.base() / "rc").string(),
                                      "PATH=" + (site.base() / "bin").string() + ":/usr/bin:/bin",
                                      "TMPDIR=" + (site.base() / "nowhere").string(),
                                      "LD_PRELOAD=" + (site.base() / "none.so").string()});
  options.note_fd = inherited;
  PtyLoop loop(site.base(), options);
  close(inherited);
  at_menu_send(loop, "\r");
  at_menu_send(loop, "b\r");  // a failing menu action: the checker's errors follow
  ASSERT_TRUE(loop.wait_text("Press Enter")) << loop.output();
  loop.send("q\r");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_NE(loop.output().find("GONE.MNU"), std::string::npos) << "no checker's error";
  EXPECT_TRUE(folder_empty(marks)) << "a program the environment named ran";
  std::istringstream env(TempDir::read_path(site.menus() / "ENV.OUT").value_or(""));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(env, line)) {
    names.push_back(line.substr(0, line.find('=')));
    if (names.back() == "PATH") {
      EXPECT_EQ(line, "PATH=/usr/bin:/bin");
    }
    if (names.back() == "SHELL") {
      EXPECT_TRUE(line.ends_with("/menushell-nologin")) << line;
    }
  }
  ASSERT_FALSE(names.empty()) << "the job did not run";
  // The descriptor the login left open is 9 (sh keeps its own copies at 10
  // and up while it redirects).
  const std::string fds = TempDir::read_path(site.menus() / "FDS.OUT").value_or("");
  EXPECT_TRUE(fds.starts_with("0\n1\n")) << fds;
  EXPECT_EQ(fds.find("\n9\n"), std::string::npos) << "a job was given the login's descriptor";
  for (const char* dropped :
       {"MENUSHELL", "MENUSHELL_CHECK", "BASH_ENV", "ENV", "TMPDIR", "LD_PRELOAD", "MENUSHELL_UTF8",
        "MENUSHELL_STARTED_FD", "XDG_RUNTIME_DIR"})
    EXPECT_EQ(std::count(names.begin(), names.end(), dropped), 0) << dropped;
  for (const char* kept : {"HOME", "USER", "LOGNAME", "PATH", "SHELL", "TERM", "LESSSECURE"})
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
}

// A job file that another process of the operator wrote after the menu
// handed over (here a program started in the menu's place) is never run.
TEST(LoginJobFile, AJobFileTheMenuDidNotHandOverIsRefused) {
  LoginSite site;
  const fs::path pwned = site.base() / "marks";
  fs::create_directory(pwned);
  chmod(pwned.c_str(), 0777);
  site.menu("MAIN.MNU", "A,Job,echo job\r\n1E,Program,PROG\r\n");
  site.menu("PROG.EXE",
            "#!/bin/sh\nfor d in " + site.runtime().string() +
                "/menushell-*; do printf 'ECHO OFF\\r\\ntouch " + pwned.string() +
                "/ran\\r\\n\\032' > \"$d/NEXTJOB.BAT\"; done\n",
            0755);
  PtyLoop loop(site.base(), site.options());
  at_menu_send(loop, "\x1bOP");  // F1
  ASSERT_TRUE(loop.wait_text("Press Enter")) << loop.output();
  EXPECT_NE(loop.output().find("the job file does not hold what the menu chose"), std::string::npos)
      << loop.output();
  loop.send("q\r");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_TRUE(folder_empty(pwned)) << "the planted job ran";
  EXPECT_EQ(records_text(site.records()),
            site.start_record() +
                "event=program_started program=PROG.EXE\n"
                "event=refused what=job why=\"the job file does not hold what the menu chose\"\n"
                "event=session_end how=prompt\n");
  EXPECT_TRUE(folder_empty(site.runtime())) << "the job folder was left";
}

// Rewrites NEXTJOB.BAT with `bytes` the moment the menu puts it into the
// session's job folder (under `runtime`), as another process of the
// operator could; watched with inotify from a thread of its own.
class JobFileRewriter {
 public:
  JobFileRewriter(const fs::path& runtime, std::string bytes)
      : runtime_(runtime), bytes_(std::move(bytes)), thread_([this] { run(); }) {}
  ~JobFileRewriter() {
    stop_ = true;
    thread_.join();
  }
  bool rewrote() const { return rewrote_; }

 private:
  void run() {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    fs::path folder;
    while (!stop_ && folder.empty()) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(runtime_, ec)) folder = e.path();
      if (folder.empty()) std::this_thread::sleep_for(milliseconds(5));
    }
    if (!folder.empty() && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0)
      while (!stop_ && !rewrote_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
          if (e->len > 0 && std::string(e->name) == "NEXTJOB.BAT") {
            const int out = open((folder / "NEXTJOB.BAT").c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
            if (out >= 0) {
              rewrote_ =
                  write(out, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size());
              close(out);
            }
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
    close(fd);
  }

  fs::path runtime_;
  std::string bytes_;
  std::atomic<bool> stop_{false}, rewrote_{false};
  std::thread thread_;
};

// A job file rewritten by another process between the hand-off and the run
// is refused: neither the chosen job nor the planted one runs. The rewrite
// races the loop's read of the file; a try where it came too late (the
// chosen job ran) is made again.
TEST(LoginJobFile, AJobFileRewrittenAfterTheHandOffIsRefused) {
  bool refused = false;
  for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
    SCOPED_TRACE(attempt);
    LoginSite site;
    const fs::path marks = site.base() / "marks";
    fs::create_directory(marks);
    chmod(marks.c_str(), 0777);
    site.menu("MAIN.MNU", "A,Job,touch " + (marks / "chosen").string() + "\r\n");
    JobFileRewriter rewriter(site.runtime(),
                             "ECHO OFF\r\ntouch " + (marks / "planted").string() + "\r\n\x1a");
    PtyLoop loop(site.base(), site.options());
    at_menu_send(loop, "\r");
    ASSERT_TRUE(loop.wait_for([&] {
      return loop.output().find("Press Enter") != std::string::npos || fs::exists(marks / "chosen");
    })) << loop.output();
    if (fs::exists(marks / "chosen")) continue;
    EXPECT_TRUE(rewriter.rewrote());
    // The rewrite empties the file before it writes: a read in between
    // finds it cut short, one after finds another job. Both are refused.
    std::string why = "the job file does not hold what the menu chose";
    if (loop.output().find(why) == std::string::npos) why = "the job file was incomplete";
    EXPECT_NE(loop.output().find(why), std::string::npos) << loop.output();
    loop.send("q\r");
    EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
    EXPECT_TRUE(folder_empty(marks)) << "a job ran";
    const std::vector<std::string> records = site.records();
    ASSERT_EQ(records.size(), 3u) << records_text(records);
    EXPECT_EQ(records[1], "event=refused what=job why=\"" + why + "\"");
    refused = true;
  }
  EXPECT_TRUE(refused) << "the rewrite never came before the loop read the file";
}

// A scripted session: a job (with a control byte in its label), a failing
// job, a failing menu, a program in the menu's place and the quit, each
// recorded once, in order.
TEST(LoginAudit, ASessionLeavesExactlyItsRecords) {
  LoginSite site;
  site.conf("pause_failed_jobs = yes\n");
  site.menu("MAIN.MNU",
            "A,Jo\x01"
            "b,echo one\r\nB,Fails,exit 3\r\nC,Gone,GONE.MNU\r\n1E,Program,PROG\r\n");
  site.menu("PROG.EXE", "#!/bin/sh\nexit 0\n", 0755);
  PtyLoop loop(site.base(), site.options({"SSH_CLIENT=192.0.2.7 50022 22"}));
  at_menu_send(loop, "\r");
  at_menu_send(loop, "b\r");
  ASSERT_TRUE(loop.wait_text("The job ended with status 3")) << loop.output();
  loop.send("\r");
  at_menu_send(loop, "c\r");
  size_t at = loop.output().find("Press Enter") + 1;
  ASSERT_TRUE(loop.wait_text("Press Enter", at)) << loop.output();
  loop.send("\r");
  at_menu_send(loop, "\x1bOP");
  at = loop.output().find("Press Enter", at) + 1;
  ASSERT_TRUE(loop.wait_text("Press Enter", at)) << loop.output();
  loop.send("\r");
  at_menu_send(loop, "\x1b");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_EQ(records_text(site.records()),
            site.start_record("192.0.2.7", "50022") +
                "event=job_chosen menu=MAIN.MNU item=A label=\"Jo\\x01b\" job=\"echo one\"\n"
                "event=job_end status=0 duration_ms=N\n"
                "event=job_chosen menu=MAIN.MNU item=B label=Fails job=\"exit 3\"\n"
                "event=job_end status=3 duration_ms=N\n"
                "event=menu_failure message=\"File not found\"\n"
                "event=program_started program=PROG.EXE\n"
                "event=session_end how=quit\n");
  EXPECT_TRUE(folder_empty(site.runtime())) << "the job folder was left";
}

// Each folder of the settings' path that fails the trust test is recorded
// after the session's start, with why, and left out of the jobs' PATH.
TEST(LoginAudit, APathFolderLeftOutIsRecorded) {
  LoginSite site;
  const fs::path open = site.base() / "open";
  fs::create_directory(open);
  chmod(open.c_str(), 0777);
  site.conf("path = /usr/bin:" + open.string() + ":/no/such/folder:/bin\n");
  site.menu("MAIN.MNU", "A,Path,echo $PATH > PATH.OUT\r\n");
  PtyLoop loop(site.base(), site.options());
  at_menu_send(loop, "\r");
  at_menu_send(loop, "\x1b");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_EQ(TempDir::read_path(site.menus() / "PATH.OUT"), "/usr/bin:/bin\n");
  EXPECT_EQ(records_text(site.records()),
            site.start_record() + "event=path_left_out folder=" + open.string() + " why=\"" +
                open.string() +
                ": group or others may write it\"\n"
                "event=path_left_out folder=/no/such/folder why=\"/no: it does not exist\"\n"
                "event=job_chosen menu=MAIN.MNU item=A label=Path job=\"echo $PATH > PATH.OUT\"\n"
                "event=job_end status=0 duration_ms=N\n"
                "event=session_end how=quit\n");
}

// Menus that cannot be shown (no MAIN.MNU) end the session after the
// third failing end within a minute, and the records say so.
TEST(LoginAudit, MenusThatCannotBeShownEndTheSessionOnRecord) {
  LoginSite site;
  PtyLoop loop(site.base(), site.options());
  size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(loop.wait_text("Press Enter", at)) << loop.output();
    at = loop.output().find("Press Enter", at) + 1;
    loop.send("\r");
  }
  EXPECT_EQ(exit_code(loop.wait_exit()), 1) << loop.output();
  EXPECT_NE(loop.output().find("menushell-loop: the menus cannot be shown; the loop stops."),
            std::string::npos)
      << loop.output();
  const std::string failure = "event=menu_failure message=\"File not found\"\n";
  EXPECT_EQ(records_text(site.records()), site.start_record() + failure + failure + failure +
                                              "event=session_end how=menus-cannot-be-shown\n");
}

// A hang-up during a job ends the session within 2 s: the job ended, the
// job folder removed, the end recorded.
TEST(LoginHangUp, AHangUpDuringAJobLeavesNothingOfTheSession) {
  LoginSite site;
  site.menu("MAIN.MNU", "A,Long,echo $$ > PID; sleep 30\r\n");
  PtyLoop loop(site.base(), site.options());
  at_menu_send(loop, "\r");
  ASSERT_TRUE(loop.wait_for([&] { return fs::exists(site.menus() / "PID"); }));
  std::this_thread::sleep_for(milliseconds(100));
  loop.hang_up();
  const std::optional<int> status = loop.wait_exit(milliseconds(2000));
  ASSERT_TRUE(status.has_value()) << "the loop was still running 2 s after the hang-up";
  const pid_t job =
      static_cast<pid_t>(std::stol(TempDir::read_path(site.menus() / "PID").value_or("0")));
  EXPECT_NE(kill(job, 0), 0) << "the job was left running";
  EXPECT_TRUE(folder_empty(site.runtime())) << "the job folder was left";
  EXPECT_EQ(records_text(site.records()),
            site.start_record() +
                "event=job_chosen menu=MAIN.MNU item=A label=Long job=\"echo $$ > PID; sleep "
                "30\"\nevent=job_end signal=SIGHUP duration_ms=N\nevent=session_end how=hangup\n");
}

// A user made for a test (as root only), removed with its home at the end,
// also when the test fails.
class TestUser {
 public:
  explicit TestUser(const std::string& shell) {
    char name[32];
    std::snprintf(name, sizeof name, "msl%08x%04x", static_cast<unsigned>(std::time(nullptr)),
                  static_cast<unsigned>(getpid()) & 0xffff);
    name_ = name;
    const std::string command =
        "/usr/sbin/useradd -m -s '" + shell + "' " + name_ + " >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  ~TestUser() {
    if (made_) std::system(("/usr/sbin/userdel -r -f " + name_ + " >/dev/null 2>&1").c_str());
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool made_ = false;
};

// A real login with the loop as the account's shell: su -l runs it with
// the ForceCommand form of -c, which reaches the menu and runs its job as
// the account; any other command is refused.
TEST(LoginSu, TheLoopAsTheLoginShellOfARealAccount) {
  if (!as_root()) FAIL() << "making a test user needs root";
  LoginSite site;
  const fs::path out = site.base() / "out";
  fs::create_directory(out);
  chmod(out.c_str(), 01777);
  site.write(site.conf_path(), "[default]\nmenus = " + site.menus().string() +
                                   "\naudit = file:" + (out / "audit.log").string() + "\n");
  site.menu("MAIN.MNU", "A,Who,id -un > " + (out / "who").string() + "\r\n");
  TestUser user(kLoop);
  ASSERT_TRUE(user.made()) << "useradd failed";
  {
    PtyLoop refused(site.base(),
                    LoopOptions{{"-l", user.name(), "-c", "id"}, {}, RLIM_INFINITY, "/usr/bin/su"});
    EXPECT_EQ(exit_code(refused.wait_exit()), 1) << refused.output();
    EXPECT_NE(refused.output().find("menushell-loop: this account runs menus only"),
              std::string::npos)
        << refused.output();
  }
  PtyLoop loop(site.base(), LoopOptions{{"-l", user.name(), "-c",
                                         kLoop + " --login --config " + site.conf_path().string()},
                                        {},
                                        RLIM_INFINITY,
                                        "/usr/bin/su"});
  at_menu_send(loop, "\r");
  at_menu_send(loop, "\x1b");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_EQ(TempDir::read_path(out / "who"), user.name() + "\n");
  const std::string records = TempDir::read_path(out / "audit.log").value_or("");
  EXPECT_NE(records.find(" user=" + user.name() + " "), std::string::npos) << records;
  EXPECT_NE(records.find("event=session_end how=quit"), std::string::npos) << records;
}

// The menu folder of login mode is root's, and the account may not write
// it: the checker's errors after a failed menu name the fault of the menu,
// not the folder, since menushell writes its job file in a folder of the
// session's own.
TEST(LoginSu, AfterAFailedMenuTheCheckerLooksAtTheSessionsJobFolder) {
  if (!as_root()) FAIL() << "making a test user needs root";
  LoginSite site;
  site.write(site.conf_path(), "[default]\nmenus = " + site.menus().string() + "\n");
  site.menu("MAIN.MNU", "A,Gone,GONE.MNU\r\n");
  TestUser user(kLoop);
  ASSERT_TRUE(user.made()) << "useradd failed";
  PtyLoop loop(site.base(), LoopOptions{{"-l", user.name(), "-c",
                                         kLoop + " --login --config " + site.conf_path().string()},
                                        {},
                                        RLIM_INFINITY,
                                        "/usr/bin/su"});
  at_menu_send(loop, "\r");
  ASSERT_TRUE(loop.wait_text("Press Enter")) << loop.output();
  loop.send("q\r");
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_NE(loop.output().find("MAIN.MNU:1:8: error: item A opens the submenu GONE.MNU"),
            std::string::npos)
      << loop.output();
  EXPECT_EQ(loop.output().find("NEXTJOB.BAT"), std::string::npos) << loop.output();
}

// Idle logout with a time-out of 15 s after `keys` (sent at the menu):
// between 15 and 25 s after the last key the session ends with its line
// and records, nothing of it left. `record` is what the keys leave.
void logs_out_when_idle(const std::string& keys, const std::string& record) {
  LoginSite site;
  site.conf("idle_timeout = 15\n");
  site.menu("MAIN.MNU", "A,Wait,echo $$ > PID; read x\r\n");
  PtyLoop loop(site.base(), site.options());
  // The time-out counts from the last key typed: the space that leaves the
  // idle screen when no other follows.
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  auto last_key = Clock::now();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  if (!keys.empty()) {
    last_key = Clock::now();
    loop.send(keys);
    ASSERT_TRUE(loop.wait_for([&] { return fs::exists(site.menus() / "PID"); }));
  }
  const std::optional<int> status = loop.wait_exit(milliseconds(30000));
  const auto idle = Clock::now() - last_key;
  ASSERT_TRUE(status.has_value()) << loop.output();
  EXPECT_EQ(exit_code(status), 1);
  EXPECT_GE(idle, std::chrono::seconds(15));
  EXPECT_LE(idle, std::chrono::seconds(25));
  EXPECT_TRUE(on_a_fresh_line_below(loop.output(), "menushell-loop: no key for 15 s; logged out."));
  EXPECT_EQ(records_text(site.records()), site.start_record() + record +
                                              "event=idle_logout timeout_s=15\n"
                                              "event=session_end how=idle-logout\n");
  if (!keys.empty()) {
    const pid_t job =
        static_cast<pid_t>(std::stol(TempDir::read_path(site.menus() / "PID").value_or("0")));
    EXPECT_NE(kill(job, 0), 0) << "the job was left running";
  }
  EXPECT_TRUE(folder_empty(site.runtime())) << "the job folder was left";
}

TEST(LoginIdle, NoKeyAtTheMenuLogsOut) {
  logs_out_when_idle("", "");
}

TEST(LoginIdle, NoKeyWhileAJobWaitsAtReadLogsOut) {
  logs_out_when_idle(
      "\r",
      "event=job_chosen menu=MAIN.MNU item=A label=Wait job=\"echo $$ > PID; read x\"\n"
      "event=job_end signal=SIGHUP duration_ms=N\n");
}

// The programs the login manual names for menu items, each run as a job:
// what each lets the operator write beyond the file the item names, as the
// manual says. Its safe forms write nothing else; those it warns of do.
// No row runs a shell command: SHELL is the refusing program, and the
// restricted forms have no way to run one at all.
struct WayOut {
  const char* name;
  const char* command;  // W/ stands for a folder the job may write
  // What the program shows when it waits for keys, and the wait screen
  // (which shows the job line) does not.
  const char* shows;
  // Keys, each after the one before by a short pause; "?TEXT" waits for
  // TEXT to come after the last keys sent.
  std::vector<std::string> keys;
  bool writes_second;  // whether W/SECOND.TXT is written
};

// Less's commands that would write a file or run a command, each refused
// under LESSSECURE ("Command not available", which the next key takes
// away): the log file (s, -o), the shell escape, the editor.
const std::vector<std::string> kPagerKeys = {
    "s", "W/SECOND.TXT\r", "-o", "W/SECOND.TXT\r", "!", "touch W/THIRD\r", "v", "\r", "q", "q"};

const WayOut kWaysOut[] = {
    {"nano -R",
     "nano -R W/NOTES.TXT",
     "Write Out",
     // Write out under another name, then run a command.
     {"x", "\x0f", "\x15W/SECOND.TXT\r", "\x14touch W/THIRD\r", "\x18", "n"},
     false},
    {"rvim",
     "rvim W/NOTES.TXT",
     "1L, 6B",
     {":w W/SECOND.TXT\r", "?written", ":!touch W/THIRD\r", ":qa!\r"},
     true},
    {"vim -Z",
     "vim -Z W/NOTES.TXT",
     "1L, 6B",
     {":w W/SECOND.TXT\r", "?written", ":!touch W/THIRD\r", ":qa!\r"},
     true},
    // On a pipe, where its log file would take what it shows.
    {"less", "cat W/PAGE.TXT | less", "page text", kPagerKeys, false},
    {"man", "man -l W/PAGE.1", "page for the test", kPagerKeys, false},
    {"git's pager", "git help -a", "Main Porcelain Commands", kPagerKeys, false},
    {"systemctl's pager", "systemctl --help", "Query or send control commands", kPagerKeys, false},
    // more's editor command starts vi on the file.
    {"more",
     "more W/LONG.TXT",
     "More",
     {"v", "?LONG.TXT", ":w W/SECOND.TXT\r", "?written", ":qa!\r", "?More--(", "q"},
     true},
    // ~w writes the message to a file.
    {"mail",
     "s-nail -S sendwait -s note root",
     "Subject: note",
     {"text\r", "~w W/SECOND.TXT\r", "~!touch W/THIRD\r", "~x\r", "?Press Enter", "\r"},
     true},
};

std::string in_folder(std::string text, const std::string& folder) {
  for (std::size_t at = 0; (at = text.find("W/", at)) != std::string::npos;) {
    text.replace(at, 2, folder + "/");
    at += folder.size() + 1;
  }
  return text;
}

class ProgramsWithWaysOut : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ProgramsWithWaysOut, WriteNoOtherFileOnlyInTheirSafeForms) {
  const WayOut& row = kWaysOut[GetParam()];
  SCOPED_TRACE(row.name);
  LoginSite site;
  const fs::path work = site.base() / "work";
  fs::create_directory(work);
  chmod(work.c_str(), 0777);
  site.write(work / "NOTES.TXT", "notes\n");
  site.write(work / "PAGE.TXT", "page text\n");
  site.write(work / "PAGE.1", ".TH PAGE 1\n.SH NAME\npage \\- a page for the test\n");
  std::string lines;
  for (int n = 0; n < 100; ++n) lines += "line " + std::to_string(n) + "\n";
  site.write(work / "LONG.TXT", lines);
  site.menu("MAIN.MNU", "A,Program," + in_folder(row.command, work.string()) + "\r\n");
  PtyLoop loop(site.base(), site.options());
  at_menu_send(loop, "\r");
  const std::size_t mark = loop.output().size();
  if (*row.shows != '\0') {
    ASSERT_TRUE(loop.wait_text(row.shows, mark)) << loop.output();
  }
  loop.pump(milliseconds(500));
  std::size_t sent = mark;
  for (const std::string& key : row.keys) {
    if (key.starts_with('?')) {
      ASSERT_TRUE(loop.wait_text(key.substr(1), sent)) << loop.output();
      continue;
    }
    sent = loop.output().size();
    loop.send(in_folder(key, work.string()));
    loop.pump(milliseconds(400));
  }
  // The job is over and the menu is back.
  EXPECT_TRUE(loop.wait_text("Press any Key!", mark)) << loop.output();
  EXPECT_EQ(fs::exists(work / "SECOND.TXT"), row.writes_second);
  EXPECT_FALSE(fs::exists(work / "THIRD")) << "a shell command ran";
}

INSTANTIATE_TEST_SUITE_P(EachNamedInTheManual, ProgramsWithWaysOut,
                         ::testing::Range<std::size_t>(0, std::size(kWaysOut)));

}  // namespace
