// Login mode over a real sshd, set up as the login manual's reference block
// has it: the account's login shell is the loop and its ForceCommand runs
// the loop in login mode. The menu reaches the client's screen; a command
// the client asks for is refused with its line and record.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_harness.hpp"
#include "sshd_fixture.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSsh = "/usr/bin/ssh";
const std::string kLoop = PROJECT_BINARY_DIR "/menushell-loop";

void write_file(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

// The menus and the settings file, root's (as the tests run in CI) or the
// test user's own, and a folder where the account may write its audit file.
class Site {
 public:
  Site() {
    std::string pattern = "/tmp/menushell-ssh-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    ::chmod(base_.c_str(), 0755);
    fs::create_directory(base_ / "menus");
    ::chmod((base_ / "menus").c_str(), 0755);
    write_file(base_ / "menus" / "MAIN.MNU", "A,Hello operator,echo hello\r\n", 0644);
    fs::create_directory(base_ / "audit");
    ::chmod((base_ / "audit").c_str(), 01777);
    write_file(conf(),
               "[default]\nmenus = " + (base_ / "menus").string() +
                   "\naudit = file:" + audit().string() + "\n",
               0644);
  }
  ~Site() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string conf() const { return (base_ / "login.conf").string(); }
  fs::path audit() const { return base_ / "audit" / "audit.log"; }
  std::string records() const {
    std::ifstream in(audit());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path base_;
};

std::string force_command(const Site& site) {
  std::string command = "ForceCommand " + kLoop + " --login --config " + site.conf();
  if (::geteuid() != 0) {
    const passwd* pw = ::getpwuid(::getuid());
    command += std::string(" --trusted-owner ") + (pw ? pw->pw_name : "");
  }
  return command;
}

class LoginOverSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new Site();
    server_ = new SshServer(
        {{force_command(*site_), "DisableForwarding yes", "PermitTunnel no", "PermitUserRC no",
          "PermitTTY yes", "AcceptEnv LANG LC_*", "MaxSessions 1", "ClientAliveInterval 15"},
         {"PermitUserEnvironment no"},
         kLoop});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
  }

  static Site* site_;
  static SshServer* server_;
};

Site* LoginOverSsh::site_ = nullptr;
SshServer* LoginOverSsh::server_ = nullptr;

TEST_F(LoginOverSsh, TheMenuReachesTheClientsScreen) {
  PtyProcess client(kSsh, server_->login_args({"-tt"}), {});
  // The menu starts on its idle screen; a key brings up the menu, and Esc
  // at the top menu logs out.
  ASSERT_TRUE(client.wait_until([&] { return client.screen().contains("Press any Key!"); }, 20000))
      << client.output() << server_->log();
  client.send(" ");
  EXPECT_TRUE(client.wait_until([&] { return client.screen().contains("Hello operator"); }, 20000))
      << client.output();
  client.pump(300);
  client.send("\x1b");
  EXPECT_TRUE(client.wait_exit(20000)) << client.output() << site_->records();
  EXPECT_NE(site_->records().find("event=session_end how=quit"), std::string::npos)
      << site_->records();
}

TEST_F(LoginOverSsh, ACommandTheClientAsksForIsRefused) {
  std::string out;
  std::vector<std::string> argv = {kSsh};
  for (const std::string& a : server_->login_args({"-T"}, {"id"})) argv.push_back(a);
  const int refused = run_captured(argv, out);
  EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1) << refused << out;
  EXPECT_NE(out.find("menushell-loop: this account runs menus only"), std::string::npos) << out;
  EXPECT_EQ(out.find("uid="), std::string::npos) << out;
  EXPECT_NE(
      site_->records().find("event=refused what=id why=\"the SSH client asked for a command\""),
      std::string::npos)
      << site_->records();
}

}  // namespace
}  // namespace ms::test
