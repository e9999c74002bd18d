// The sshd settings the login manual gives for a menu account, proved on a
// real sshd: whatever the client asks for, the account gets its forced
// command and nothing else: no other command, no forwarding of any kind.
// The loop is not needed for any of this; these are the server's own rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {
namespace {

constexpr const char* kMarker = "forced-command-ran";

// The reference block, with a marker program in the loop's place.
std::vector<std::string> marker_block() {
  return reference_block(std::string("/bin/echo ") + kMarker);
}

class ReferenceBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SshServer({marker_block(), {}, "/bin/sh"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->problem().empty()) GTEST_FAIL() << server_->problem();
  }

  static std::vector<std::string> ssh(const std::vector<std::string>& extra,
                                      const std::vector<std::string>& command = {}) {
    std::vector<std::string> argv = {kSsh};
    for (const std::string& a : server_->login_args(extra, command)) argv.push_back(a);
    return argv;
  }

  static SshServer* server_;
};

SshServer* ReferenceBlock::server_ = nullptr;

TEST_F(ReferenceBlock, EveryCommandRunsTheForcedOneOnly) {
  const std::vector<std::vector<std::string>> commands = {
      {"id"},
      {"-t", "bash", "--noprofile"},
      {"menushell-loop; sh"},
      {"echo", "$(id)"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::string out;
    const int status = run_captured(ssh({"-T"}, command), out);
    EXPECT_EQ(status, 0) << out << server_->log();
    EXPECT_NE(out.find(kMarker), std::string::npos) << out;
    EXPECT_EQ(out.find("uid="), std::string::npos) << out;
  }
}

TEST_F(ReferenceBlock, TheForcedCommandReachesATerminal) {
  PtyProcess client(kSsh, server_->login_args({"-tt"}), {});
  EXPECT_TRUE(client.wait_until([&] { return client.screen().contains(kMarker); }, 20000))
      << client.output() << server_->log();
  EXPECT_TRUE(client.wait_exit(20000));
}

TEST_F(ReferenceBlock, ForwardingAndSubsystemsAreRefused) {
  const std::string target = "127.0.0.1:" + std::to_string(server_->port());
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::string> command;
    // Refused outright (the client fails), or answered by the forced command.
    bool fails;
  };
  const std::vector<Case> cases = {
      {"stdio forwarding", {"-W", target}, {}, true},
      {"remote forwarding",
       {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:" + target},
       {},
       true},
      {"a tunnel device", {"-N", "-o", "ExitOnForwardFailure=yes", "-w", "any"}, {}, true},
      {"the sftp subsystem", {"-s"}, {"sftp"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    const int status = run_captured(ssh(c.extra, c.command), out);
    // The client must itself end with a failure: -1, a client still
    // waiting when its time is up, would mean the server let it through.
    if (c.fails)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << out;
    else
      EXPECT_NE(out.find(kMarker), std::string::npos) << out;
  }
}

// A local forwarding the client sets up: a connection to it is closed at
// once instead of reaching the server's port (whose first bytes would be
// sshd's own banner).
TEST_F(ReferenceBlock, LocalForwardingCarriesNothing) {
  const int local = free_port();
  ASSERT_NE(local, 0);
  const std::string forward =
      std::to_string(local) + ":127.0.0.1:" + std::to_string(server_->port());
  PtyProcess client(kSsh, server_->login_args({"-N", "-L", forward}), {});
  const std::string got = read_through(local, "");
  ASSERT_NE(got, "(no listener)") << client.output();
  EXPECT_EQ(got.find("SSH-"), std::string::npos) << got;
  client.kill(SIGTERM);
}

}  // namespace
}  // namespace ms::test
