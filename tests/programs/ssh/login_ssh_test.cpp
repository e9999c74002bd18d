// Login mode over a real sshd, in both setups of the login manual: the menu
// reaches the client's screen; a command the client asks for is refused
// with its line and record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "both_setups.hpp"
#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {
namespace {

class LoginOverSsh : public BothSetups {
 protected:
};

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
  // With where the client is: this test's own address and port.
  EXPECT_TRUE(std::regex_search(
      site().records(), std::regex("event=refused what=id why=\"the SSH client asked for a "
                                   "command\" client=(127\\.0\\.0\\.1|::1) port=[1-9][0-9]*\n")))
      << site().records();
}

INSTANTIATE_TEST_SUITE_P(Setups, LoginOverSsh, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
