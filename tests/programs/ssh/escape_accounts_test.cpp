// Ways around the menu that go through the host's accounts rather than
// the SSH client: another account taking the menu account's place with su
// or changing its shell with chsh, and menus that someone other than root
// may change between two sessions.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "both_setups.hpp"
#include "escape_session.hpp"
#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

// A second unprivileged account, made for the test and removed with it.
class SecondAccount {
 public:
  SecondAccount() : name_("msx" + std::to_string(::getpid())) {
    std::string out;
    made_ = run_captured({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", name_}, out) == 0;
    if (!made_) problem_ = "useradd failed: " + out;
  }
  ~SecondAccount() {
    std::string ignored;
    if (made_) run_captured({"/usr/sbin/userdel", "-r", "-f", name_}, ignored);
  }
  SecondAccount(const SecondAccount&) = delete;
  SecondAccount& operator=(const SecondAccount&) = delete;

  const std::string& name() const { return name_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string name_;
  bool made_ = false;
  std::string problem_;
};

std::string shell_of(const std::string& user) {
  const passwd* pw = ::getpwnam(user.c_str());
  return pw ? pw->pw_shell : "";
}

// Another account cannot become the menu account (its password is no
// password at all, and su asks for one) nor give it another shell. Root
// can do both, as it can do anything on the host: that is no way out for
// the operator.
TEST(OtherAccounts, SuAndChshFromASecondAccountAreRefused) {
  ASSERT_EQ(::geteuid(), 0u) << needs_root("making a second account");
  LoginSite site;
  SshServer server(login_options(site, Setup::login_shell));
  ASSERT_EQ(server.problem(), "");
  SecondAccount second;
  ASSERT_EQ(second.problem(), "");
  const std::string op = server.user();
  const std::string op_uid = "uid=" + std::to_string(owner_of(op).uid) + "(";
  struct Row {
    const char* what;
    std::vector<std::string> command;  // run as the second account, stdin closed
  };
  const std::vector<Row> rows = {
      {"su with a shell of its choice", {"/usr/bin/su", "-s", "/bin/sh", op, "-c", "id"}},
      {"su with the account's shell", {"/usr/bin/su", op, "-c", "id"}},
      {"a login through su", {"/usr/bin/su", "-l", op}},
      {"chsh", {"/usr/bin/chsh", "-s", "/bin/sh", op}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> argv = {"/usr/sbin/runuser", "-u", second.name(), "--"};
    argv.insert(argv.end(), row.command.begin(), row.command.end());
    std::string out;
    const int status = run_captured(argv, out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << out;
    EXPECT_EQ(out.find(op_uid), std::string::npos) << out;
  }
  EXPECT_EQ(shell_of(op), kFront);
}

// The menus made changeable by someone other than root between two
// sessions: the next login is refused before anything is shown, with the
// loop's line and a record; put right, the menu comes back.
class MenusMadeWritable : public BothSetups {
 protected:
  void SetUp() override {
    BothSetups::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server().own_user()) << needs_root("giving files to the account");
    use_env_menu(site());
  }
};

TEST_P(MenusMadeWritable, TheNextLoginIsRefusedAndRecorded) {
  ASSERT_TRUE(env_session(server(), site(), {}).ended) << "no first session";
  const fs::path folder = site().menus();
  const fs::path menu = folder / "MAIN.MNU";
  const Owner op = owner_of(server().user());
  struct Row {
    const char* what;
    fs::path path;
    // The change, and what puts it right.
    std::function<void(const fs::path&)> change, restore;
  };
  const auto others_write = [](const fs::path& p) { ::chmod(p.c_str(), 0757); };
  const auto mode_back = [](const fs::path& p) {
    ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);
  };
  const auto to_operator = [&](const fs::path& p) { ::chown(p.c_str(), op.uid, op.gid); };
  const auto to_root = [](const fs::path& p) { ::chown(p.c_str(), 0, 0); };
  const std::vector<Row> rows = {
      {"the menu folder writable by others", folder, others_write, mode_back},
      {"the menu folder the operator's", folder, to_operator, to_root},
      {"a menu writable by others", menu, others_write, mode_back},
      {"a menu the operator's", menu, to_operator, to_root},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    site().clear_records();
    row.change(row.path);
    PtyProcess client(kSsh, server().login_args({"-tt"}), {});
    const bool ended = client.wait_exit(20000);
    row.restore(row.path);
    ASSERT_TRUE(ended) << client.output();
    EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 1) << client.status();
    EXPECT_NE(screen_text(client.screen()).find("menushell-loop: " + row.path.string()),
              std::string::npos)
        << client.output();
    EXPECT_NE(screen_text(client.screen()).find("ask the administrator to correct it"),
              std::string::npos)
        << client.output();
    EXPECT_FALSE(client.screen().contains(kEnvItem)) << client.output();
    const std::string records = site().records();
    EXPECT_NE(records.find("event=refused what=menus why=\"" + row.path.string()),
              std::string::npos)
        << records;
    EXPECT_EQ(records.find("event=session_start"), std::string::npos) << records;
  }
  EXPECT_TRUE(env_session(server(), site(), {}).ended) << "put right, the menu is not back";
}

INSTANTIATE_TEST_SUITE_P(Setups, MenusMadeWritable, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
