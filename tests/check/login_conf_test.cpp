// menushell-check --login-conf: the findings of a settings file in the
// checker's FILE:LINE:COLUMN form, the trust test of the file and of the
// folders it names, what --user shows, and the command line around it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deploy_site.hpp"
#include "run_check.hpp"

namespace {

namespace fs = std::filesystem;

// Named to --trusted-owner in these tests, and used as the account in the test of what a user
// gets. A uid without a passwd entry makes getpwuid return null, and "root" is used then.
std::string my_name() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "root";
}

// A settings file and two menu folders under /tmp, all the test's own and
// writable by no one else: they pass with --trusted-owner for the test's
// own account.
class LoginConfFolder {
 public:
  LoginConfFolder() {
    // An array and not a pointer to a literal, as mkdtemp writes the chosen name over the Xs. The
    // folder it makes is open to its owner only.
    char tmpl[] = "/tmp/ms-login-check-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    // Two folders alike, so that a test can spoil one and keep the other as the good one. Modes
    // are set by hand because the umask would otherwise decide them.
    for (const char* m : {"menus", "ops"}) {
      fs::create_directory(dir_ + "/" + m);
      ::chmod((dir_ + "/" + m).c_str(), 0755);
      // The stream is a temporary and closes at the end of the statement, so the menu is on disk
      // before its mode is set.
      std::ofstream(dir_ + "/" + m + "/MAIN.MNU") << "A,One,x\r\n";
      ::chmod((dir_ + "/" + m + "/MAIN.MNU").c_str(), 0644);
    }
  }
  ~LoginConfFolder() {
    // With an error code remove_all does not throw when a file cannot be removed; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The destructor removes the folder, so a copy would delete it from under the original.
  LoginConfFolder(const LoginConfFolder&) = delete;
  LoginConfFolder& operator=(const LoginConfFolder&) = delete;

  std::string at(const std::string& rel) const { return dir_ + "/" + rel; }
  // Writes the same file each time and resets its mode to 0644, so a mode a test gave it earlier
  // does not last beyond the next call.
  std::string conf(const std::string& text) const {
    const std::string p = at("login.conf");
    std::ofstream(p, std::ios::trunc) << text;
    ::chmod(p.c_str(), 0644);
    return p;
  }
  // Replaces the settings file before the check. A test that wants a special mode on that file
  // therefore cannot go through here.
  Outcome run(const std::string& text, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--login-conf", conf(text), "--trusted-owner", my_name()};
    args.insert(args.end(), more.begin(), more.end());
    return check(args);
  }

 private:
  std::string dir_;
};

TEST(LoginConfCheck, ACleanFileFindsNothing) {
  LoginConfFolder f;
  const Outcome o = f.run("[default]\nmenus = " + f.at("menus") + "\npath = /usr/bin:/bin\n");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

TEST(LoginConfCheck, FindingsInTheCheckersForm) {
  LoginConfFolder f;
  const std::string conf = f.at("login.conf");
  struct Case {
    std::string text;
    std::string expected;
  };
  // Columns count from 1. An unknown key is reported at its own start and a bad value at the
  // value's: "idle_timeout = " is 15 characters, so soon is at 16. In "menus = /m" the m is column
  // 10 and the control byte follows at 11.
  const Case cases[] = {
      {"[default]\nmenus = " + f.at("menus") + "\ncolour = red\nidle_timeout = soon\n",
       conf + ":3:1: error: unknown key \"colour\"\n" + conf +
           ":4:16: error: the idle_timeout value \"soon\" is not a number of seconds, or of "
           "minutes or hours with m or h\n"},
      {"[default]\nmenus = " + f.at("menus") + "\n[user a]\nmenus = " + f.at("menus") +
           "\nmenus = /x\n",
       conf + ":5:1: error: menus is given twice in [user a] (first on line 4)\n"},
      // Control bytes of the file are never written to the terminal.
      {"[default]\nmenus = /m\x1b]0;x\a\n",
       conf + ":2:11: error: the byte 0x1B is not text: the file is plain ASCII\n"},
  };
  for (const Case& k : cases) {
    const Outcome o = f.run(k.text);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, k.expected);
  }
}

TEST(LoginConfCheck, TheTrustTestOfTheFileAndOfWhatItNames) {
  LoginConfFolder f;
  const std::string conf = f.at("login.conf");
  ::chmod(f.at("ops").c_str(), 0775);
  fs::create_directory(f.at("bin"));
  ::chmod(f.at("bin").c_str(), 0777);
  const std::string text = "[default]\nmenus = " + f.at("menus") +
                           "\n[group ops]\nmenus = " + f.at("ops") +
                           "\npath = /usr/bin:" + f.at("bin") + "\n";
  Outcome o = f.run(text);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, conf + ":4:9: error: the menu folder fails the trust test: " + f.at("ops") +
                       ": group or others may write it\n" + conf + ":5:8: error: the PATH entry " +
                       f.at("bin") + " fails the trust test and is left out: " + f.at("bin") +
                       ": group or others may write it\n");

  // The file itself, and a menu file in a good folder.
  ::chmod(f.at("ops").c_str(), 0755);
  ::chmod(f.at("bin").c_str(), 0755);
  ::chmod(f.at("menus/MAIN.MNU").c_str(), 0666);
  f.conf(text);
  ::chmod(conf.c_str(), 0666);
  // Calls check directly because f.run would write the file again and set it back to 0644, and the
  // first finding would be lost.
  o = check({"--login-conf", conf, "--trusted-owner", my_name()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, conf + ":1:1: error: the file fails the trust test: " + conf +
                       ": group or others may write it\n" + conf +
                       ":2:9: error: the menu folder fails the trust test: " +
                       f.at("menus/MAIN.MNU") + ": group or others may write it\n");
  // --syntax-only reads the file alone.
  o = check({"--login-conf", conf, "--syntax-only"});
  // The settings file and MAIN.MNU still have mode 0666, so a status of 0 means that neither trust
  // test was made.
  EXPECT_EQ(o.status, 0) << o.out;
}

TEST(LoginConfCheck, WhatAUserGets) {
  LoginConfFolder f;
  // The rest of the login is the reference setup's (deployment_test.cpp).
  const DeploySite site(my_name(), f.at("login.conf"));
  const auto run = [&](const std::string& text) {
    // Writes the settings first and then checks them for the test's own account, whose passwd
    // entry, home and sshd are those of the site.
    return check({"--login-conf", f.conf(text), "--trusted-owner", my_name(), "--user", my_name()},
                 site.places);
  };
  const std::string text = "[default]\nmenus = " + f.at("menus") +
                           "\nidle_timeout = 15m\nlang = C.UTF-8\nutf8 = yes\n"
                           "audit = file:/var/log/ms\n[user " +
                           my_name() + "]\nmenus = " + f.at("ops") + "\njobs_in = home\n";
  Outcome o = run(text);
  EXPECT_EQ(o.status, 0) << o.err;
  // The full text is compared, so this also shows that no finding was printed before the user's
  // settings.
  EXPECT_EQ(o.out, "user " + my_name() +
                       ":\n"
                       "  section:       [user " +
                       my_name() +
                       "] (line 7)\n"
                       "  menus:         " +
                       f.at("ops") +
                       "\n"
                       "  jobs run in:   the home folder\n"
                       "  umask:         077\n"
                       "  PATH:          /usr/bin:/bin\n"
                       "  idle timeout:  15 min\n"
                       "  locale:        LANG C.UTF-8 unless the login brings a plain one; "
                       "UTF-8 on\n"
                       "  failed jobs:   pause\n"
                       "  audit:         the file /var/log/ms\n"
                       "  trust test:    passes\n");

  // A folder that fails: the user's settings, and why.
  ::chmod(f.at("ops/MAIN.MNU").c_str(), 0664);
  o = run(text);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("  trust test:    fails\n    " + f.at("ops/MAIN.MNU") +
                       ": group or others may write it\n"),
            std::string::npos)
      << o.out;

  // No section for the user.
  o = run("[user nobody-else]\nmenus = " + f.at("menus") + "\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("  refused: no section of the settings file is for the user"),
            std::string::npos)
      << o.out;
}

TEST(LoginConfCheck, CommandLineAndTrouble) {
  LoginConfFolder f;
  // The folder /m need not exist: every case below ends with status 2, for trouble with the call
  // itself, where findings would give 1.
  const std::string conf = f.conf("[default]\nmenus = /m\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // the start of what stderr says
  };
  const Case cases[] = {
      {{"--login-conf", f.at("missing")}, 2, "menushell-check: cannot read "},
      {{"--login-conf", f.at("menus")}, 2, "menushell-check: cannot read "},
      {{"--login-conf", conf, "--user", "no-such-user-here"},
       2,
       "menushell-check: no such user: no-such-user-here\n"},
      {{"--login-conf", conf, "--trusted-owner", "no-such-user-here"},
       2,
       "menushell-check: no such user: no-such-user-here\n"},
      {{"--user", "root"},
       2,
       "menushell-check: --user, --from, --trusted-owner and --syntax-only go"},
      {{"--login-conf", conf, "--from", "127.0.0.1"},
       2,
       "menushell-check: --from goes with --user"},
      {{"--login-conf", conf, "--user", "root", "--from", "localhost"},
       2,
       "menushell-check: --from needs an IPv4 or IPv6 address, not 'localhost'"},
      {{"--login-conf", conf, "-C", f.at("menus")},
       2,
       "menushell-check: --login-conf checks the settings file alone"},
      {{"--login-conf", conf, "MAIN.MNU"},
       2,
       "menushell-check: --login-conf checks the settings file alone"},
      {{"--login-conf"}, 2, "menushell-check: option '--login-conf' needs a FILE"},
  };
  for (const Case& k : cases) {
    const Outcome o = check(k.args);
    EXPECT_EQ(o.status, k.status) << k.args[0] << " " << o.err;
    // Compares only as much as the table gives, since the rest may hold a path or the system's own
    // words. Where the entry ends in a newline the whole first line is fixed.
    EXPECT_EQ(o.err.substr(0, std::string(k.err).size()), k.err) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
