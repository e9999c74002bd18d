// An sshd of the tests' own: never the system's service, never port 22. It
// listens on a free loopback port, with a host key and a client key made for
// it in a fresh folder, its own configuration and logs there, and is gone
// with the folder when the fixture ends. As root it logs in a user made for
// the test (removed with its home at the end, also when a test fails);
// otherwise the user running the tests.
//
// As root the folder is a new one of /run, root's and mode 755 like every
// folder above it, so that sshd's StrictModes takes the keys there wherever
// the checkout is (a clone under /tmp too). It records the pid of the test
// process, the account and the PAM service file it made: a later fixture
// removes what a run that was killed left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ms::test {

class SshServer {
 public:
  struct Options {
    // The account's settings: a `Match` block (User, as the fixture names
    // the account) holding these lines, e.g. "ForceCommand /bin/echo hi".
    std::vector<std::string> match_lines;
    // Lines for the global part of sshd_config.
    std::vector<std::string> global_lines;
    // The login shell of a user the fixture makes (as root only).
    std::string login_shell = "/bin/sh";
    // The sftp subsystem: "internal-sftp" or the path of sftp-server.
    std::string sftp = "internal-sftp";
    // UsePAM yes, with the PAM stack of the system's sshd as shipped
    // (/etc/pam.d/sshd), copied to a service of the server's own name for
    // as long as it runs (as root only). Authentication stays key-only.
    bool use_pam = false;
  };

  explicit SshServer(Options options);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Empty when the server runs; otherwise why it does not (the test fails
  // with it).
  const std::string& problem() const { return problem_; }
  // True when the account is one the fixture made (the tests run as root).
  bool own_user() const { return own_user_; }

  const std::string& user() const { return user_; }
  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // The PAM service the server runs under (the name of its file in
  // /etc/pam.d); empty without PAM.
  const std::string& pam_service() const { return pam_service_; }
  // The account's home folder.
  const std::string& home() const { return home_; }
  // Writes the account's line in the server's authorized keys file (a
  // root-owned file when the tests run as root) with `options` before the
  // key, e.g. `command="id"`; empty for the plain key.
  bool set_key_options(const std::string& options);
  // The client key's public line, for a file the account writes itself.
  std::string public_key() const;
  // The arguments of an ssh client that logs in with the client key,
  // before the destination: -F /dev/null, the key, the port, no known-hosts
  // file, batch mode. `extra` comes after them.
  std::vector<std::string> client_args(const std::vector<std::string>& extra) const;
  // client_args, then user@127.0.0.1, then `command`.
  std::vector<std::string> login_args(const std::vector<std::string>& extra,
                                      const std::vector<std::string>& command = {}) const;
  // The server's log so far (for a failing test's message).
  std::string log() const;

 private:
  bool make_folder();
  bool make_user(const std::string& shell);
  bool use_pam();
  bool write_files(const Options& options);
  bool start();

  std::string problem_;
  std::string folder_;
  std::string sshd_ = "/usr/sbin/sshd";  // what is started: a link to it with PAM
  std::string pam_service_;
  std::string user_;
  std::string home_;
  bool own_user_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The message of a test that cannot run because it is not root: the SSH
// tests make accounts of their own, and only root can.
std::string needs_root(const std::string& what);

// A loopback port nobody listens on now (the kernel's pick for port 0); 0
// when none can be had.
int free_port();

// What a connection to the loopback `port` reads after sending `hello`,
// until the far end closes it or five quiet seconds pass; "(no listener)"
// when nothing listened within fifteen seconds.
std::string read_through(int port, const std::string& hello);

// Starts a program with its standard descriptors on /dev/null; its pid, or
// -1 when it cannot be started.
pid_t start_quiet(const std::vector<std::string>& argv);

// Runs a program with its output (stdout and stderr together) captured and
// no terminal; returns the exit status as waitpid gives it, -1 when it
// could not be run or took longer than `timeout_ms` (then it is killed).
int run_captured(const std::vector<std::string>& argv, std::string& output, int timeout_ms = 20000);

}  // namespace ms::test
