// menushell-check --login-conf FILE --user NAME, beyond the settings file:
// the rest of what one operator's login goes through. The passwd entry and
// the home folder, the files that PAM and sshd read from it at login,
// /etc/shells, the PAM services that read the user's environment file,
// sshd's own settings for the user (sshd -T), and the programs of the
// user's menus that have a way out of them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "login/login_config.hpp"

namespace ms::check {

// An account as the passwd and group databases give it.
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> gids;          // every group, the primary one first
  std::vector<std::string> groups;  // their names, in that order
  std::string home;
  std::string shell;
};

// The account named `name`; nullopt when there is none.
std::optional<Account> lookup_account(const std::string& name);

// Where the check finds the system's files and programs. The program
// always checks the real ones (system_places()); only code that calls the
// checker as a library, as its tests do, can give others. No option or
// variable of the environment can point a check that runs as root at
// files or a program of someone's choosing.
struct SystemPlaces {
  std::string passwd = "/etc/passwd";  // only to name the entry's line
  std::string shells = "/etc/shells";
  std::string pam_dir = "/etc/pam.d";
  std::string sshd = "/usr/sbin/sshd";
  std::string sshd_config = "/etc/ssh/sshd_config";
  std::string login_shell;  // the front; empty: the installed one
  std::string loop;         // empty: the installed loop
  // Whether sshd -T may be run; nullopt: when the check runs as root.
  std::optional<bool> root;
  // An account in place of the passwd database's entry for --user.
  std::optional<Account> account;
};
const SystemPlaces& system_places();

struct Finding {
  enum class Level { error, warning, note };
  std::string file;  // the file, or the folder, the finding is about
  int line = 0;      // 0: none
  int column = 0;    // 0: none
  Level level = Level::error;
  std::string text;
};

// Writes FILE[:LINE[:COLUMN]]: LEVEL: TEXT lines.
void write_findings(const std::vector<Finding>& found, std::ostream& out);

struct DeploymentRequest {
  Account account;
  std::string conf_file;  // the settings file the check read
  // What the settings give the user; null when they refuse it.
  const login::Settings* settings = nullptr;
  const login::ConfigSection* section = nullptr;
  std::string from = "127.0.0.1";  // the client address for sshd's Match blocks
  uid_t trusted = 0;               // trusted as well as root (--trusted-owner)
  const SystemPlaces* places = nullptr;
};

// Everything found, in the order: passwd entry, home and its files,
// /etc/shells, PAM, sshd, the menus' jobs.
std::vector<Finding> check_deployment(const DeploymentRequest& request);

}  // namespace ms::check
