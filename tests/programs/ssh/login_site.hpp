// A menu account over a real sshd, in the ways the login manual sets one
// up: (A) the reference setup: the account's login shell is the front
// that starts the loop with only the variables it reads, and the sshd
// block's ForceCommand runs the front in login mode; (B) the login shell
// is /bin/sh and only ForceCommand runs the front (the way that cannot
// keep the login's environment from /bin/sh's loader); (C) setup A on an
// sshd with UsePAM yes and the PAM stack of the system's sshd, whose
// session modules add to the login's environment (pam_env reads
// ~/.pam_environment). The site holds the menus, the settings file and the
// audit file in a fresh folder of /tmp that passes the loop's trust test:
// root's own as the tests run in CI, else the test user's, named with
// --trusted-owner.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sshd_fixture.hpp"

namespace ms::test {

inline constexpr const char* kSsh = "/usr/bin/ssh";
inline const std::string kLoop = PROJECT_BINARY_DIR "/menushell-loop";
inline const std::string kFront = PROJECT_BINARY_DIR "/menushell-login-shell";

enum class Setup { login_shell, sh_shell, pam };

// "A", "B" or "C", for test names and traces.
const char* setup_name(Setup setup);
// Why `setup` cannot run here before any server is made (A and C make the
// account, as root); empty when it can.
std::string setup_problem(Setup setup);

class LoginSite {
 public:
  // `menu` is MAIN.MNU; `settings` are extra lines for the [default] entry.
  explicit LoginSite(const std::string& menu = "A,Hello operator,echo hello\r\n",
                     const std::vector<std::string>& settings = {});
  ~LoginSite();
  LoginSite(const LoginSite&) = delete;
  LoginSite& operator=(const LoginSite&) = delete;

  std::filesystem::path base() const { return base_; }
  std::filesystem::path menus() const { return base_ / "menus"; }
  std::string conf() const { return (base_ / "login.conf").string(); }
  std::filesystem::path audit() const { return base_ / "audit" / "audit.log"; }

  // Writes `bytes` as the menu folder's file `name`.
  void write_menu_file(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;
  // The audit records so far, and forgetting them.
  std::string records() const;
  void clear_records() const;

 private:
  std::filesystem::path base_;
};

// The front in login mode on the site's settings, as sshd's ForceCommand.
std::string force_command(const LoginSite& site);

// The login manual's sshd block for a menu account, with `force` as its
// ForceCommand.
std::vector<std::string> reference_block(const std::string& force);

// An sshd whose account gets the reference block for `site` in `setup`;
// `more_match` lines are added to the block (a later line of the same
// keyword does not override an earlier one in sshd, so these only add),
// `global` lines go before the block.
SshServer::Options login_options(const LoginSite& site, Setup setup,
                                 const std::vector<std::string>& more_match = {},
                                 const std::vector<std::string>& global = {},
                                 const std::string& sftp = "internal-sftp");

// The ssh client's full argv: ssh, the server's login arguments with
// `extra`, then `command`.
std::vector<std::string> ssh_argv(const SshServer& server, const std::vector<std::string>& extra,
                                  const std::vector<std::string>& command = {});

// A site and a server for each setup, made when first asked for and kept
// for a test suite. Setups A and C need an account the fixture makes
// (root); otherwise `problem` says why.
class LoginServers {
 public:
  explicit LoginServers(std::string menu = "A,Hello operator,echo hello\r\n",
                        std::vector<std::string> settings = {},
                        std::vector<std::string> more_match = {});
  LoginSite& site(Setup setup);
  SshServer& server(Setup setup);
  // Empty when the setup can run here; else why not.
  std::string problem(Setup setup);

 private:
  struct One {
    std::unique_ptr<LoginSite> site;
    std::unique_ptr<SshServer> server;
  };
  One& get(Setup setup);

  std::string menu_;
  std::vector<std::string> settings_;
  std::vector<std::string> more_match_;
  One ones_[3];
};

}  // namespace ms::test
