// sshd's settings for one operator, as sshd itself works them out with its
// Match blocks (sshd -T -C user=NAME,host=localhost,addr=ADDR), held to
// what login mode needs: the forced command in the one form the login
// shell accepts, no forwarding, tunnel, ~/.ssh/rc or user environment, a
// terminal, the locale alone from the client, one session per connection,
// and keys in files that pass the trust test.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deployment.hpp"

namespace ms::check {

// Each setting sshd -T printed (names in small letters), with every value
// it printed for it in order.
using SshdSettings = std::map<std::string, std::vector<std::string>>;

struct SshdRun {
  std::optional<SshdSettings> settings;  // nullopt: not run, or it failed
  std::optional<Finding> finding;        // why not (a note), or its failure
};

// Runs sshd -T for `user` coming from `addr` (an IP address), when sshd is
// there and the check may run it (as root).
SshdRun sshd_settings(const SystemPlaces& places, const std::string& user, const std::string& addr);

// What the settings are held to.
struct SshdExpect {
  const Account* account = nullptr;
  std::string front;         // the login shell's path
  std::string loop;          // the loop's path
  std::string conf_file;     // the settings file the check read
  std::string default_conf;  // what a session reads without --config
  std::string from;          // the address sshd was asked about
  uid_t trusted = 0;
};

struct SshdJudgement {
  std::vector<Finding> found;  // on `config_file`, no line
  // The files sshd reads the user's keys from, their tokens expanded.
  std::vector<std::string> keys_files;
  bool user_rc = true;           // PermitUserRC is not no
  bool user_environment = true;  // PermitUserEnvironment is not no
};

SshdJudgement judge_sshd(const SshdSettings& settings, const SshdExpect& expect,
                         const std::string& config_file);

// Whether `addr` is an IPv4 or IPv6 address as sshd's -C takes one.
bool ip_address(const std::string& addr);

}  // namespace ms::check
