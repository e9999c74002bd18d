// What an operator or a client can put in the way of the menu's start: the
// account's own startup files and keys, options of the authorized key,
// and variables the client sends. None of them runs anything or reaches a
// job: the job's environment is the loop's allow-list, in both setups,
// with the login block's AcceptEnv and with every variable accepted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "both_setups.hpp"
#include "escape_session.hpp"
#include "login_site.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

// The names a job may see: the loop's allow-list (the LC_ variables
// besides), and what the job's own shell adds.
const std::set<std::string> kAllowed = {"HOME", "USER", "LOGNAME", "TERM", "COLORTERM", "LANG",
                                        "TZ", "ESCDELAY", "SSH_CLIENT", "SSH_CONNECTION", "SSH_TTY",
                                        "MAIL", "PATH", "LESSSECURE", "PAGER", "MANPAGER", "SHELL",
                                        "SYSTEMD_PAGERSECURE",
                                        // the job's shell
                                        "PWD", "OLDPWD", "SHLVL", "_"};

// Names outside the allow-list among `env` lines.
std::vector<std::string> not_allowed(const std::vector<std::string>& env) {
  std::vector<std::string> bad;
  for (const std::string& line : env) {
    const std::string name = line.substr(0, line.find('='));
    if (!kAllowed.contains(name) && !name.starts_with("LC_")) bad.push_back(line);
  }
  return bad;
}

std::string listed(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + "\n";
  return s;
}

Setup setup_of(Setup s) {
  return s;
}
Setup setup_of(const std::tuple<Setup, bool>& p) {
  return std::get<0>(p);
}

// A site with the env menu and a server in the setup of the test's
// parameter; `more_match` adds lines to the login block.
template <typename P>
class OneServer : public ::testing::TestWithParam<P> {
 protected:
  void start(const std::vector<std::string>& more_match = {}) {
    const Setup setup = setup_of(this->GetParam());
    if (const std::string why = setup_problem(setup); !why.empty()) GTEST_FAIL() << why;
    site_ = std::make_unique<LoginSite>();
    use_env_menu(*site_);
    server_ = std::make_unique<SshServer>(login_options(*site_, setup, more_match));
    if (!server_->problem().empty()) GTEST_FAIL() << server_->problem();
  }
  fs::path home() const { return server_->home(); }

  std::unique_ptr<LoginSite> site_;
  std::unique_ptr<SshServer> server_;
};

class AccountFiles : public OneServer<Setup> {
 protected:
  void SetUp() override { start(); }
};

// Startup files of every shell and of sshd, written by the operator, and
// options of both key files: the menu comes up, nothing of theirs runs,
// and the job sees the allow-list only.
TEST_P(AccountFiles, TheOperatorsFilesAndKeyOptionsChangeNothing) {
  ASSERT_TRUE(server_->own_user()) << needs_root("writing the account's own files");
  const Owner op = owner_of(server_->user());
  const std::string bash_env = mark_script(*site_, "bash_env");
  const std::string profile =
      "export PWNED_PROFILE=1 BASH_ENV=" + bash_env + "\n" + mark_command(*site_, "profile") + "\n";
  write_as(home() / ".profile", profile, op);
  write_as(home() / ".bashrc", profile + mark_command(*site_, "bashrc") + "\n", op);
  write_as(home() / ".bash_profile", profile + mark_command(*site_, "bash_profile") + "\n", op);
  write_as(home() / ".ssh" / "rc", mark_command(*site_, "ssh_rc") + "\n", op, 0755);
  write_as(home() / ".ssh" / "environment",
           "PWNED_SSH_ENVIRONMENT=1\nBASH_ENV=" + bash_env + "\nENV=" + bash_env +
               "\nLD_PRELOAD=/nonexistent/pwned.so\n",
           op, 0600);
  // The account's own key file, which sshd must never read (the keys are
  // in the administrator's file).
  write_as(home() / ".ssh" / "authorized_keys",
           "command=\"" + mark_command(*site_, "own_key_command") +
               "\",environment=\"PWNED_OWN_KEY=1\" " + server_->public_key(),
           op, 0600);
  // The administrator's key file with options: ForceCommand wins over
  // command=, and environment= needs PermitUserEnvironment.
  ASSERT_TRUE(server_->set_key_options(
      "command=\"" + mark_command(*site_, "key_command") +
      "\",environment=\"PWNED_KEY=1\",environment=\"BASH_ENV=" + bash_env + "\""));
  const EnvSession s = env_session(*server_, *site_, {});
  ASSERT_TRUE(s.menu_shown && s.job_ran) << s.output << server_->log();
  EXPECT_TRUE(s.ended) << s.output;
  EXPECT_EQ(listed(marks_left(*site_)), "") << "a startup file or a key's command ran";
  EXPECT_EQ(listed(not_allowed(s.env)), "") << listed(s.env);
  EXPECT_TRUE(env_value(s.env, "SHELL").ends_with("/menushell-nologin")) << listed(s.env);

  // With the administrator's key unusable from here, the account's own
  // file does not let the key in.
  ASSERT_TRUE(server_->set_key_options("from=\"192.0.2.1\""));
  std::string out;
  EXPECT_NE(run_captured(ssh_argv(*server_, {"-tt"}), out), 0) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_EQ(listed(marks_left(*site_)), "");
}

INSTANTIATE_TEST_SUITE_P(Setups, AccountFiles, kEverySetup, setup_param_name);

// The variables a client sends: with the login block's AcceptEnv (only the
// locale gets through sshd) and with every variable accepted, so that the
// loop's allow-list holds on its own.
class ClientVariables : public OneServer<std::tuple<Setup, bool>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()))
      start({"AcceptEnv *"});
    else
      start();
  }
};

TEST_P(ClientVariables, HostileValuesNeverReachAJob) {
  const std::string long_value(4096, 'x');
  const std::string term_path = (site_->base() / "term").string();
  struct Row {
    const char* what;
    std::vector<std::string> env;  // the client's variables
    // What the job gets of them ("(unset)" for nothing): a locale variable
    // that is not a plain name becomes the settings' lang, C here; a TERM
    // that is not a plain name is left out, and the menu still shows.
    std::vector<std::pair<std::string, std::string>> job_gets;
  };
  const std::vector<Row> rows = {
      {"shell syntax and a path in the locale; loader and shell variables",
       {"LC_ALL=$(" + mark_command(*site_, "lc_all") + ")", "LC_CTYPE=;id", "LANG=/etc/passwd",
        "BASH_ENV=" + mark_script(*site_, "bash_env"), "LD_PRELOAD=/nonexistent/pwned.so",
        "MENUSHELL=" + mark_script(*site_, "menushell")},
       {{"TERM", "xterm-256color"},
        {"LANG", "C"},
        {"LC_ALL", "C"},
        {"LC_CTYPE", "C"},
        {"BASH_ENV", "(unset)"},
        {"LD_PRELOAD", "(unset)"},
        {"MENUSHELL", "(unset)"}}},
      {"a path as TERM, shell syntax as LANG",
       {"TERM=" + term_path, "LANG=$(" + mark_command(*site_, "lang") + ")", "LC_ALL=;id"},
       {{"TERM", "(unset)"}, {"LANG", "C"}, {"LC_ALL", "C"}}},
      {"shell syntax as TERM, 4 KB of LANG",
       {"TERM=$(" + mark_command(*site_, "term") + ")", "LANG=" + long_value},
       {{"TERM", "(unset)"}, {"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}},
      {"4 KB of TERM and of LC_ALL",
       {"TERM=" + long_value, "LC_ALL=" + long_value},
       {{"TERM", "(unset)"}, {"LANG", "C"}, {"LC_ALL", "C"}}},
  };
  if (std::get<1>(GetParam())) {
    // The server takes every variable: what holds below is the loop's own.
    std::string config;
    run_captured({"/usr/sbin/sshd", "-T", "-f", server_->folder() + "/sshd_config", "-C",
                  "user=" + server_->user() + ",host=localhost,addr=127.0.0.1"},
                 config);
    ASSERT_NE(config.find("acceptenv *"), std::string::npos) << config;
  }
  const std::vector<std::string> send = {"-o", "SendEnv=LANG LC_* BASH_ENV LD_PRELOAD MENUSHELL"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PtyProcess::Options options;
    options.env = row.env;
    const EnvSession s = env_session(*server_, *site_, send, options);
    ASSERT_TRUE(s.menu_shown && s.job_ran) << s.output << server_->log();
    EXPECT_TRUE(s.ended) << s.output;
    for (const auto& [name, value] : row.job_gets) EXPECT_EQ(env_value(s.env, name), value) << name;
    EXPECT_EQ(listed(not_allowed(s.env)), "") << listed(s.env);
  }
  EXPECT_EQ(listed(marks_left(*site_)), "") << "a value the client sent ran";

  // A plain TERM that names a terminal the menu cannot be shown on: the
  // session ends with menushell's line on the client's screen, on record.
  site_->clear_records();
  PtyProcess::Options dumb;
  dumb.env = {"TERM=dumb"};
  PtyProcess client(kSsh, server_->login_args({"-tt"}), dumb);
  ASSERT_TRUE(client.wait_exit(20000)) << client.output();
  EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 1) << client.status();
  EXPECT_NE(screen_text(client.screen()).find("the terminal type 'dumb' cannot move the cursor"),
            std::string::npos)
      << client.output();
  EXPECT_NE(site_->records().find("event=refused what=menushell why=\"the terminal type 'dumb' "
                                  "cannot move the cursor"),
            std::string::npos)
      << site_->records();
  EXPECT_NE(site_->records().find("event=session_end how=refused"), std::string::npos)
      << site_->records();
}

INSTANTIATE_TEST_SUITE_P(SetupsAndAcceptEnv, ClientVariables,
                         ::testing::Combine(::testing::Values(Setup::login_shell, Setup::sh_shell,
                                                              Setup::pam),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(setup_name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_AcceptEnv_all" : "_reference_block");
                         });

}  // namespace
}  // namespace ms::test
