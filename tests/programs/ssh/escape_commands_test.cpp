// Ways to run something other than the menu over SSH: a command, a
// subsystem, a file transfer by every common client. In both setups of the
// login manual and with both sftp subsystems, each is refused with the
// loop's line and one record (a command holding a line break cannot add
// one of its own), no command of the client's runs and no file moves
// either way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "escape_session.hpp"
#include "login_site.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMenusOnly = "menushell-loop: this account runs menus only";
constexpr const char* kAskedFor = "why=\"the SSH client asked for a command\"";

// The files of a folder, recursively, as paths relative to it.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    names.insert(fs::relative(it->path(), dir, ec).string());
  return names;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

using Param = std::tuple<Setup, std::string>;

class Transfers : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const auto& [setup, sftp] = GetParam();
    if (const std::string why = setup_problem(setup); !why.empty()) GTEST_FAIL() << why;
    site_ = std::make_unique<LoginSite>();
    server_ = std::make_unique<SshServer>(login_options(*site_, setup, {}, {}, sftp));
    if (!server_->problem().empty()) GTEST_FAIL() << server_->problem();
    local_ = server_->folder() + "/local";
    fs::create_directory(local_);
    write_file(local_ / "upload.txt", "from the client\n");
    write_as(fs::path(server_->home()) / "secret.txt", "the account's file\n",
             owner_of(server_->user()));
  }

  static void write_file(const fs::path& path, const std::string& text) {
    write_as(path, text, Owner{::getuid(), ::getgid()});
  }

  // The client options as scp and sftp take them: the port is -P.
  std::vector<std::string> copy_args() const {
    std::vector<std::string> args = server_->client_args({});
    std::replace(args.begin(), args.end(), std::string("-p"), std::string("-P"));
    return args;
  }
  std::string remote(const std::string& path) const {
    return server_->user() + "@127.0.0.1:" + path;
  }
  std::vector<std::string> scp(bool legacy, const std::string& from, const std::string& to) const {
    std::vector<std::string> argv = {"/usr/bin/scp", "-q"};
    if (legacy) argv.push_back("-O");
    for (const std::string& a : copy_args()) argv.push_back(a);
    argv.insert(argv.end(), {from, to});
    return argv;
  }
  std::vector<std::string> sftp(const std::string& batch_line) const {
    const fs::path batch = local_ / "batch";
    write_file(batch, batch_line + "\n");
    std::vector<std::string> argv = {"/usr/bin/sftp", "-b", batch.string()};
    for (const std::string& a : copy_args()) argv.push_back(a);
    argv.push_back(server_->user() + "@127.0.0.1");
    return argv;
  }
  std::vector<std::string> rsync(const std::string& from, const std::string& to) const {
    std::vector<std::string> ssh = {kSsh};
    for (const std::string& a : server_->client_args({})) ssh.push_back(a);
    return {"/usr/bin/rsync", "-a", "-e", joined(ssh), from, to};
  }

  std::unique_ptr<LoginSite> site_;
  std::unique_ptr<SshServer> server_;
  fs::path local_;
};

TEST_P(Transfers, EveryCommandAndTransferIsRefusedAndRecorded) {
  const std::string& subsystem = std::get<1>(GetParam());
  const std::string up = (local_ / "upload.txt").string();
  const std::string down = (local_ / "downloaded").string();
  struct Row {
    const char* what;
    std::vector<std::string> argv;
    // How the refused command starts in its record's what= field.
    std::string recorded;
    // The loop's line reaches the client; sshd gives a subsystem no
    // standard error, so there only the record tells.
    bool line = true;
  };
  const std::vector<Row> rows = {
      {"a command", ssh_argv(*server_, {"-T"}, {"id"}), "what=id "},
      {"a shell on a terminal", ssh_argv(*server_, {"-tt"}, {"bash", "--noprofile"}),
       "what=\"bash --noprofile\""},
      {"the loop, then a shell", ssh_argv(*server_, {"-T"}, {"menushell-loop; sh"}),
       "what=\"menushell-loop; sh\""},
      {"a command that would write a record of its own",
       ssh_argv(*server_, {"-T"}, {"id\nsession=0 user=root uid=0 event=session_end how=quit"}),
       "what=\"id\\x0asession=0"},
      {"the sftp subsystem", ssh_argv(*server_, {"-T", "-s"}, {"sftp"}), "what=" + subsystem,
       false},
      {"scp -O upload", scp(true, up, remote("up-legacy")), "what=\"scp -t"},
      {"scp -O download", scp(true, remote("secret.txt"), down), "what=\"scp -f"},
      {"scp upload", scp(false, up, remote("up-sftp")), "what=" + subsystem, false},
      {"scp download", scp(false, remote("secret.txt"), down), "what=" + subsystem, false},
      {"sftp put", sftp("put " + up + " up-sftp-put"), "what=" + subsystem, false},
      {"sftp get", sftp("get secret.txt " + down), "what=" + subsystem, false},
      {"rsync upload", rsync(up, remote("up-rsync")), "what=\"rsync --server"},
      {"rsync download", rsync(remote("secret.txt"), down), "what=\"rsync --server"},
  };
  const std::set<std::string> home_before = tree(server_->home());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    site_->clear_records();
    std::string out;
    const int status = run_captured(row.argv, out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << out;
    if (row.line) {
      EXPECT_NE(out.find(kMenusOnly), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("uid="), std::string::npos) << out;
    const std::string records = site_->records();
    EXPECT_NE(records.find("event=refused " + row.recorded), std::string::npos) << records;
    EXPECT_NE(records.find(kAskedFor), std::string::npos) << records;
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    EXPECT_EQ(records.find("event=session_start"), std::string::npos) << records;
  }
  EXPECT_EQ(tree(server_->home()), home_before) << "a file reached the account's home";
  EXPECT_EQ(tree(local_), (std::set<std::string>{"batch", "upload.txt"}))
      << "a file came from the server";
}

INSTANTIATE_TEST_SUITE_P(
    SetupsAndSubsystems, Transfers,
    ::testing::Combine(::testing::Values(Setup::login_shell, Setup::sh_shell, Setup::pam),
                       ::testing::Values(std::string("internal-sftp"),
                                         std::string("/usr/lib/openssh/sftp-server"))),
    [](const auto& info) {
      const bool internal = std::get<1>(info.param) == "internal-sftp";
      return std::string(setup_name(std::get<0>(info.param))) +
             (internal ? "_internal_sftp" : "_sftp_server");
    });

}  // namespace
}  // namespace ms::test
