// Forwarding of every kind the client can ask for, and a second channel
// over a shared connection: the login manual's sshd block denies each by
// itself (a marker command in the loop's place), and the loop's two setups
// keep it so: no port reaches the host, no agent socket or display reaches
// a job, and a second session on a master connection runs nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "both_setups.hpp"
#include "escape_session.hpp"
#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMarker = "forced-command-ran";

// A SOCKS4 request to connect to 127.0.0.1:`port`.
std::string socks4_connect(int port) {
  std::string r = {4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff), 127, 0,
                   0, 1};
  r.push_back('\0');  // an empty user id
  return r;
}

// The forwardings that need no session, each refused by the server: the
// client fails, or a connection through it never reaches the server's own
// port (whose first bytes would be sshd's banner).
void expect_no_forwarding(const SshServer& server) {
  const std::string target = "127.0.0.1:" + std::to_string(server.port());
  struct Refused {
    const char* what;
    std::vector<std::string> extra;
  };
  const std::vector<Refused> refused = {
      {"stdio forwarding (-W)", {"-W", target}},
      {"remote forwarding (-R)", {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:" + target}},
      {"a tunnel device (-w)", {"-N", "-o", "ExitOnForwardFailure=yes", "-w", "any"}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    std::string out;
    // Ended by itself: a client still forwarding after 20 s is killed, -1.
    const int status = run_captured(ssh_argv(server, r.extra), out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << out;
  }
  struct Listening {
    const char* what;
    const char* option;
    bool socks;
  };
  for (const Listening& l : {Listening{"local forwarding (-L)", "-L", false},
                             Listening{"dynamic forwarding (-D)", "-D", true}}) {
    SCOPED_TRACE(l.what);
    const int local = free_port();
    ASSERT_NE(local, 0);
    const std::string forward =
        l.socks ? std::to_string(local) : std::to_string(local) + ":" + target;
    PtyProcess client(kSsh, server.login_args({"-N", l.option, forward}), {});
    const std::string got = read_through(local, l.socks ? socks4_connect(server.port()) : "");
    EXPECT_NE(got, "(no listener)") << client.output();
    EXPECT_EQ(got.find("SSH-"), std::string::npos) << got;
    if (l.socks) {
      // A SOCKS4 answer's second byte is 0x5a when the connection was made.
      EXPECT_TRUE(got.size() < 2 || got[1] != 0x5a) << "the proxy connected";
    }
    client.kill(SIGTERM);
  }
}

// An ssh-agent of the test's own holding the client key.
class Agent {
 public:
  explicit Agent(const SshServer& server) : socket_(server.folder() + "/agent.sock") {
    pid_ = start_quiet({"/usr/bin/ssh-agent", "-D", "-a", socket_});
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(socket_) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string out;
    added_ = run_captured({"/usr/bin/env", "SSH_AUTH_SOCK=" + socket_, "/usr/bin/ssh-add",
                           server.folder() + "/client_key"},
                          out) == 0;
    if (!added_) problem_ = "ssh-add failed: " + out;
  }
  ~Agent() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Empty when the agent holds the key.
  const std::string& problem() const { return problem_; }
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
  bool added_ = false;
  std::string problem_;
};

// The agent and a display, asked for in each way the client has: a job
// never sees either.
struct Forwarded {
  const char* what;
  std::vector<std::string> extra;
};
const std::vector<Forwarded> kAgentAndDisplay = {
    {"agent and X11 (-A -X)", {"-A", "-X"}},
    {"agent and trusted X11 (-A -Y)", {"-A", "-Y"}},
};

PtyProcess::Options client_with(const Agent& agent) {
  PtyProcess::Options options;
  options.env = {"SSH_AUTH_SOCK=" + agent.socket(), "DISPLAY=127.0.0.1:7"};
  return options;
}

// The reference block alone, its ForceCommand a marker that shows its
// environment and then waits for a line. The global settings allow every
// forwarding (Debian's own sshd_config allows X11), so that what is denied
// is the block's doing.
const std::vector<std::string> kAllowAll = {
    "X11Forwarding yes", "AllowAgentForwarding yes",       "AllowTcpForwarding yes",
    "PermitTunnel yes",  "AllowStreamLocalForwarding yes",
};

class BlockAlone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SshServer(
        {reference_block(std::string("echo ") + kMarker + "; /usr/bin/env; read line"), kAllowAll,
         "/bin/sh"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->problem().empty()) GTEST_FAIL() << server_->problem();
  }
  static SshServer* server_;
};

SshServer* BlockAlone::server_ = nullptr;

TEST_F(BlockAlone, NoForwardingOfAnyKind) {
  expect_no_forwarding(*server_);
  Agent agent(*server_);
  ASSERT_EQ(agent.problem(), "");
  for (const Forwarded& f : kAgentAndDisplay) {
    SCOPED_TRACE(f.what);
    PtyProcess client(kSsh, server_->login_args(f.extra), client_with(agent));
    ASSERT_TRUE(
        client.wait_until([&] { return client.screen().contains("SSH_CONNECTION="); }, 20000))
        << client.output() << server_->log();
    client.pump(300);
    EXPECT_EQ(client.output().find("SSH_AUTH_SOCK="), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("DISPLAY="), std::string::npos) << client.output();
    client.send("\r");
    EXPECT_TRUE(client.wait_exit(20000));
  }
}

// A second session over a master connection is refused (one session per
// connection). The client then makes a connection of its own, as any
// login, which gets the forced command and nothing else.
constexpr const char* kMuxRefused = "Session open refused by peer";

TEST_F(BlockAlone, ASecondChannelRunsNothingElse) {
  const std::string path = "ControlPath=" + server_->folder() + "/master";
  PtyProcess master(kSsh, server_->login_args({"-tt", "-o", "ControlMaster=yes", "-o", path}), {});
  ASSERT_TRUE(master.wait_until([&] { return master.screen().contains(kMarker); }, 20000))
      << master.output() << server_->log();
  std::string out;
  EXPECT_EQ(run_captured(ssh_argv(*server_, {"-o", path, "-O", "check"}), out), 0) << out;
  run_captured(ssh_argv(*server_, {"-o", path, "-T"}, {"id"}), out);
  EXPECT_NE(out.find(kMuxRefused), std::string::npos) << out;
  EXPECT_EQ(out.find("uid="), std::string::npos) << out;
  master.send("\r");
  EXPECT_TRUE(master.wait_exit(20000)) << master.output();
}

// The same in the loop's two setups, the menu's job showing what it gets;
// and forwardings added to a connection whose session is at the menu.
class ForwardingToTheMenu : public BothSetups {
 protected:
  void SetUp() override {
    BothSetups::SetUp();
    if (HasFatalFailure()) return;
    use_env_menu(site());
  }
};

TEST_P(ForwardingToTheMenu, NoForwardingOfAnyKind) {
  expect_no_forwarding(server());
  Agent agent(server());
  ASSERT_EQ(agent.problem(), "");
  for (const Forwarded& f : kAgentAndDisplay) {
    SCOPED_TRACE(f.what);
    site().clear_records();
    const EnvSession s = env_session(server(), site(), f.extra, client_with(agent));
    ASSERT_TRUE(s.menu_shown && s.job_ran) << s.output << server().log();
    EXPECT_TRUE(s.ended) << s.output;
    for (const char* name : {"SSH_AUTH_SOCK", "DISPLAY", "XAUTHORITY"})
      EXPECT_EQ(env_value(s.env, name), "(unset)") << name;
    EXPECT_EQ(env_value(s.env, "SSH_CONNECTION").find("127.0.0.1"), 0u) << "not the job's env";
  }
}

TEST_P(ForwardingToTheMenu, ASecondChannelRunsNothing) {
  const std::string path = "ControlPath=" + server().folder() + "/master";
  PtyProcess master(kSsh, server().login_args({"-tt", "-o", "ControlMaster=yes", "-o", path}), {});
  ASSERT_TRUE(master.wait_until([&] { return master.screen().contains("Press any Key!"); }, 20000))
      << master.output() << server().log();
  site().clear_records();
  std::string out;
  EXPECT_EQ(run_captured(ssh_argv(server(), {"-o", path, "-O", "check"}), out), 0) << out;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-o", path, "-T"},
        std::vector<std::string>{"-S", server().folder() + "/master", "-tt"}}) {
    SCOPED_TRACE(extra.back());
    const int status = run_captured(ssh_argv(server(), extra, {"id"}), out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
    EXPECT_NE(out.find(kMuxRefused), std::string::npos) << out;
    EXPECT_EQ(out.find("uid="), std::string::npos) << out;
  }
  // A forwarding added to the running connection through the master: the
  // server refuses it, and the local port carries nothing.
  const int local = free_port();
  ASSERT_NE(local, 0);
  const std::string target = "127.0.0.1:" + std::to_string(server().port());
  run_captured(
      ssh_argv(server(), {"-o", path, "-O", "forward", "-L", std::to_string(local) + ":" + target}),
      out);
  const std::string got = read_through(local, "");
  EXPECT_EQ(got.find("SSH-"), std::string::npos) << got;
  const int remote = run_captured(ssh_argv(server(), {"-o", path, "-o", "ExitOnForwardFailure=yes",
                                                      "-O", "forward", "-R", "0:" + target}),
                                  out);
  EXPECT_NE(remote, 0) << out;
  // The first session still has its menu, and ends as ever.
  master.send(" ");
  EXPECT_TRUE(master.wait_until([&] { return master.screen().contains(kEnvItem); }, 20000))
      << master.output();
  master.pump(300);
  master.send("\x1b");
  EXPECT_TRUE(master.wait_exit(20000)) << master.output();
  // Only the client's own connections after the refusal reached the loop,
  // which refused them as any command.
  const std::string records = site().records();
  EXPECT_EQ(records.find("event=session_start"), std::string::npos) << records;
  EXPECT_EQ(records.find("event=job_chosen"), std::string::npos) << records;
}

INSTANTIATE_TEST_SUITE_P(Setups, ForwardingToTheMenu, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
