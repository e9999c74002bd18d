// Which lines of a PAM service have pam_env.so read the user's own
// environment file, for one account in the group menuops: the file forms
// Linux-PAM reads (comments, joined lines, brackets, includes, substacks)
// and the jumps of pam_succeed_if.so lines before them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pam_check.hpp"

namespace {

namespace fs = std::filesystem;

// Each case writes its PAM files into one scratch directory, runs the check for the services sshd
// and login, and flattens the findings into one string to compare with the expected text. The
// cases share that directory and the account, so it is emptied before each case. The second test
// builds a chain of files instead, to see that the check gives up in time and reports it.
TEST(PamEnv, WhichLinesReadTheUsersFile) {
  char tmpl[] = "/tmp/ms-pam-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The conditions in the cases are judged against these values: op is in menuops but not in
  // wheel, and its uid of 4000000 meets "uid >= 1000", so the sufficient line ends the stack
  // there.
  ms::check::Account a;
  a.name = "op";
  a.uid = 4000000;
  a.gid = 4000000;
  a.gids = {4000000, 4000001};
  a.groups = {"op", "menuops"};
  a.home = "/home/op";
  a.shell = "/usr/lib/menushell/menushell-login-shell";

  const std::string env = "session required pam_env.so user_readenv=1\n";
  // For a member of menuops "notingroup" fails, so default=1 jumps over one module, the pam_env.so
  // line after it. For a user outside the group it succeeds, and success=ignore lets the stack go
  // on to that line.
  const std::string skip =
      "session [default=1 success=ignore] pam_succeed_if.so quiet user notingroup menuops\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // "sshd" and what it includes
    std::string read;                          // "FILE:LINE ENVFILE", or "" for none
  };
  const Case cases[] = {
      {"the line itself",
       {{"sshd", "auth required pam_unix.so\n" + env}},
       "sshd:2 .pam_environment"},
      {"auth, by its full path, without the module's error",
       {{"sshd", "-auth optional /lib/x86_64-linux-gnu/security/pam_env.so user_readenv=1\n"}},
       "sshd:1 .pam_environment"},
      {"a line joined to the next",
       {{"sshd", "# env\nsession required \\\n  pam_env.so \\\n  user_readenv=1\n"}},
       "sshd:2 .pam_environment"},
      {"another file name",
       {{"sshd", "session required pam_env.so user_readenv=1 user_envfile=.env\n"}},
       "sshd:1 .env"},
      {"a bracketed argument before it",
       {{"sshd", "session required pam_env.so [conffile=/etc/a b] user_readenv=1\n"}},
       "sshd:1 .pam_environment"},
      {"by @include",
       {{"sshd", "@include common\n"}, {"common", env}},
       "common:1 .pam_environment"},
      {"by include",
       {{"sshd", "session include common\n"}, {"common", env}},
       "common:1 .pam_environment"},
      {"by substack",
       {{"sshd", "session substack common\n"}, {"common", env}},
       "common:1 .pam_environment"},
      {"a skip for another group",
       {{"sshd",
         "session [default=1 success=ignore] pam_succeed_if.so quiet user notingroup "
         "wheel\n" +
             env}},
       "sshd:2 .pam_environment"},
      {"a skip on a condition not understood here",
       {{"sshd", "session [success=1 default=ignore] pam_succeed_if.so user =~ ^op$\n" + env}},
       "sshd:2 .pam_environment"},
      // A jump inside a substack ends with it.
      {"a skip inside a substack",
       {{"sshd", "session substack common\n" + env}, {"common", skip}},
       "sshd:2 .pam_environment"},

      {"user_readenv off by default", {{"sshd", "session required pam_env.so readenv=1\n"}}, ""},
      {"the last user_readenv wins",
       {{"sshd", "session required pam_env.so user_readenv=1 user_readenv=0\n"}},
       ""},
      {"a comment", {{"sshd", "#" + env + "session required pam_env.so # user_readenv=1\n"}}, ""},
      {"the skip line for the group", {{"sshd", skip + env}}, ""},
      {"the skip line for the user",
       {{"sshd", "session [default=1 success=ignore] pam_succeed_if.so quiet user != op\n" + env}},
       ""},
      {"the other form of the skip",
       {{"sshd",
         "session [success=1 default=ignore] pam_succeed_if.so quiet_success user "
         "ingroup menuops\n" +
             env}},
       ""},
      {"a stack that ends before it",
       {{"sshd", "session sufficient pam_succeed_if.so uid >= 1000\n" + env}},
       ""},
      // The modules an include brings count for a jump.
      {"a skip over the first module of an include",
       {{"sshd", skip + "@include common\n"}, {"common", env}},
       ""},
      // "session include" brings the session lines only.
      {"an auth line of an included session stack",
       {{"sshd", "session include common\n"},
        {"common", "auth required pam_env.so user_readenv=1\n"}},
       ""},
      {"a line of another type", {{"sshd", "account required pam_env.so user_readenv=1\n"}}, ""},
      {"a missing include", {{"sshd", "@include nothing-here\n"}}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A file left by an earlier case could satisfy an include of a later one, so every case starts
    // with an empty directory.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    // The unnamed stream is destroyed at the end of the statement, which closes the file and puts
    // its text on disk before the check reads it.
    for (const auto& [name, text] : k.files) std::ofstream(dir + "/" + name) << text;
    // No case writes a file for login, so the check must pass over a service without a file and
    // add no trouble for it.
    const ms::check::PamReport r = ms::check::pam_env_reads(dir, {"sshd", "login"}, a);
    std::string got;
    // The cut drops the directory and its slash, 19 characters here, so /tmp/ms-pam-XXXXXX/sshd
    // becomes sshd. Several reads would be joined by ", ", so an unexpected second one also fails
    // the comparison.
    for (const ms::check::PamEnvRead& read : r.reads)
      got += (got.empty() ? "" : ", ") + read.file.substr(dir.size() + 1) + ":" +
             std::to_string(read.line) + " " + read.envfile;
    EXPECT_EQ(got, k.read);
    // The case is recognised by its label: change that text in the table and here together, or the
    // expected count falls to 0.
    EXPECT_EQ(r.trouble.size(), std::string(k.what) == "a missing include" ? 1u : 0u);
  }
  fs::remove_all(dir);
}

// Files that each include the next one twice would be read a million times
// over: the check stops at its limit, and says so.
TEST(PamEnv, IncludesThatMultiplyAreCutShort) {
  char tmpl[] = "/tmp/ms-pam-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // Each level doubles the reads: sshd asks for f1 twice, f1 for f2 twice, and so on to f20, which
  // would be read 2^20 = 1048576 times.
  for (int i = 0; i < 20; ++i)
    std::ofstream(dir + "/" + (i == 0 ? std::string("sshd") : "f" + std::to_string(i)))
        << "@include f" << i + 1 << "\n@include f" << i + 1 << "\n";
  std::ofstream(dir + "/f20") << "session required pam_env.so user_readenv=1\n";
  ms::check::Account a;
  // No line of these files tests the user, so the name is enough and the other fields keep their
  // defaults.
  a.name = "op";
  const auto start = std::chrono::steady_clock::now();
  const ms::check::PamReport r = ms::check::pam_env_reads(dir, {"sshd"}, a);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // This has to stop the test on failure, because the next check indexes the first entry.
  ASSERT_FALSE(r.trouble.empty());
  EXPECT_NE(r.trouble[0].text.find("that the check reads; the rest of it was not checked"),
            std::string::npos)
      << r.trouble[0].text;
  fs::remove_all(dir);
}

}  // namespace
