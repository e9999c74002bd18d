// The login shell's front: which variables reach the loop, and the names
// of the others as the loop's last argument. The front's list must hold
// every variable the loop takes from its environment in login mode, or a
// login through it would quietly lose the terminal, the locale or the
// refusal of a command the SSH client asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "front_env.hpp"
#include "login/login_env.hpp"

namespace ms::front {
namespace {

struct Scrubbed {
  std::vector<std::string> kept;
  std::string argument;
};

Scrubbed scrubbed(std::vector<std::string> env) {
  std::vector<char*> in;
  for (std::string& e : env) in.push_back(e.data());
  in.push_back(nullptr);
  char* kept[kKeptMost + 1];
  // Filled so that an argument left without its end byte shows.
  std::vector<char> argument(kArgumentRoom + 1, 'X');
  scrub(in.data(), kept, argument.data());
  Scrubbed out;
  for (char** k = kept; *k != nullptr; ++k) out.kept.emplace_back(*k);
  EXPECT_LT(std::strlen(argument.data()), kArgumentRoom);
  out.argument = argument.data();
  return out;
}

bool kept_name(const std::string& name) {
  return keeps(name.data(), name.size());
}

TEST(FrontEnvironment, KeepsWhatTheLoopReadsAndNothingElse) {
  const char* const kept[] = {
      "SSH_ORIGINAL_COMMAND",
      "XDG_RUNTIME_DIR",
      "SSH_CLIENT",
      "SSH_CONNECTION",
      "SSH_TTY",
      "MAIL",
      "TERM",
      "COLORTERM",
      "TZ",
      "ESCDELAY",
      "LANG",
      "LC_ALL",
      "LC_CTYPE",
      "LC_MESSAGES",
      "LC_TIME",
      "LC_TELEPHONE",
  };
  // The loader's and the C library's variables first, then what the loop
  // sets itself in login mode, then near misses of kept names.
  const char* const dropped[] = {
      "LD_PRELOAD",
      "LD_AUDIT",
      "LD_LIBRARY_PATH",
      "GLIBC_TUNABLES",
      "NIS_PATH",
      "RESOLV_HOST_CONF",
      "LD_BIND_NOW",
      "LD_DEBUG",
      "LD_PROFILE",
      "LD_ORIGIN_PATH",
      "LOCPATH",
      "GCONV_PATH",
      "HOSTALIASES",
      "LOCALDOMAIN",
      "RES_OPTIONS",
      "MALLOC_CHECK_",
      "NLSPATH",
      "TZDIR",
      "TERMINFO",
      "TERMINFO_DIRS",
      "TMPDIR",
      "LANGUAGE",
      "HOME",
      "USER",
      "LOGNAME",
      "SHELL",
      "PATH",
      "MENUSHELL",
      "MENUSHELL_CHECK",
      "MENUSHELL_UTF8",
      "MENUSHELL_STARTED_FD",
      "BASH_ENV",
      "ENV",
      "IFS",
      "term",
      "TERM ",
      "TER",
      "TERMX",
      "LC_",
      "LC_FOO",
      "",
      "SSH_AUTH_SOCK",
  };
  for (const char* name : kept) EXPECT_TRUE(kept_name(name)) << name;
  for (const char* name : dropped) EXPECT_FALSE(kept_name(name)) << "[" << name << "]";
}

TEST(FrontEnvironment, SortsTheEnvironmentAndNamesWhatItDropped) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> kept;
    std::string argument;
  };
  const Case cases[] = {
      {"nothing", {}, {}, "--dropped-env="},
      {"an ordinary login",
       {"USER=op", "TERM=xterm", "HOME=/home/op", "SSH_CLIENT=192.0.2.1 5 22", "PATH=/usr/bin"},
       {"TERM=xterm", "SSH_CLIENT=192.0.2.1 5 22"},
       "--dropped-env=USER,HOME,PATH"},
      {"the loader's variables, values never shown",
       {"LD_PRELOAD=/home/op/x.so", "GLIBC_TUNABLES=glibc.malloc.check=3", "LANG=C.UTF-8"},
       {"LANG=C.UTF-8"},
       "--dropped-env=LD_PRELOAD,GLIBC_TUNABLES"},
      {"the first of a name given twice, as getenv reads it",
       {"TERM=vt100", "TERM=xterm", "TZ=UTC", "TZ=:/home/op/zone"},
       {"TERM=vt100", "TZ=UTC"},
       "--dropped-env=TERM,TZ"},
      {"an entry without '=' and one with an empty name",
       {"TERM", "=x", "LANG=C"},
       {"LANG=C"},
       "--dropped-env=TERM,"},
      {"names of other bytes, escaped",
       {"A-B=1", "X,Y=2", "%=3", "\x1b[2J=4", "\xc3\xa9=5"},
       {},
       "--dropped-env=A%2DB,X%2CY,%25,%1B%5B2J,%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scrubbed s = scrubbed(c.env);
    EXPECT_EQ(s.kept, c.kept);
    EXPECT_EQ(s.argument, c.argument);
  }
}

// More names than the argument has room for: as many as fit, then "...",
// and never more than the room, whatever the names are made of.
TEST(FrontEnvironment, ALongListIsCutShort) {
  for (const std::string& name :
       {std::string(40, 'N'), std::string(40, '-'), std::string(1, '.')}) {
    SCOPED_TRACE(name);
    std::vector<std::string> env;
    for (int i = 0; i < 1000; ++i) env.push_back(name + std::to_string(i) + "=v");
    env.push_back("TERM=xterm");
    const Scrubbed s = scrubbed(env);
    EXPECT_EQ(s.kept, std::vector<std::string>{"TERM=xterm"});
    ASSERT_TRUE(s.argument.ends_with(",...")) << s.argument.substr(s.argument.size() - 40);
    EXPECT_GT(s.argument.size(), kArgumentRoom - 200);
    EXPECT_EQ(s.argument.find("...,"), std::string::npos);
  }
  // The cut comes only when the names do not fit.
  std::vector<std::string> few;
  for (int i = 0; i < 20; ++i) few.push_back("N" + std::to_string(i) + "=v");
  EXPECT_EQ(scrubbed(few).argument.find("..."), std::string::npos);
}

// Every variable that login mode takes from its environment passes the
// front: the names whose values reach the loop's own environment of the
// menu and the jobs, given valid values, are each one the front keeps.
TEST(FrontEnvironment, KeepsEveryVariableLoginModeTakes) {
  const std::vector<std::string> candidates = {
      "TERM=xterm",
      "COLORTERM=truecolor",
      "LANG=de_DE.UTF-8",
      "LANGUAGE=de",
      "LC_ALL=de_DE.UTF-8",
      "LC_CTYPE=de_DE.UTF-8",
      "LC_COLLATE=de_DE.UTF-8",
      "LC_MESSAGES=de_DE.UTF-8",
      "LC_MONETARY=de_DE.UTF-8",
      "LC_NUMERIC=de_DE.UTF-8",
      "LC_TIME=de_DE.UTF-8",
      "LC_ADDRESS=de_DE.UTF-8",
      "LC_IDENTIFICATION=de_DE.UTF-8",
      "LC_MEASUREMENT=de_DE.UTF-8",
      "LC_NAME=de_DE.UTF-8",
      "LC_PAPER=de_DE.UTF-8",
      "LC_TELEPHONE=de_DE.UTF-8",
      "TZ=Europe/Berlin",
      "ESCDELAY=25",
      "SSH_CLIENT=192.0.2.1 50000 22",
      "SSH_CONNECTION=192.0.2.1 50000 192.0.2.2 22",
      "SSH_TTY=/dev/pts/3",
      "MAIL=/var/mail/op",
      "HOME=/srv/x",
      "USER=x",
      "LOGNAME=x",
      "SHELL=/bin/sh",
      "PATH=/usr/bin",
      "PAGER=more",
      "LESSSECURE=0",
      "EDITOR=vi",
      "VISUAL=vi",
      "TMPDIR=/tmp",
      "DISPLAY=:0",
      "XDG_RUNTIME_DIR=/run/x",
      "MENUSHELL_UTF8=1",
      "TERMINFO=/tmp",
  };
  const auto environment = [](std::vector<std::string> incoming) {
    std::vector<char*> env;
    for (std::string& e : incoming) env.push_back(e.data());
    env.push_back(nullptr);
    const login::LoginEnvironment e =
        login::login_environment(env.data(), {"op", "/home/op"}, login::Settings{}, "/nologin");
    return std::set<std::string>(e.vars.begin(), e.vars.end());
  };
  const std::set<std::string> alone = environment({});
  const std::set<std::string> given = environment(candidates);
  int taken = 0;
  for (const std::string& var : given) {
    if (alone.contains(var)) continue;
    ++taken;
    const std::string name = var.substr(0, var.find('='));
    EXPECT_TRUE(kept_name(name)) << "login mode takes " << var << " but the front drops it";
  }
  EXPECT_GE(taken, 20) << "the candidates did not reach login mode's environment";
}

}  // namespace
}  // namespace ms::front
