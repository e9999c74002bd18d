// The command line of the loop as a login shell. Login mode is an argv[0]
// that starts with '-' (how login, su - and sshd start a login shell),
// --login, a start through the login shell's front (its last argument,
// --dropped-env=NAMES), or an account whose passwd entry names the front
// or the loop as its shell: then su without '-', sudo -i, runuser and any
// program that runs $SHELL start a login too, whatever argv[0] says. A
// shell is also asked to run commands with -c: the loop runs one only,
// itself in login mode as sshd's ForceCommand starts it through the login
// shell ("FRONT --login", or "FRONT --login --config FILE", FRONT the
// front's path or the loop's own, split on single spaces and nothing
// else). Every other command, a command that the SSH client asked for, and
// a session with no terminal at all (sftp or scp through the shell, ssh -T)
// are refused: the account runs menus only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "login/environment_names.hpp"

namespace ms::login {

// The one line a refused login prints on stderr (with a line end), status 1.
inline constexpr std::string_view kMenusOnly = "menushell-loop: this account runs menus only";

struct LoginCall {
  enum class Mode {
    ordinary,  // not a login: the loop's own command line, as given
    login,     // login mode, with the options below
    refused,   // say kMenusOnly, record `what` and `why`, status 1
  };
  Mode mode = Mode::ordinary;
  // --config FILE, or the default settings file; also for a refusal that
  // came after the options were read (a command the SSH client asked for,
  // no terminal), so that it is recorded where that file says.
  std::string config;
  std::string trusted_owner;  // --trusted-owner NAME; empty: root only
  std::string what;           // for a refusal: the command line or command
  std::string why;            // for a refusal: one line
  // The names the front dropped from the environment, as its argument
  // gave them (see tools/login_shell/front_env.hpp); nullopt when the loop
  // was not started through the front.
  std::optional<std::string> dropped_env;
};

// Where this copy of the loop finds itself, the front and the settings.
struct LoginPlaces {
  std::string_view loop;            // the loop's own installed path
  std::string_view front;           // the login shell's front
  std::string_view default_config;  // the settings file when none is given
};

// Decides from the arguments (`args[0]` is argv[0]), the SSH client's
// command (null when SSH_ORIGINAL_COMMAND is not set), whether standard
// input is a terminal, whether the real user's passwd entry names the
// front or the loop as its shell, and the places.
LoginCall login_call(std::span<const std::string> args, const char* ssh_original_command,
                     bool stdin_is_terminal, bool account_shell, const LoginPlaces& places);

// True when `shell` (a passwd entry's) and `program` name one program: the
// same path, or two paths to one file (a link, /lib for /usr/lib).
bool same_program(const char* shell, std::string_view program);

// Whether `command` is the one form of a forced command that names
// `program`: "PROGRAM --login", or "PROGRAM --login --config FILE" with FILE
// a plain absolute path (set in `config`; left alone without it).
bool forced_command_form(std::string_view command, std::string_view program, std::string& config);

}  // namespace ms::login
