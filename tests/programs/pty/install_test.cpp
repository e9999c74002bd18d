// The installed programs: `cmake --install` into a scratch prefix, then the
// installed menushell and the installed loop on the installed demo, in a
// pseudo-terminal, with nothing of the build tree on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <string>

#include "pty_harness.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "menushell-prefix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    const std::string cmd = "'" CMAKE_COMMAND "' --install '" PROJECT_BINARY_DIR "' --prefix '" +
                            prefix_.string() + "' > '" + prefix_.string() + "/install.log' 2>&1";
    install_status_ = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() { fs::remove_all(prefix_); }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << "see " << prefix_ / "install.log"; }

  static fs::path prefix_;
  static int install_status_;
};
fs::path Installed::prefix_;
int Installed::install_status_ = -1;

bool executable(const fs::path& p) {
  return fs::is_regular_file(p) && access(p.c_str(), X_OK) == 0;
}

TEST_F(Installed, FilesWhereTheyBelong) {
  for (const char* prog :
       {"menushell", "menushell-loop", "menushell-dirfile", "menushell-shot", "menushell-check"})
    EXPECT_TRUE(executable(prefix_ / "bin" / prog)) << prog;
  // The operators' login shell, where install_paths.hpp says, for everyone
  // to run and no one but root to change.
  const fs::path front = prefix_ / "lib/menushell/menushell-login-shell";
  EXPECT_TRUE(executable(front));
  EXPECT_EQ(fs::status(front).permissions(), fs::perms(0755));
  for (const char* page :
       {"man1/menushell.1.gz", "man1/menushell-loop.1.gz", "man1/menushell-dirfile.1.gz",
        "man1/menushell-shot.1.gz", "man1/menushell-check.1.gz", "man5/menushell-menus.5.gz"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man" / page)) << page;
  const fs::path doc = prefix_ / "share/doc/menushell";
  for (const char* file :
       {"README.md", "copyright", "changelog.gz", "login.conf", "examples/demo/MAIN.MNU",
        "examples/demo/ROLVEK.EXE", "examples/demo/PHONES.DIR"})
    EXPECT_TRUE(fs::is_regular_file(doc / file)) << file;
  EXPECT_FALSE(fs::exists(doc / "examples/demo/.gitattributes"));
  // The demo's programs keep their run bits; the rest is for reading.
  for (const auto& e : fs::directory_iterator(doc / "examples/demo")) {
    const bool program = e.path().extension() == ".EXE";
    const auto mode = static_cast<unsigned>(e.status().permissions());
    EXPECT_EQ(mode, program ? 0755u : 0644u) << e.path().filename() << " " << std::oct << mode;
  }
}

// An administrator who copies the installed demo with `cp -a` to make a
// menu folder of their own gets one that passes the check as it is.
TEST_F(Installed, ACopyOfTheDemoKeepingItsModesNeedsNothingFixed) {
  const fs::path copy = prefix_ / "copied-demo";
  const std::string cmd =
      "cp -a '" + (prefix_ / "share/doc/menushell/examples/demo").string() + "' '" + copy.string() +
      "' && '" + (prefix_ / "bin/menushell-check").string() + "' -C '" + copy.string() + "' 2>&1";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) said.append(buf, n);
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "");
}

TEST_F(Installed, MenushellTellsItsVersion) {
  PtyProcess p((prefix_ / "bin/menushell").string(), {"--version"}, {});
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0);
  EXPECT_EQ(p.output(), "menushell " MENUSHELL_VERSION "\r\n");
}

TEST_F(Installed, LoopRunsTheDemoFromAWritableCopy) {
  PtyProcess::Options o;
  o.env = {"PATH=/usr/bin:/bin", "MENUSHELL"};
  PtyProcess p((prefix_ / "bin/menushell-loop").string(), {"--demo", "my menus"}, o);
  // The demo's idle box, then its menu.
  ASSERT_TRUE(p.wait_until([&] { return p.screen().contains("demo menus"); }, 10000))
      << p.output().substr(0, 400);
  p.send(" ");
  ASSERT_TRUE(p.wait_until([&] { return p.screen().contains("System information"); }, 10000));
  p.pump(200);
  p.send(keys::kEsc);  // Esc at the top menu ends the loop
  ASSERT_TRUE(p.wait_exit(10000));
  EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0) << p.status();
  const fs::path copy = fs::path(p.dir()) / "my menus";
  EXPECT_TRUE(fs::is_regular_file(copy / "MAIN.MNU"));
  EXPECT_TRUE(executable(copy / "ROLVEK.EXE"));
  EXPECT_EQ(access((copy / "MAIN.MNU").c_str(), W_OK), 0);
}

}  // namespace
}  // namespace ms::test
