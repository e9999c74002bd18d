// The loop's command line as a login shell: which calls are login mode,
// the one -c form that sshd's ForceCommand makes, and everything else
// refused.
#include "login/login_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ms::login {
namespace {

// Checks how login_call sorts a command line into ordinary, login or refused, and how same_program
// decides that two paths mean one program. The tests go through call(), which supplies kPlaces and
// defaults to a session with a terminal, no ssh command and an account whose shell is something
// else, so each test states only what it varies. Tables hold the argument lists; a failure message
// shows the list with each argument in brackets.
constexpr char kLoop[] = "/usr/bin/menushell-loop";
constexpr char kFront[] = "/usr/lib/menushell/menushell-login-shell";
// The configuration a login gets when its command line names none.
constexpr char kConf[] = "/etc/menushell/login.conf";
// The text after -c has to name the loop or the front by exactly these paths, so the literals in
// the tables below must change along with them.
constexpr LoginPlaces kPlaces = {kLoop, kFront, kConf};

// args is the whole argument vector, program name first, where a leading dash marks a login shell.
// A null ssh_command means that none was asked for, which is not the same as an empty one.
LoginCall call(std::vector<std::string> args, const char* ssh_command = nullptr,
               bool terminal = true, bool account_shell = false) {
  return login_call(args, ssh_command, terminal, account_shell, kPlaces);
}

using Mode = LoginCall::Mode;

TEST(LoginCommand, WhatIsLoginModeAndWhatItMeans) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    const char* config;
    const char* owner;
  };
  // With the default terminal and account shell, login mode is asked for by a leading dash on the
  // program name, by --login, or by -c with the full path of the loop or the front and --login.
  // Without these the call stays ordinary, whatever its arguments. On the command line itself
  // --config may come before --login, and a value may follow as its own word or after an equals
  // sign.
  const Case cases[] = {
      {{"menushell-loop"}, Mode::ordinary, "", ""},
      {{"menushell-loop", "/srv/menus"}, Mode::ordinary, "", ""},
      {{"menushell-loop", "--demo", "x"}, Mode::ordinary, "", ""},
      {{"-menushell-loop"}, Mode::login, kConf, ""},
      {{"-"}, Mode::login, kConf, ""},
      {{"menushell-loop", "--login"}, Mode::login, kConf, ""},
      {{"menushell-loop", "--login", "--config", "/etc/ms/a.conf"},
       Mode::login,
       "/etc/ms/a.conf",
       ""},
      {{"menushell-loop", "--login", "--config=/etc/ms/a.conf"}, Mode::login, "/etc/ms/a.conf", ""},
      {{"menushell-loop", "--config", "/c", "--login", "--trusted-owner", "ci"},
       Mode::login,
       "/c",
       "ci"},
      {{"-menushell-loop", "--trusted-owner=ci"}, Mode::login, kConf, "ci"},
      // sshd's ForceCommand through the login shell.
      {{"menushell-loop", "-c", "/usr/bin/menushell-loop --login"}, Mode::login, kConf, ""},
      {{"-menushell-loop", "-c", "/usr/bin/menushell-loop --login"}, Mode::login, kConf, ""},
      {{"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config /etc/ms/b.conf"},
       Mode::login,
       "/etc/ms/b.conf",
       ""},
      // The same through the front, the login shell that passwd names.
      {{"menushell-login-shell", "-c", "/usr/lib/menushell/menushell-login-shell --login"},
       Mode::login,
       kConf,
       ""},
      {{"-menushell-login-shell", "-c",
        "/usr/lib/menushell/menushell-login-shell --login --config /etc/ms/b.conf"},
       Mode::login,
       "/etc/ms/b.conf",
       ""},
  };
  for (const Case& k : cases) {
    const LoginCall c = call(k.args);
    std::string shown;
    // The brackets keep empty arguments and ones containing spaces apart in the message.
    for (const std::string& a : k.args) shown += "[" + a + "]";
    EXPECT_EQ(c.mode, k.mode) << shown << " " << c.why;
    // The config and owner columns are compared for login calls only; in the ordinary rows they
    // are just filled in.
    if (k.mode != Mode::login) continue;
    EXPECT_EQ(c.config, k.config) << shown;
    EXPECT_EQ(c.trusted_owner, k.owner) << shown;
  }
}

// Besides the text after it, -c itself is held to one form: a word of its own, directly after the
// program name, followed by a single argument. So -cid, --login before -c, and an extra word at
// the end are refused, and so is -c with nothing after it.
TEST(LoginCommand, EveryOtherCommandIsRefused) {
  // The text after -c is not read as a shell would read it: a doubled space, a tab, a trailing
  // space or quotes are enough to refuse it. Its words have one order, the program's path,
  // --login, then at most one --config with an absolute path. --trusted-owner is refused here
  // although the loop's own command line takes it.
  const std::vector<std::vector<std::string>> refused = {
      {"menushell-loop", "-c", "id"},
      {"-menushell-loop", "-c", "id"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login; sh"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login "},
      {"menushell-loop", "-c", " /usr/bin/menushell-loop --login"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop  --login"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop\t--login"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login\n"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login\nid"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --demo /tmp"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config /a --config /b"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config a.conf"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config '/a b'"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --config /a;id"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login --trusted-owner me"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --config /a --login"},
      {"menushell-loop", "-c", "\"/usr/bin/menushell-loop\" --login"},
      {"menushell-loop", "-c", "menushell-loop --login"},
      {"menushell-loop", "-c", "/usr/local/bin/menushell-loop --login"},
      {"menushell-loop", "-c", "/usr/bin/menushell --login"},
      {"menushell-loop", "-c", "/usr/lib/menushell/menushell-login-shell"},
      {"menushell-loop", "-c", "menushell-login-shell --login"},
      {"menushell-loop", "-c", "/usr/lib/menushell/menushell-login-shell --login; sh"},
      {"menushell-loop", "-c", "/usr/lib/openssh/sftp-server"},
      {"menushell-loop", "-c", "internal-sftp"},
      {"menushell-loop", "-c", "scp -t /tmp"},
      {"menushell-loop", "-c", ""},
      {"menushell-loop", "-c"},
      {"menushell-loop", "-cid"},
      {"menushell-loop", "-c/usr/bin/menushell-loop --login"},
      {"menushell-loop", "--login", "-c", "id"},
      {"menushell-loop", "-c", "/usr/bin/menushell-loop --login", "extra"},
      {"menushell-loop", "-l", "-c", "/usr/bin/menushell-loop --login"},
      {"menushell-loop", "--login", "--config", "/a", "--config", "/b"},
      {"menushell-loop", "--login", "--login"},
      {"menushell-loop", "--login", "--config"},
      {"menushell-loop", "--login", "--config="},
      {"menushell-loop", "--login", "/srv/menus"},
      {"menushell-loop", "--login", "--demo", "/srv/menus"},
      {"-menushell-loop", "-i"},
      {"-menushell-loop", "--help"},
      {"-menushell-loop", "-s"},
  };
  for (const auto& args : refused) {
    const LoginCall c = call(args);
    std::string shown;
    for (const std::string& a : args) shown += "[" + a + "]";
    EXPECT_EQ(c.mode, Mode::refused) << shown;
    // A refusal has to carry a reason, but its wording is left open here; only the one for a
    // missing terminal is compared word for word, in the next test.
    EXPECT_FALSE(c.why.empty()) << shown;
  }
  // what joins the arguments after the program name with a space, so "-c" and "id" become "-c id".
  EXPECT_EQ(call({"menushell-loop", "-c", "id"}).what, "-c id");
}

TEST(LoginCommand, NoSshCommandAndATerminalAreNeeded) {
  // Taken alone this command line is a login, as the first table shows, so the refusals below come
  // from the ssh command or the missing terminal.
  const std::vector<std::string> forced = {"menushell-loop", "-c",
                                           "/usr/bin/menushell-loop --login"};
  const LoginCall asked = call(forced, "id");
  EXPECT_EQ(asked.mode, Mode::refused);
  // what holds the command the ssh client asked for, not the forced one after -c.
  EXPECT_EQ(asked.what, "id");
  // An empty ssh command still counts as one given; only null lets the login through.
  EXPECT_EQ(call(forced, "").mode, Mode::refused);
  EXPECT_EQ(call({"-menushell-loop"}, "internal-sftp").mode, Mode::refused);
  const LoginCall no_tty = call({"-menushell-loop"}, nullptr, false);
  EXPECT_EQ(no_tty.mode, Mode::refused);
  EXPECT_EQ(no_tty.why, "the session has no terminal");
  EXPECT_EQ(call(forced, nullptr, false).mode, Mode::refused);
  // Outside login mode the loop's own command line decides.
  EXPECT_EQ(call({"menushell-loop", "/srv/m"}, "id", false).mode, Mode::ordinary);
}

// The front's last argument: taken off before the command line is read,
// kept for the records, and a login whatever the rest says; and an account
// whose shell is the front or the loop logs in however it was started.
TEST(LoginCommand, TheFrontsArgumentAndTheAccountsShell) {
  struct Case {
    std::vector<std::string> args;
    // With this set, the bare program name is a login whatever it is called, even "sh". It also
    // makes stray arguments a refusal: menushell-loop with /srv/menus is refused here but ordinary
    // in the last row, where the flag is false.
    bool account_shell;
    Mode mode;
    // An empty string is not null: --dropped-env= must leave a value that is present and empty, as
    // opposed to no value.
    const char* dropped;  // the names kept for the record; null: none given
  };
  // The front's argument is a list of names parted by commas, and it may be empty. A percent sign
  // needs two hex digits in upper case, so %2D passes while %2 and %2d do not, and "..." may stand
  // only at the end. A space or an equals sign spoils the list.
  const Case cases[] = {
      // How su, sudo -i, runuser, login and a program that runs $SHELL
      // start the account's shell.
      {{"menushell-login-shell"}, true, Mode::login, nullptr},
      {{"sh"}, true, Mode::login, nullptr},
      {{"/usr/bin/menushell-loop"}, true, Mode::login, nullptr},
      {{"-menushell-login-shell"}, true, Mode::login, nullptr},
      {{"menushell-loop", "/srv/menus"}, true, Mode::refused, nullptr},
      {{"menushell-loop", "--demo", "/tmp/x"}, true, Mode::refused, nullptr},
      {{"menushell-loop", "-i"}, true, Mode::refused, nullptr},
      {{"menushell-loop", "-c", "id"}, true, Mode::refused, nullptr},
      {{"menushell-loop", "-s"}, true, Mode::refused, nullptr},
      // Through the front, each of them again.
      {{"menushell-login-shell", "--dropped-env=LD_PRELOAD,GLIBC_TUNABLES"},
       false,
       Mode::login,
       "LD_PRELOAD,GLIBC_TUNABLES"},
      {{"menushell-login-shell", "--dropped-env="}, false, Mode::login, ""},
      {{"sh", "--dropped-env=A%2DB,%0A,..."}, true, Mode::login, "A%2DB,%0A,..."},
      {{"x", "--login", "--config", "/etc/ms/c.conf", "--dropped-env=HOME"},
       false,
       Mode::login,
       "HOME"},
      {{"x", "-c", "/usr/lib/menushell/menushell-login-shell --login", "--dropped-env=PATH"},
       false,
       Mode::login,
       "PATH"},
      {{"x", "-c", "id", "--dropped-env=PATH"}, false, Mode::refused, "PATH"},
      {{"x", "/srv/menus", "--dropped-env=PATH"}, false, Mode::refused, "PATH"},
      // Only last, and only of the front's form: else an argument like any.
      {{"x", "--dropped-env=PATH", "--login"}, false, Mode::refused, nullptr},
      {{"x", "--login", "--dropped-env=A", "--dropped-env=B"}, false, Mode::refused, "B"},
      {{"x", "--login", "--dropped-env=A B"}, false, Mode::refused, nullptr},
      {{"x", "--login", "--dropped-env=A=1"}, false, Mode::refused, nullptr},
      {{"x", "--login", "--dropped-env=%2"}, false, Mode::refused, nullptr},
      {{"x", "--login", "--dropped-env=%2d"}, false, Mode::refused, nullptr},
      {{"x", "--login", "--dropped-env=...,A"}, false, Mode::refused, nullptr},
      {{"x", "--dropped-env=A B"}, false, Mode::ordinary, nullptr},
      // Neither: the loop's own command line.
      {{"menushell-loop"}, false, Mode::ordinary, nullptr},
      {{"menushell-loop", "/srv/menus"}, false, Mode::ordinary, nullptr},
  };
  // A malformed list is not taken off but stays an ordinary argument: next to --login it causes a
  // refusal, and without any sign of a login the call remains ordinary. Of two such arguments only
  // the last is taken off, so B is kept and the one with A, left behind, causes the refusal.
  for (const Case& k : cases) {
    const LoginCall c = call(k.args, nullptr, true, k.account_shell);
    std::string shown;
    for (const std::string& a : k.args) shown += "[" + a + "]";
    EXPECT_EQ(c.mode, k.mode) << shown << " " << c.why;
    EXPECT_EQ(c.dropped_env.has_value(), k.dropped != nullptr) << shown;
    // EXPECT does not stop the test, so the value is tested again here before it is dereferenced.
    if (k.dropped != nullptr && c.dropped_env) {
      EXPECT_EQ(*c.dropped_env, k.dropped) << shown;
    }
  }
  // The front's argument is no part of what a refusal records.
  EXPECT_EQ(call({"x", "-c", "id", "--dropped-env=PATH"}).what, "-c id");
}

TEST(LoginCommand, SameProgramByPathOrFile) {
  // Equal paths count as the same program.
  EXPECT_TRUE(same_program("/usr/lib/menushell/menushell-login-shell", kFront));
  EXPECT_FALSE(same_program("/bin/sh", kFront));
  EXPECT_FALSE(same_program("", kFront));
  // Null and the empty string are valid input and match nothing, so a caller may pass on a shell
  // name that was not set.
  EXPECT_FALSE(same_program(nullptr, kFront));
  // One file by two paths: the passwd entry may name it through a link.
  EXPECT_TRUE(same_program("/proc/self/exe", "/proc/self/exe"));
  // The texts differ but lead to one file: even where /bin is a link to /usr/bin, /bin/.. is /usr
  // and the path ends at the same sh.
  EXPECT_TRUE(same_program("/bin/../bin/sh", "/bin/sh"));
  // A path that names no file is simply a different program, not an error.
  EXPECT_FALSE(same_program("/bin/sh", "/nonexistent/sh"));
}

}  // namespace
}  // namespace ms::login
