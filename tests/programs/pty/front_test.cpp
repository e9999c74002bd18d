// The login shell's front in a pseudo-terminal, as a login starts it: the
// loop comes up in login mode with only the variables it reads, and the
// session's first record names those the front dropped, never their
// values. A library that the login's LD_PRELOAD names is never loaded,
// where the loop started directly as the shell loads it before its main.
//
// The site's folders are root's when the tests run as root, else the test
// user's, named with --trusted-owner.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front_env.hpp"
#include "install_paths.hpp"
#include "login_site.hpp"
#include "loop_harness.hpp"

namespace ms::test {
namespace {

using loop::LoopOptions;
using loop::PtyLoop;
namespace fs = std::filesystem;

std::vector<std::string> login_args(const LoginSite& site) {
  std::vector<std::string> args = {"--login", "--config", site.conf()};
  if (::geteuid() != 0) {
    const passwd* pw = ::getpwuid(::getuid());
    args.insert(args.end(), {"--trusted-owner", pw ? pw->pw_name : ""});
  }
  return args;
}

int exit_code(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The session's records, and the names of its session_start's dropped
// field (empty when there is no such field).
std::set<std::string> dropped_names(const std::string& records, bool& has_field) {
  std::set<std::string> names;
  const std::string start = records.substr(0, records.find('\n'));
  const std::size_t at = start.find(" dropped=");
  has_field = start.find("event=session_start") != std::string::npos && at != std::string::npos;
  if (!has_field) return names;
  std::istringstream list(start.substr(at + 9, start.find(' ', at + 1) - at - 9));
  for (std::string name; std::getline(list, name, ',');) names.insert(name);
  return names;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The NUL-separated entries of /proc/PID/environ, by name.
std::set<std::string> environment_names(pid_t pid) {
  std::set<std::string> names;
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/environ"));
  for (std::string entry; std::getline(in, entry, '\0');)
    names.insert(entry.substr(0, entry.find('=')));
  return names;
}

// The menu up: its idle screen left with a key, then Esc at the top menu.
void quit_from_menu(PtyLoop& loop) {
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send(" ");
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  loop.send("\x1b");
}

TEST(Front, StartsTheLoopInLoginModeWithOnlyWhatItReads) {
  LoginSite site;
  LoopOptions options{login_args(site),
                      {"GLIBC_TUNABLES=glibc.malloc.check=3", "NIS_PATH=/tmp/nis-secret",
                       "RESOLV_HOST_CONF=/tmp/resolv-secret", "LD_LIBRARY_PATH=/tmp/lib-secret",
                       "X-Y=1", "LANG=C.UTF-8"}};
  options.program = kFront;
  PtyLoop loop(site.base(), options);
  ASSERT_TRUE(loop.wait_ready()) << loop.output();
  // The loop's own environment (pid unchanged by the exec): only names of
  // the front's list. Login mode keeps other users of the account out of
  // /proc/PID, so only root can look.
  if (::geteuid() == 0) {
    const std::set<std::string> names = environment_names(loop.pid());
    for (const std::string& name : names)
      EXPECT_TRUE(front::keeps(name.data(), name.size())) << name << " reached the loop";
    EXPECT_TRUE(names.contains("TERM") && names.contains("LANG")) << names.size();
  }
  quit_from_menu(loop);
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();

  const std::string records = site.records();
  bool has_field = false;
  const std::set<std::string> names = dropped_names(records, has_field);
  ASSERT_TRUE(has_field) << records;
  for (const char* name : {"GLIBC_TUNABLES", "NIS_PATH", "RESOLV_HOST_CONF", "LD_LIBRARY_PATH",
                           "MENUSHELL", "MENUSHELL_CHECK", "X%2DY"})
    EXPECT_TRUE(names.contains(name)) << name << " in " << records;
  for (const char* name : {"TERM", "LANG"}) EXPECT_FALSE(names.contains(name)) << name;
  EXPECT_EQ(records.find("secret"), std::string::npos) << "a value reached the record: " << records;
  EXPECT_NE(records.find("event=session_end how=quit"), std::string::npos) << records;
}

// The front's own arguments reach the loop as they came: a command is
// still refused, and the front's argument is no part of what is recorded.
TEST(Front, HandsOnItsArgumentsUnchanged) {
  LoginSite site;
  std::vector<std::string> args = login_args(site);
  args.insert(args.begin(), {"-c", "id"});
  LoopOptions options{args, {}};
  options.program = kFront;
  PtyLoop loop(site.base(), options);
  EXPECT_EQ(exit_code(loop.wait_exit()), 1) << loop.output();
  EXPECT_EQ(loop.output(), "menushell-loop: this account runs menus only\r\n");
}

// The build's installed copy starts the loop where this build installs it,
// and nothing is installed there while it is tested.
TEST(Front, SaysWhyWhenTheLoopCannotStart) {
  const std::string installed = install_paths::kLoop;
  if (::access(installed.c_str(), F_OK) == 0)
    GTEST_FAIL() << installed << " is installed: this test needs a prefix with nothing in it";
  LoopOptions options{{"--login"}, {}};
  options.program = PROJECT_BINARY_DIR "/install/menushell-login-shell";
  PtyLoop loop(fs::temp_directory_path(), options);
  EXPECT_EQ(exit_code(loop.wait_exit()), 1) << loop.output();
  EXPECT_EQ(loop.output(),
            "menushell-login-shell: cannot start " + installed + ": No such file or directory\r\n");
}

// TZ reaches the loop, which hands a plain zone on to the jobs; the loop's
// own C library reads TZ for the time stamps of the records it sends to
// syslog. One that names a file of the operator's is never opened: here a
// FIFO, which would hold the first record up for as long as no one writes.
TEST(Front, AZoneFileTheLoginNamesIsNeverRead) {
  LoginSite site;
  std::ofstream(site.conf(), std::ios::trunc)
      << "[default]\nmenus = " << site.menus().string() << "\naudit = syslog\n";
  const fs::path zone = site.base() / "zone";
  ASSERT_EQ(::mkfifo(zone.c_str(), 0644), 0);
  LoopOptions options{login_args(site), {"TZ=:" + zone.string()}};
  options.program = kFront;
  PtyLoop loop(site.base(), options);
  quit_from_menu(loop);
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
}

#ifdef PRELOAD_MARKER_LIBRARY
// The attack of a login's ~/.pam_environment: LD_PRELOAD of a library the
// operator wrote. The loop started directly loads it before its main; the
// front, linked statically, loads nothing, and neither does the loop it
// starts.
TEST(Front, NoLibraryTheLoginNamesIsLoaded) {
  LoginSite site;
  const std::string mark = (site.base() / "PRELOADED").string();
  const std::vector<std::string> env = {"LD_PRELOAD=" PRELOAD_MARKER_LIBRARY};
  {
    PtyLoop loop(site.base(), LoopOptions{login_args(site), env});
    quit_from_menu(loop);
    EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
    // The mark's program is the loop: the library works, and the loader
    // of a dynamically linked shell runs it.
    EXPECT_EQ(read_text(mark), loop::kLoop + "\n");
    fs::remove(mark);
  }
  site.clear_records();
  LoopOptions options{login_args(site), env};
  options.program = kFront;
  PtyLoop loop(site.base(), options);
  quit_from_menu(loop);
  EXPECT_EQ(exit_code(loop.wait_exit()), 0) << loop.output();
  EXPECT_FALSE(fs::exists(mark)) << read_text(mark);
  EXPECT_FALSE(fs::exists(site.menus() / "PRELOADED"));
  bool has_field = false;
  EXPECT_TRUE(dropped_names(site.records(), has_field).contains("LD_PRELOAD")) << site.records();
}
#endif

}  // namespace
}  // namespace ms::test
