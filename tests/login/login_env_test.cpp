// The environment of login mode: what the account and the settings give,
// the few incoming variables kept in their plain form, and everything else,
// hostile values above all, dropped.
#include "login/login_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ms::login {
namespace {

using namespace std::string_literals;

const Account kAccount{"opuser", "/home/opuser"};
const char kShell[] = "/usr/bin/menushell-nologin";

// Runs login_environment on a list of NAME=value strings and returns the result as a map. Calling
// it also checks that each variable has an equals sign and that no name comes out twice.
std::map<std::string, std::string> built(const std::vector<std::string>& incoming,
                                         const Settings& settings = Settings{}) {
  std::vector<char*> env;
  // The function takes an array of char pointers, as environ is, so it needs writable strings.
  // These copies own the bytes and must outlive the call below.
  std::vector<std::string> copies = incoming;
  // The reference matters: data() of a loop copy would dangle as soon as the step ends.
  for (std::string& s : copies) env.push_back(s.data());
  // The null pointer marks the end of the array.
  env.push_back(nullptr);
  const LoginEnvironment e = login_environment(env.data(), kAccount, settings, kShell);
  std::map<std::string, std::string> vars;
  for (const std::string& v : e.vars) {
    // The split is at the first equals sign, so a value may contain more of them.
    const std::size_t eq = v.find('=');
    EXPECT_NE(eq, std::string::npos) << v;
    EXPECT_TRUE(vars.emplace(v.substr(0, eq), v.substr(eq + 1)).second) << "twice: " << v;
  }
  return vars;
}

// Tells a dropped variable, nullopt, from one that is kept with an empty value.
std::optional<std::string> value(const std::vector<std::string>& incoming, const std::string& name,
                                 const Settings& settings = Settings{}) {
  const auto vars = built(incoming, settings);
  const auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

TEST(LoginEnv, WhatEveryLoginGets) {
  const auto vars = built({});
  const std::map<std::string, std::string> expected = {
      {"HOME", "/home/opuser"},  {"USER", "opuser"},
      {"LOGNAME", "opuser"},     {"SHELL", kShell},
      {"PATH", "/usr/bin:/bin"}, {"LANG", "C"},
      {"LESSSECURE", "1"},       {"PAGER", "less"},
      {"MANPAGER", "less"},      {"SYSTEMD_PAGERSECURE", "1"},
  };
  // Whole maps are compared, so a variable added to every login fails here until it is listed
  // above.
  EXPECT_EQ(vars, expected);
  EXPECT_EQ(built({}, Settings{}).size(), expected.size());
  // No incoming environment at all is the same.
  const LoginEnvironment none = login_environment(nullptr, kAccount, Settings{}, kShell);
  EXPECT_EQ(none.vars.size(), expected.size());
}

TEST(LoginEnv, EachVariableKeptOnlyInItsPlainForm) {
  const std::string big(4096, 'a');
  struct Case {
    std::string given;                // NAME=value
    std::optional<std::string> kept;  // the value kept; nullopt: dropped
  };
  // Each kept form has near misses beside it. A TERM of 64 characters stays and one of 65 goes. TZ
  // may start with a colon, but neither an absolute path nor a ".." step is taken after it.
  // SSH_CLIENT is three fields with single blanks, so a missing field, a double blank or a final
  // newline drops it. MAIL depends on the account: the mailbox of opuser is kept and that of root
  // is not.
  const Case cases[] = {
      {"TERM=xterm-256color", "xterm-256color"},
      {"TERM=screen.xterm+x", "screen.xterm+x"},
      {"TERM=../../tmp/evil", std::nullopt},
      {"TERM=/tmp/evil", std::nullopt},
      {"TERM=xterm;sh", std::nullopt},
      {"TERM=$(id)", std::nullopt},
      {"TERM=x\x1b[2J", std::nullopt},
      {"TERM=-x", std::nullopt},
      {"TERM=", std::nullopt},
      {"TERM=" + big, std::nullopt},
      {"TERM=" + std::string(64, 'x'), std::string(64, 'x')},
      {"TERM=" + std::string(65, 'x'), std::nullopt},
      {"COLORTERM=truecolor", "truecolor"},
      {"COLORTERM=`id`", std::nullopt},
      {"ESCDELAY=25", "25"},
      {"ESCDELAY=25ms", std::nullopt},
      {"ESCDELAY=-1", std::nullopt},
      {"ESCDELAY=999999", std::nullopt},
      {"TZ=Europe/Berlin", "Europe/Berlin"},
      {"TZ=:Europe/Berlin", ":Europe/Berlin"},
      {"TZ=UTC0", "UTC0"},
      {"TZ=EST5EDT,M3.2.0/2,M11.1.0/2", "EST5EDT,M3.2.0/2,M11.1.0/2"},
      {"TZ=<+03>-3", "<+03>-3"},
      {"TZ=/etc/shadow", std::nullopt},
      {"TZ=:/home/opuser/zone", std::nullopt},
      {"TZ=../../../home/opuser/zone", std::nullopt},
      {"TZ=Europe/../../etc/passwd", std::nullopt},
      {"TZ=Europe//Berlin", std::nullopt},
      {"TZ=Europe/Berlin;id", std::nullopt},
      {"TZ=" + big, std::nullopt},
      {"SSH_CLIENT=192.0.2.7 50022 22", "192.0.2.7 50022 22"},
      {"SSH_CLIENT=2001:db8::1 50022 22", "2001:db8::1 50022 22"},
      {"SSH_CLIENT=192.0.2.7 50022", std::nullopt},
      {"SSH_CLIENT=192.0.2.7  50022 22", std::nullopt},
      {"SSH_CLIENT=192.0.2.7 50022 22\n", std::nullopt},
      {"SSH_CLIENT=$(id) 1 2", std::nullopt},
      {"SSH_CONNECTION=192.0.2.7 50022 192.0.2.1 22", "192.0.2.7 50022 192.0.2.1 22"},
      {"SSH_CONNECTION=192.0.2.7 50022 192.0.2.1 22 x", std::nullopt},
      {"SSH_TTY=/dev/pts/3", "/dev/pts/3"},
      {"SSH_TTY=/dev/pts/../sda", std::nullopt},
      {"SSH_TTY=/tmp/x", std::nullopt},
      {"MAIL=/var/mail/opuser", "/var/mail/opuser"},
      {"MAIL=/var/spool/mail/opuser", "/var/spool/mail/opuser"},
      {"MAIL=/var/mail/root", std::nullopt},
      {"MAIL=/home/opuser/.bashrc", std::nullopt},
      // Dropped whatever they hold.
      {"BASH_ENV=/tmp/x", std::nullopt},
      {"ENV=/tmp/x", std::nullopt},
      {"LD_PRELOAD=/tmp/x.so", std::nullopt},
      {"LD_LIBRARY_PATH=/tmp", std::nullopt},
      {"MENUSHELL=/bin/sh", std::nullopt},
      {"MENUSHELL_CHECK=/bin/sh", std::nullopt},
      {"MENUSHELL_UTF8=1", std::nullopt},
      {"IFS=/", std::nullopt},
      {"TMPDIR=/home/opuser", std::nullopt},
      {"PS4=$(id)", std::nullopt},
      {"PROMPT_COMMAND=id", std::nullopt},
      {"LESSOPEN=|id", std::nullopt},
      {"EDITOR=sh", std::nullopt},
      {"VISUAL=sh", std::nullopt},
      {"PYTHONSTARTUP=/tmp/x", std::nullopt},
      {"XDG_CONFIG_HOME=/tmp", std::nullopt},
      {"LC_FOO=C", std::nullopt},
      {"BASH_FUNC_ls%%=() { id; }", std::nullopt},
  };
  for (const Case& k : cases) {
    const std::size_t eq = k.given.find('=');
    const std::string name = k.given.substr(0, eq);
    // One variable is passed at a time, so no case can hide another. A refused value must be
    // absent, not shortened or repaired.
    EXPECT_EQ(value({k.given}, name), k.kept) << k.given.substr(0, 80);
  }
}

TEST(LoginEnv, IncomingValuesNeverOverrideWhatTheAccountAndSettingsGive) {
  // These are the names from the basic set except LANG, which an incoming value may replace if its
  // form is plain.
  const std::vector<std::string> hostile = {
      "HOME=/tmp", "USER=root",         "LOGNAME=root", "SHELL=/bin/sh",         "PATH=/tmp:/bin",
      "PAGER=sh",  "MANPAGER=sh -c id", "LESSSECURE=0", "SYSTEMD_PAGERSECURE=0",
  };
  // Since built() refuses a name given twice, the hostile value cannot sit beside the right one
  // either.
  const auto vars = built(hostile);
  EXPECT_EQ(vars.at("HOME"), "/home/opuser");
  EXPECT_EQ(vars.at("USER"), "opuser");
  EXPECT_EQ(vars.at("LOGNAME"), "opuser");
  EXPECT_EQ(vars.at("SHELL"), kShell);
  EXPECT_EQ(vars.at("PATH"), "/usr/bin:/bin");
  EXPECT_EQ(vars.at("PAGER"), "less");
  EXPECT_EQ(vars.at("MANPAGER"), "less");
  EXPECT_EQ(vars.at("LESSSECURE"), "1");
  EXPECT_EQ(vars.at("SYSTEMD_PAGERSECURE"), "1");
}

TEST(LoginEnv, LocalesFallBackToTheConfiguredDefault) {
  Settings s;
  // Differs from the built-in "C", so a fallback to the settings can be told from a fixed default.
  s.lang = "C.UTF-8";
  struct Case {
    std::vector<std::string> given;
    const char* name;
    std::optional<std::string> kept;
  };
  // A refused locale is replaced by the configured one, unlike a refused TERM, which is dropped.
  // That holds for LC_ALL too, but an LC_ALL that never came in is not added. When LANG is given
  // twice, a bad first value leads to the fallback and the good second one is not tried.
  const Case cases[] = {
      {{}, "LANG", "C.UTF-8"},
      {{"LANG=de_DE.UTF-8"}, "LANG", "de_DE.UTF-8"},
      {{"LANG=sr_RS@latin"}, "LANG", "sr_RS@latin"},
      {{"LANG=../../../tmp/loc"}, "LANG", "C.UTF-8"},
      {{"LANG=/tmp/loc"}, "LANG", "C.UTF-8"},
      {{"LANG=.."}, "LANG", "C.UTF-8"},
      {{"LANG=de_DE;id"}, "LANG", "C.UTF-8"},
      {{"LANG=" + std::string(65, 'a')}, "LANG", "C.UTF-8"},
      {{"LC_ALL=de_DE.UTF-8"}, "LC_ALL", "de_DE.UTF-8"},
      {{"LC_ALL=/tmp/x"}, "LC_ALL", "C.UTF-8"},
      {{"LC_TIME=en_GB.UTF-8"}, "LC_TIME", "en_GB.UTF-8"},
      {{}, "LC_ALL", std::nullopt},
      // The first of a name given twice counts, as getenv reads it.
      {{"LANG=fr_FR.UTF-8", "LANG=/tmp/x"}, "LANG", "fr_FR.UTF-8"},
      {{"LANG=/tmp/x", "LANG=fr_FR.UTF-8"}, "LANG", "C.UTF-8"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(value(k.given, k.name, s), k.kept) << (k.given.empty() ? "" : k.given[0]);
}

TEST(LoginEnv, PathKeepsTrustedEntriesOnly) {
  char tmpl[] = "/tmp/ms-env-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string open = std::string(tmpl) + "/open";
  // The mode of a new folder is reduced by the umask, so 0777 is set explicitly below. The parent
  // gets 0755, which leaves this folder as the one at fault.
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0777);
  ::chmod(tmpl, 0755);
  Settings s;
  // The bad entries stand between the good ones, so the result also shows that order is kept and
  // that no empty field is left in the middle.
  s.path = {"/usr/bin", open, "/no/such/folder", "/bin"};
  // Passing the uid of the test as owner makes the write bits, not the ownership, the reason for
  // the refusal.
  const LoginEnvironment e = login_environment(nullptr, kAccount, s, kShell, getuid());
  EXPECT_NE(std::find(e.vars.begin(), e.vars.end(), "PATH=/usr/bin:/bin"), e.vars.end());
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(e.left_out.size(), 2u);
  EXPECT_EQ(e.left_out[0].folder, open);
  EXPECT_EQ(e.left_out[0].why, open + ": group or others may write it");
  EXPECT_EQ(e.left_out[1].folder, "/no/such/folder");
  // The reason names /no, the first part of the path that is missing, while folder keeps the entry
  // as it was configured.
  EXPECT_EQ(e.left_out[1].why, "/no: it does not exist");

  // Nothing left: a PATH that names no folder, never an empty one (which
  // means the working folder).
  s.path = {open};
  // The one entry left is the folder open to all, so nothing remains to join.
  const LoginEnvironment none = login_environment(nullptr, kAccount, s, kShell, getuid());
  EXPECT_NE(std::find(none.vars.begin(), none.vars.end(), "PATH=/nonexistent"), none.vars.end());
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace ms::login
