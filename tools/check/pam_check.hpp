// Which PAM services have pam_env.so read a user's own environment file
// (~/.pam_environment unless user_envfile= names another), read as
// Linux-PAM reads them: @include, include and substack followed, each
// pam_succeed_if.so line before a module judged for the one account so
// that the jump it takes for that account is taken here too.
#pragma once

#include <string>
#include <vector>

#include "deployment.hpp"

namespace ms::check {

// A pam_env.so line that reads the user's environment file.
struct PamEnvRead {
  std::string service;  // the service whose stack reaches it: "sshd"
  std::string file;     // the file that holds the line
  int line = 0;
  std::string type;     // its module type: "session" (or "auth")
  std::string envfile;  // the file it reads, relative to the home
  std::string through;  // "FILE:LINE" of the include that reached it; empty
                        // when the service's own file holds it
};

struct PamReport {
  std::vector<PamEnvRead> reads;
  // Files PAM reads that the check could not read whole, include loops.
  std::vector<Finding> trouble;
};

// What the stacks of `services` (files of `pam_dir`) read for `account`.
// A service without a file is left out.
PamReport pam_env_reads(const std::string& pam_dir, const std::vector<std::string>& services,
                        const Account& account);

// The line that, just before a pam_env.so line of module type `type`,
// skips it for the members of `group` (or, when `group` is empty, for the
// user `user` alone) and for a user PAM cannot find.
std::string pam_skip_line(const std::string& type, const std::string& group,
                          const std::string& user);

}  // namespace ms::check
