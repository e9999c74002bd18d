// Login mode over a real sshd, in both setups of the login manual: the menu
// reaches the client's screen; a command the client asks for is refused
// with its line and record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {
namespace {

class LoginOverSsh : public ::testing::TestWithParam<Setup> {
 protected:
  static void SetUpTestSuite() { servers_ = new LoginServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    if (const std::string why = servers_->skip(GetParam()); !why.empty()) GTEST_SKIP() << why;
  }
  LoginSite& site() { return servers_->site(GetParam()); }
  SshServer& server() { return servers_->server(GetParam()); }

  static LoginServers* servers_;
};

LoginServers* LoginOverSsh::servers_ = nullptr;

TEST_P(LoginOverSsh, TheMenuReachesTheClientsScreen) {
  site().clear_records();
  PtyProcess client(kSsh, server().login_args({"-tt"}), {});
  // The menu starts on its idle screen; a key brings up the menu, and Esc
  // at the top menu logs out.
  ASSERT_TRUE(client.wait_until([&] { return client.screen().contains("Press any Key!"); }, 20000))
      << client.output() << server().log();
  client.send(" ");
  EXPECT_TRUE(client.wait_until([&] { return client.screen().contains("Hello operator"); }, 20000))
      << client.output();
  client.pump(300);
  client.send("\x1b");
  EXPECT_TRUE(client.wait_exit(20000)) << client.output() << site().records();
  EXPECT_NE(site().records().find("event=session_end how=quit"), std::string::npos)
      << site().records();
}

TEST_P(LoginOverSsh, ACommandTheClientAsksForIsRefused) {
  site().clear_records();
  std::string out;
  const int refused = run_captured(ssh_argv(server(), {"-T"}, {"id"}), out);
  EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1) << refused << out;
  EXPECT_NE(out.find("menushell-loop: this account runs menus only"), std::string::npos) << out;
  EXPECT_EQ(out.find("uid="), std::string::npos) << out;
  EXPECT_NE(
      site().records().find("event=refused what=id why=\"the SSH client asked for a command\""),
      std::string::npos)
      << site().records();
}

INSTANTIATE_TEST_SUITE_P(Setups, LoginOverSsh,
                         ::testing::Values(Setup::login_shell, Setup::sh_shell),
                         [](const auto& info) { return std::string(setup_name(info.param)); });

}  // namespace
}  // namespace ms::test
