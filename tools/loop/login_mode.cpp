#include "login_mode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "cli/command_line.hpp"
#include "login/audit.hpp"
#include "login/audit_records.hpp"
#include "login/idle.hpp"
#include "login/login_config.hpp"
#include "login/login_env.hpp"
#include "login/trust.hpp"
#include "loop.hpp"
#include "settings.hpp"
#include "supervisor.hpp"
#include "terminal.hpp"

extern char** environ;

namespace ms::loop {

namespace {

namespace audit = login::audit;

void say_line(const std::string& text) {
  std::fprintf(stderr, "menushell-loop: %s\n", text.c_str());
  std::fflush(stderr);
}

struct EndName {
  SessionEnd how;
  const char* name;
};
constexpr EndName kEndNames[] = {
    {SessionEnd::quit, "quit"},
    {SessionEnd::prompt, "prompt"},
    {SessionEnd::no_answer, "no-answer"},
    {SessionEnd::broken_menus, "menus-cannot-be-shown"},
    {SessionEnd::refused, "refused"},
    {SessionEnd::hangup, "hangup"},
    {SessionEnd::deadline, "idle-logout"},
    {SessionEnd::error, "error"},
};

const char* end_name(SessionEnd how) {
  for (const EndName& e : kEndNames)
    if (e.how == how) return e.name;
  return "error";
}

// The first fault of the menu folder or of an entry in it, as the one line
// the operator sees; empty when every one passes.
std::string menu_folder_fault(const std::string& menus, uid_t trusted) {
  const std::vector<login::Distrust> bad = login::check_menu_folder(menus, trusted);
  if (bad.empty()) return "";
  return bad.front().refusal();
}

// $XDG_RUNTIME_DIR when it is the operator's own folder that no one else
// may enter: a folder (not a link to one), owned by the real uid, mode 0700.
bool private_folder(const char* dir) {
  struct stat st;
  return dir != nullptr && dir[0] == '/' && ::lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A fresh folder of this session alone (mode 0700), for NEXTJOB.BAT and
// its temporary file; empty, with the cause in `why`, when none can be made.
std::string make_job_folder(std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string pattern =
      std::string(private_folder(runtime) ? runtime : "/tmp") + "/menushell-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
    return "";
  }
  return pattern;
}

// Removes the job folder and the files in it (the job file, a temporary
// file of a killed menu).
void remove_job_folder(const std::string& dir) {
  if (dir.empty()) return;
  if (DIR* d = ::opendir(dir.c_str())) {
    const int fd = ::dirfd(d);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

// A refusal's record: what and why, and where the SSH client is, when the
// login came through SSH.
audit::Refused refusal(const std::string& what, const std::string& why) {
  const login::SshClient client = login::ssh_client_of(std::getenv("SSH_CLIENT"));
  const auto given = [](const std::string& v) {
    return v.empty() ? audit::MaybeText(std::nullopt) : audit::MaybeText(v);
  };
  return audit::Refused{
      .what = what, .why = why, .client = given(client.address), .port = given(client.port)};
}

// The login uid and its name, when the kernel has one for this session that
// is not the account's (a switch with su): nullopt both otherwise.
std::pair<audit::MaybeText, audit::MaybeText> login_uid_fields(uid_t account) {
  std::ifstream in("/proc/self/loginuid");
  std::string text;
  std::getline(in, text);
  const std::optional<uid_t> uid = login::login_uid_of(text);
  if (!uid || *uid == account) return {std::nullopt, std::nullopt};
  const passwd* pw = ::getpwuid(*uid);
  return {audit::MaybeText(*uid), pw ? audit::MaybeText(pw->pw_name) : std::nullopt};
}

// The observer of a login session: an audit record per event, the trust
// test before every start of the menu, and the idle time-out.
class LoginEvents : public LoopEvents {
 public:
  LoginEvents(login::AuditLog& log, const login::AuditIdentity& who,
              const login::Settings& settings, uid_t trusted, int terminal_fd,
              const std::optional<std::string>& dropped_env,
              const std::vector<login::LeftOut>& left_out, const std::string& menus_real)
      : log_(log),
        who_(who),
        settings_(settings),
        trusted_(trusted),
        terminal_fd_(terminal_fd),
        dropped_env_(dropped_env),
        left_out_(left_out),
        menus_real_(menus_real),
        trail_(menus_real) {}

  void session_start() override {
    const char* tty = terminal_fd_ >= 0 ? ::ttyname(terminal_fd_) : nullptr;
    const login::SshClient client = login::ssh_client_of(std::getenv("SSH_CLIENT"));
    const auto [login_uid, login_user] = login_uid_fields(who_.uid);
    record(audit::SessionStart{.terminal = tty ? tty : "",
                               .client = client.address,
                               .port = client.port,
                               .menus = settings_.menus,
                               .menus_real = menus_real_,
                               .login_uid = login_uid,
                               .login_user = login_user,
                               .dropped = dropped_env_});
    for (const login::LeftOut& l : left_out_)
      record(audit::PathLeftOut{.folder = l.folder, .why = l.why});
  }
  // A start of the menu in `real`, the folder the configured one led to.
  void menu_start_in(const std::string& real) {
    if (const std::optional<audit::MenusChanged> changed = trail_.start_in(settings_.menus, real))
      record(*changed);
  }
  void job_chosen(const EndReport& r) override {
    record(audit::JobChosen{
        .menu = r.menu, .item = r.choice, .label = r.label, .job = audit::job_text(r.lines)});
  }
  void job_end(const JobEnd& end) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end.duration).count();
    record(audit::JobEnd{
        .status = !end.ended || end.signalled ? std::nullopt : audit::MaybeText(end.code),
        .signal =
            end.ended && end.signalled ? audit::MaybeText(signal_name(end.code)) : std::nullopt,
        .duration_ms = ms});
  }
  void program_started(const EndReport& r) override {
    record(audit::ProgramStarted{.program = r.program});
  }
  void menu_failure(const std::string& message) override {
    record(audit::MenuFailure{.message = message});
  }
  void job_refused(const std::string& why) override { record(refusal("job", why)); }
  void menu_refused(const std::string& why) override { record(refusal("menushell", why)); }
  void idle_logout() override {
    say_line("no key for " + login::idle_text(settings_.idle_timeout) + "; logged out.");
    record(audit::IdleLogout{.timeout_s = settings_.idle_timeout});
  }
  void session_end(SessionEnd how) override { record(audit::SessionEnd{.how = end_name(how)}); }

  bool allow_menu_start(std::string& why) override {
    why = menu_folder_fault(settings_.menus, trusted_);
    if (why.empty()) {
      menu_start_in(menus_real_);
      return true;
    }
    record(refusal("menus", why));
    return false;
  }

  // The idle time-out: due when the terminal's last input is the time-out
  // old, looked at again only then.
  std::optional<Clock::time_point> next_deadline() override {
    const std::optional<login::IdleCheck> check = idle_check();
    if (!check) return std::nullopt;
    const auto due = std::chrono::system_clock::time_point(std::chrono::seconds(check->next));
    return Clock::now() + (due - std::chrono::system_clock::now());
  }
  bool deadline_passed() override {
    const std::optional<login::IdleCheck> check = idle_check();
    return check && check->logout;
  }

 private:
  template <class Values>
  void record(const Values& values) {
    log_.write(audit::record(who_, values));
  }
  std::optional<login::IdleCheck> idle_check() const {
    if (settings_.idle_timeout == 0 || terminal_fd_ < 0) return std::nullopt;
    const std::optional<std::int64_t> last = login::last_input_time(terminal_fd_);
    if (!last) return std::nullopt;
    return login::next_idle_check(*last, settings_.idle_timeout, std::time(nullptr));
  }

  login::AuditLog& log_;
  const login::AuditIdentity& who_;
  const login::Settings& settings_;
  uid_t trusted_;
  int terminal_fd_;
  const std::optional<std::string>& dropped_env_;
  const std::vector<login::LeftOut>& left_out_;
  std::string menus_real_;
  audit::MenusTrail trail_;
};

// The folder the loop is in, every link resolved (`otherwise` when it
// cannot be had): where the configured menu folder led.
std::string folder_here(const std::string& otherwise) {
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return otherwise;
  std::string folder = here;
  std::free(here);
  return folder;
}

// What the settings give the operator, or why the login is refused.
struct Resolved {
  std::optional<login::Settings> settings;
  uid_t trusted = 0;
  std::string why;
};

Resolved resolve_login(const login::LoginCall& call, uid_t uid) {
  Resolved r;
  if (!call.trusted_owner.empty()) {
    const std::optional<uid_t> owner = login::uid_of(call.trusted_owner);
    if (!owner) {
      r.why = "--trusted-owner " + cli::shown(call.trusted_owner) + ": no such user";
      return r;
    }
    r.trusted = *owner;
  }
  const std::optional<login::Config> config =
      login::load_trusted_config(call.config, r.trusted, r.why);
  if (!config) return r;
  login::Resolution found = login::resolve(*config, uid);
  if (!found.settings) {
    r.why = call.config + ": " + found.why;
    return r;
  }
  r.settings = std::move(found.settings);
  return r;
}

// Whatever descriptors the login left open above the standard three stay
// the loop's own: they reach neither the menu nor a job.
void keep_inherited_descriptors() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: each open descriptor in turn.
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return;
  const int own = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(d);
}

}  // namespace

int run_login(const login::LoginCall& call, const LoginPrograms& programs) {
  // No other process of the operator may trace the loop or reach its
  // descriptors through /proc.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  keep_inherited_descriptors();
  // The C library reads TZ, and the zone folder TZDIR names, for the time
  // stamp of every record sent to syslog: a zone file of the operator's
  // never reaches its reader. A plain zone stays, for the records.
  ::unsetenv("TZDIR");
  if (const char* tz = std::getenv("TZ"); tz != nullptr && !login::plain_time_zone(tz))
    ::unsetenv("TZ");
  login::AuditIdentity who;
  who.session = login::session_id();
  who.uid = ::getuid();
  login::Account account;
  if (const passwd* pw = ::getpwuid(who.uid)) account = {pw->pw_name, pw->pw_dir};
  who.user = account.name;

  const Resolved resolved = resolve_login(call, who.uid);
  // A refusal goes to the audit target of the settings when they can be
  // had, and to syslog otherwise.
  login::AuditLog log(resolved.settings ? resolved.settings->audit : login::AuditTarget{});
  auto refuse = [&](const std::string& line, const std::string& what, const std::string& why) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    log.write(audit::record(who, refusal(what, why)));
    return 1;
  };
  if (call.mode == login::LoginCall::Mode::refused)
    return refuse(std::string(login::kMenusOnly), call.what, call.why);
  if (!resolved.settings) return refuse("menushell-loop: " + resolved.why, "login", resolved.why);
  const login::Settings& settings = *resolved.settings;

  ::umask(settings.umask);
  if (const std::string fault = menu_folder_fault(settings.menus, resolved.trusted); !fault.empty())
    return refuse("menushell-loop: " + fault, "menus", fault);
  if (::chdir(settings.menus.c_str()) != 0) {
    const std::string why = settings.menus + ": " + std::strerror(errno);
    return refuse("menushell-loop: " + why, "menus", why);
  }
  const std::string menus_real = folder_here(settings.menus);
  std::string why;
  const std::string job_dir = make_job_folder(why);
  if (job_dir.empty()) return refuse("menushell-loop: no job folder: " + why, "login", why);

  const login::LoginEnvironment env =
      login::login_environment(environ, account, settings, programs.nologin, resolved.trusted);
  LoopSettings loop_settings;
  loop_settings.menus = settings.menus;
  loop_settings.job_dir = job_dir;
  loop_settings.run_dir = settings.jobs_in == login::JobsIn::home ? account.home : settings.menus;
  loop_settings.pause_failed_jobs = settings.pause_failed_jobs;
  loop_settings.job_env = env.vars;
  // What only the menu is given: the UTF-8 switch (the pipe's descriptor is
  // added by the loop at each start).
  loop_settings.menu_env = env.vars;
  if (settings.utf8) loop_settings.menu_env.push_back("MENUSHELL_UTF8=1");
  loop_settings.menushell = programs.menushell;
  loop_settings.checker = programs.checker;

  const LoopTerminal terminal(0);
  LoginEvents events(log, who, settings, resolved.trusted, terminal.present() ? terminal.fd() : -1,
                     call.dropped_env, env.left_out, menus_real);
  int status = 1;
  {
    Supervisor supervisor(terminal, events);
    if (!supervisor.ready()) {
      remove_job_folder(job_dir);
      return refuse("menushell-loop: cannot watch its signals", "login",
                    "cannot watch its signals");
    }
    Loop loop(loop_settings, events, supervisor, terminal);
    status = loop.run();
  }
  remove_job_folder(job_dir);
  return status;
}

}  // namespace ms::loop
