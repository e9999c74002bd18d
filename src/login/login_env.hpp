// The environment of menushell and of every job in login mode, built from
// an allow-list: what the account and the settings give, and the few
// variables of the incoming environment that are known, in a plain form.
// Everything else (BASH_ENV, ENV, LD_PRELOAD, IFS, TMPDIR, MENUSHELL, ...)
// is dropped, so nothing a login brings changes what a job runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "login/login_config.hpp"

namespace ms::login {

// What the passwd entry of the real UID says.
struct Account {
  std::string name;
  std::string home;
};

// A folder of the settings' path that failed the trust test, and why.
struct LeftOut {
  std::string folder;
  std::string why;  // Distrust::text() of the failure
};

struct LoginEnvironment {
  std::vector<std::string> vars;  // NAME=value, each name once
  std::vector<LeftOut> left_out;  // the PATH entries dropped, in order
};

// Builds the environment from `incoming` (as environ: NAME=value strings,
// ended by a null pointer; null for none):
//   HOME, USER, LOGNAME    from `account`
//   SHELL                  `shell` (the refusing program)
//   PATH                   the settings' entries that pass the trust test
//                          for `trusted`; none passing: /nonexistent, never
//                          an empty PATH (which means the working folder)
//   LANG                   incoming when a plain locale name, else the
//                          settings' lang
//   LC_ALL, LC_CTYPE, ...  incoming when a plain locale name, the settings'
//                          lang when not, absent when absent
//   TERM, COLORTERM        incoming when a plain terminal name
//   TZ                     incoming when a plain zone: see plain_time_zone
//   ESCDELAY               incoming when 1 to 5 digits
//   SSH_CLIENT, SSH_CONNECTION, SSH_TTY, MAIL
//                          incoming when of their usual form
//   LESSSECURE=1, PAGER=less, MANPAGER=less, SYSTEMD_PAGERSECURE=1
// Of a name given twice in `incoming`, the first counts (as getenv reads).
LoginEnvironment login_environment(char* const* incoming, const Account& account,
                                   const Settings& settings, const std::string& shell,
                                   uid_t trusted = 0);

// A TZ value that names a zone under the zone folder or is a rule: 1 to 64
// bytes of [A-Za-z0-9_+-.,:<>/], an optional ':' first, then no '/' first
// and no part between slashes that starts with '.', so it never names a
// file outside the zone folder.
bool plain_time_zone(const std::string& value);

}  // namespace ms::login
