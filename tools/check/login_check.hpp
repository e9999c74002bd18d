// menushell-check --login-conf: the settings file of login mode, checked as
// the loop reads it, with FILE:LINE:COLUMN findings; the trust test of the
// file and of each menu folder and PATH entry it names; with a user, what
// that user gets, and the rest of that user's login (deployment.hpp).
#pragma once

#include <ostream>
#include <string>

namespace ms {

namespace check {
struct SystemPlaces;
}

struct LoginCheckRequest {
  std::string file;
  std::string user;                // empty: no user's settings shown
  std::string trusted_owner;       // empty: root only
  bool syntax_only = false;        // no trust test (a file prepared elsewhere)
  std::string from = "127.0.0.1";  // for the user's sshd settings
  // The system's files and programs; null: the real ones.
  const check::SystemPlaces* places = nullptr;
};

// Findings and the user's settings to `out`, trouble (an unreadable file,
// an unknown user or owner) to `err`. Returns the checker's exit status: 0
// when nothing was found, 1 when something was, 2 on trouble.
int check_login_conf(const LoginCheckRequest& request, std::ostream& out, std::ostream& err);

}  // namespace ms
