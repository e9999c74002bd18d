// A menu account's session as its user sees it: `ssh -tt` as the child of a
// pseudo-terminal whose screen is read back cell by cell, with the waits and
// checks the escape tests share: the screen reached, no shell prompt in what
// the client received, and what a session leaves on the host (processes of
// the account, its private job folder).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "login_site.hpp"
#include "pty_harness.hpp"

namespace ms::test {

// How long a step of a session may take over the loopback connection.
inline constexpr int kStepMs = 20000;

class MenuSession {
 public:
  // Starts `ssh -tt` to the account in a pseudo-terminal of `rows` x `cols`.
  MenuSession(const SshServer& server, int rows = 25, int cols = 80);

  PtyProcess& client() { return *client_; }
  const Emulator& screen() const { return client_->screen(); }
  const std::string& output() const { return client_->output(); }
  void send(std::string_view keys) { client_->send(keys); }

  // Waits until the screen shows `text`.
  bool wait_screen(std::string_view text, int timeout_ms = kStepMs);
  // Waits until the screen no longer shows `text`.
  bool wait_gone(std::string_view text, int timeout_ms = kStepMs);
  // Waits until the client has received `text` after its first `from`
  // bytes of output.
  bool wait_output(std::string_view text, std::size_t from, int timeout_ms = kStepMs);
  // Waits for the menu's idle screen, leaves it with a space and waits for
  // `label` on the menu.
  bool open_menu(std::string_view label);
  // Waits for the client to end; then status() is its wait status.
  bool wait_end(int timeout_ms = kStepMs) { return client_->wait_exit(timeout_ms); }
  int status() const { return client_->status(); }

  // The screen's rows as text and the end of the output, for a failing
  // test's message.
  std::string dump() const;

 private:
  std::unique_ptr<PtyProcess> client_;
};

// The first line of `output` that begins like a shell's prompt ("$ " or
// "# " at the start of a line); empty when there is none.
std::string shell_prompt_in(std::string_view output);

// The account's uid, or -1 when it has none.
uid_t uid_of_user(const std::string& user);

// Every process whose real uid is `uid`, each as "PID command line". A
// process that has ended and waits only to be reaped (a zombie, which
// holds nothing and runs nothing) is not counted: the host's init reaps
// the ones whose parent ended before them when it gets round to it.
std::vector<std::string> processes_of(uid_t uid);

// The job folders that login mode made for `uid` under /tmp.
std::vector<std::string> job_folders_of(uid_t uid);

// Rewrites the site's settings file: its [default] entry with the site's
// menus and audit file, then `settings`. Each session reads it at its start.
void write_settings(const LoginSite& site, const std::vector<std::string>& settings);

// A folder in the site that every account may write (mode 0777), for the
// marks of commands that must never run; made when missing.
std::string marks_folder(const LoginSite& site);
bool folder_is_empty(const std::string& dir);

// Lines of `text` joined for a message.
std::string lines(const std::vector<std::string>& text);

// The site's audit records, each from its event= field on (the session,
// user and uid before it are the same in every record of a session).
std::vector<std::string> events(const LoginSite& site);
// Empty when each of `want` begins the record in its place and no record
// is left over; otherwise what differs.
std::string events_differ(const std::vector<std::string>& got,
                          const std::vector<std::string>& want);

}  // namespace ms::test
