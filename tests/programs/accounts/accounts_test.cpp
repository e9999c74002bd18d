// Every way the host starts an account's shell, through its own su,
// runuser, sudo and login: for an account whose passwd entry names the
// login shell's front (or the loop) as its shell, each one is a session in
// login mode, on the host's default settings file, with the account's
// records; an account with another shell gets the loop's plain mode.
//
// These need root (accounts are made and removed, su and login run as
// root) and run under the ctest label "root"; as another user they fail.
// Each start gets a private /etc: an overlay on the host's, in a mount
// namespace of its own, holding /etc/menushell/login.conf, so the host's
// own settings are neither read nor touched.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "login_site.hpp"
#include "loop_harness.hpp"
#include "sshd_fixture.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;
using loop::LoopOptions;
using loop::PtyLoop;

// An account made for a test, with `shell` as its login shell; removed
// with its home and whatever it still runs at the end.
class Account {
 public:
  explicit Account(const std::string& shell) {
    static int made = 0;
    char name[32];
    std::snprintf(name, sizeof name, "msa%06x%02x", static_cast<unsigned>(::getpid()) & 0xffffff,
                  made++ & 0xff);
    name_ = name;
    // Another test may hold the passwd file's lock for a moment.
    for (int tries = 0; tries < 20 && !made_; ++tries) {
      std::string out;
      made_ = run_captured({"/usr/sbin/useradd", "-m", "-s", shell, name_}, out) == 0;
      if (!made_) {
        why_ = out;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  ~Account() {
    if (!made_) return;
    std::string ignored;
    run_captured({"/usr/bin/pkill", "-KILL", "-u", name_}, ignored);
    run_captured({"/usr/sbin/userdel", "-r", "-f", name_}, ignored);
  }
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  bool made() const { return made_; }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string why_;
  bool made_ = false;
};

void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// The site's settings as the host's default settings file, in an /etc of
// one start's own: `command` run in a new mount namespace, on an overlay
// of /etc whose upper folder (in the site, root's) holds
// menushell/login.conf.
std::vector<std::string> with_private_etc(const LoginSite& site, int n,
                                          const std::vector<std::string>& command) {
  const fs::path upper = site.base() / ("etc-" + std::to_string(n));
  const fs::path work = site.base() / ("etc-work-" + std::to_string(n));
  fs::create_directories(upper / "menushell");
  fs::create_directories(work);
  // The overlay's top folder takes the upper folder's owner and mode.
  ::chmod(upper.c_str(), 0755);
  ::chmod((upper / "menushell").c_str(), 0755);
  fs::copy_file(site.conf(), upper / "menushell/login.conf");
  ::chmod((upper / "menushell/login.conf").c_str(), 0644);
  std::vector<std::string> argv = {
      "--mount",
      "--propagation",
      "private",
      "--",
      "/bin/sh",
      "-c",
      "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + upper.string() +
          ",workdir=" + work.string() + " /etc && exec \"$@\"",
      "sh"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// One start: the menu comes up, its idle screen is left with a key and
// Esc at the top menu ends the session. Empty when it went so; else what
// was seen.
std::string session(const LoginSite& site, int n, const std::vector<std::string>& command) {
  LoopOptions options{with_private_etc(site, n, command), {}};
  options.program = "/usr/bin/unshare";
  PtyLoop loop(site.base(), options);
  if (!loop.wait_ready()) return "no menu came up:\n" + loop.output();
  loop.send(" ");
  if (!loop.wait_ready()) return "the menu did not take a key:\n" + loop.output();
  loop.send("\x1b");
  const std::optional<int> status = loop.wait_exit();
  if (!status) return "the session did not end:\n" + loop.output();
  return "";
}

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_FAIL() << "these tests make accounts and run su and login: run them as root, or "
                      "leave them out with ctest -LE root";
  }
};

TEST_F(Accounts, EveryStartOfTheFrontAsShellIsALogin) {
  LoginSite site;
  Account op(kFront);
  ASSERT_TRUE(op.made()) << op.why();
  const std::string& name = op.name();
  struct Row {
    const char* what;
    std::vector<std::string> command;
  };
  const std::vector<Row> rows = {
      {"su without '-'", {"/usr/bin/su", name}},
      {"su -", {"/usr/bin/su", "-", name}},
      {"su -s with the front", {"/usr/bin/su", "-s", kFront, name}},
      {"runuser -l", {"/usr/sbin/runuser", "-l", name}},
      {"sudo -i", {"/usr/bin/sudo", "-i", "-u", name}},
      {"login on a terminal", {"/usr/bin/login", "-f", name}},
      // As the account's login left it: SHELL the passwd entry's.
      {"a program that runs $SHELL",
       {"/usr/sbin/runuser", "-u", name, "--", "/usr/bin/env", "SHELL=" + kFront, "/bin/sh", "-c",
        "exec \"$SHELL\""}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    site.clear_records();
    EXPECT_EQ(session(site, n++, row.command), "");
    const std::string records = site.records();
    // The account's own session, started through the front, on the
    // default settings file's menus.
    EXPECT_NE(records.find(" user=" + name + " "), std::string::npos) << records;
    EXPECT_NE(records.find("event=session_start "), std::string::npos) << records;
    EXPECT_NE(records.find(" menus=" + site.menus().string() +
                           " menus_real=" + site.menus().string() + " dropped="),
              std::string::npos)
        << records;
    EXPECT_NE(records.find("event=session_end how=quit"), std::string::npos) << records;
  }
}

// A session reached with su from another login names who logged in first,
// as the kernel keeps it for the login; one whose login was the account's
// own does not.
TEST_F(Accounts, ASwitchFromAnotherLoginNamesWhoLoggedIn) {
  LoginSite site;
  Account op(kFront);
  ASSERT_TRUE(op.made()) << op.why();
  const passwd* pw = ::getpwnam(op.name().c_str());
  ASSERT_NE(pw, nullptr);
  struct Row {
    std::string login_uid;  // what the login before su left
    std::string recorded;   // what session_start has after menus_real
  };
  const Row rows[] = {
      {"0", " login_uid=0 login_user=root dropped="},
      {std::to_string(pw->pw_uid), " dropped="},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.login_uid);
    site.clear_records();
    EXPECT_EQ(session(site, n++,
                      {"/bin/sh", "-c",
                       "echo " + row.login_uid + " > /proc/self/loginuid && exec /usr/bin/su - " +
                           op.name()}),
              "");
    const std::string records = site.records();
    EXPECT_NE(records.find(" menus_real=" + site.menus().string() + row.recorded),
              std::string::npos)
        << records;
  }
}

// An account set up before the front, with the loop itself as its shell:
// su without '-' once started the loop outside login mode, on the menus of
// the caller's working folder.
TEST_F(Accounts, TheLoopAsShellIsALoginToo) {
  LoginSite site;
  // Menus where su is started that plain mode would show.
  write_file(site.base() / "MAIN.MNU", "A,Not the login's menu,echo plain\r\n", 0644);
  Account op(loop::kLoop);
  ASSERT_TRUE(op.made()) << op.why();
  const std::vector<std::vector<std::string>> starts = {
      {"/usr/bin/su", op.name()},
      {"/usr/sbin/runuser", "-u", op.name(), "--", "/usr/bin/env", "SHELL=" + loop::kLoop,
       "/bin/sh", "-c", "exec \"$SHELL\""},
  };
  int n = 0;
  for (const std::vector<std::string>& start : starts) {
    SCOPED_TRACE(start.front());
    site.clear_records();
    EXPECT_EQ(session(site, n++, start), "");
    const std::string records = site.records();
    EXPECT_NE(records.find("event=session_start "), std::string::npos) << records;
    EXPECT_NE(records.find(" user=" + op.name() + " "), std::string::npos) << records;
    EXPECT_EQ(records.find(" dropped="), std::string::npos) << records;
  }
}

// Another account's shell is its own: the loop it runs is in plain mode,
// on the menus of the folder it names, and writes no record.
TEST_F(Accounts, AnotherAccountRunsTheLoopInPlainMode) {
  LoginSite site;
  Account other("/bin/sh");
  ASSERT_TRUE(other.made()) << other.why();
  // A folder of menus the account may write its job file in.
  const fs::path own = site.base() / "own";
  fs::create_directory(own);
  ::chmod(own.c_str(), 0777);
  write_file(own / "MAIN.MNU", "A,Own menu,echo own\r\n", 0644);
  EXPECT_EQ(
      session(site, 0, {"/usr/sbin/runuser", "-u", other.name(), "--", loop::kLoop, own.string()}),
      "");
  EXPECT_EQ(site.records(), "");
}

}  // namespace
}  // namespace ms::test
