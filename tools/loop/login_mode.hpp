// The loop as a login shell: the refusals made before anything is shown
// (the command line, the settings file, the account), then a session held
// to what the settings give the operator: a private job folder, an
// environment from the allow-list, the menu folder's trust test before
// every start of the menu, idle logout, and an audit record per event.
#pragma once

#include <string>

#include "login/login_command.hpp"

namespace ms::loop {

// The programs login mode runs, fixed when the loop was built: the
// installed ones, or those of the build tree for its own copy. Never taken
// from the environment or PATH.
struct LoginPrograms {
  std::string loop;       // this program, as a ForceCommand may name it
  std::string front;      // the login shell's front, as a ForceCommand names it
  std::string menushell;  // the menu program
  std::string checker;    // the menu checker
  std::string nologin;    // the SHELL of every job: it refuses whatever it is asked
};

// Runs a login session (or refuses it) as `call` says; the exit status.
int run_login(const login::LoginCall& call, const LoginPrograms& programs);

}  // namespace ms::loop
