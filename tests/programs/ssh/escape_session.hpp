// What the escape tests share: a site whose menu has one job that writes
// its environment to a file, a folder where a hostile program would leave
// its marks, and a client session that reaches the menu, runs that job and
// logs out, read back from the client's own screen.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {

// The label of the menu's one item.
inline constexpr const char* kEnvItem = "Show the environment";

// Gives `site` a folder anyone may write (for the job's output and for
// marks) and a MAIN.MNU whose item A writes the job's environment there;
// `more_items` are the menu's further lines.
void use_env_menu(const LoginSite& site, const std::string& more_items = "");
// The folder anyone may write.
std::filesystem::path out_folder(const LoginSite& site);
// Where a hostile program run by the account would leave a file; empty
// while nothing of the kind ran.
std::filesystem::path marks(const LoginSite& site);
// The names of the files in marks(site).
std::vector<std::string> marks_left(const LoginSite& site);

// A shell command that leaves the file `name` in marks(site), and a
// script in the site's folder that does the same when run.
std::string mark_command(const LoginSite& site, const std::string& name);
std::string mark_script(const LoginSite& site, const std::string& name);

struct EnvSession {
  bool menu_shown = false;       // the menu's item reached the client's screen
  bool job_ran = false;          // the job wrote its environment
  bool ended = false;            // the client ended after Esc at the menu
  std::vector<std::string> env;  // the job's NAME=value lines
  std::string output;            // what the client's terminal got
};

// Logs in with ssh -tt and `extra` (a pty harness child with `options`),
// runs item A once the menu shows, and logs out with Esc. The site's
// records start afresh with the session.
EnvSession env_session(const SshServer& server, const LoginSite& site,
                       const std::vector<std::string>& extra, PtyProcess::Options options = {});

// The screen's rows one after another, so that a line the terminal
// wrapped reads as one.
std::string screen_text(const Emulator& screen);

// The value of `name` among `env` lines; "(unset)" when absent.
std::string env_value(const std::vector<std::string>& env, const std::string& name);

// The account's passwd entry: uid and gid, for files it owns.
struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
};
Owner owner_of(const std::string& user);

// Writes `text` to `path` as the account's own file (and its folder).
void write_as(const std::filesystem::path& path, const std::string& text, const Owner& owner,
              mode_t mode = 0644);

}  // namespace ms::test
