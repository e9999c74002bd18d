#include "supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ms::loop {

namespace {

constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
constexpr int kWatched[] = {SIGCHLD, SIGHUP, SIGTERM};

sigset_t watched_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kWatched) sigaddset(&set, sig);
  return set;
}

void set_disposition(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

// In a new child, before its exec: what the loop ignores and blocks is
// put back, except that Ctrl-Z stays without effect, so that nothing the
// user starts is left stopped.
void child_signals() {
  for (int sig : kIgnored) set_disposition(sig, SIG_DFL);
  set_disposition(SIGTSTP, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls from here to the exec: the loop may later
// hold threads of a library, and a forked child must not take their locks.
[[noreturn]] void run_child(const Start& s, char* const* argv, char* const* envp, int tty,
                            int report_fd) {
  if (s.foreground) {
    ::setpgid(0, 0);
    if (tty >= 0) ::tcsetpgrp(tty, ::getpid());
  }
  child_signals();
  // The descriptors put in place below must not land on the one that
  // reports a failed exec.
  if (report_fd <= kNoteFd) {
    const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, kNoteFd + 1);
    if (moved >= 0) report_fd = moved;
  }
  if (s.note_fd >= 0) {
    if (s.note_fd == kNoteFd)
      ::fcntl(kNoteFd, F_SETFD, 0);
    else
      ::dup2(s.note_fd, kNoteFd);
  }
  if (s.out_fd >= 0) ::dup2(s.out_fd, 1);
  if (s.null_err) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 2);
  }
  int err = 0;
  if (!s.cwd.empty() && ::chdir(s.cwd.c_str()) != 0) err = errno;
  if (err == 0) {
    ::execve(argv[0], argv, envp);
    err = errno;
  }
  while (::write(report_fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

bool group_exists(pid_t group) {
  return group > 0 && (::kill(-group, 0) == 0 || errno == EPERM);
}

}  // namespace

void open_standard_fds() {
  // A closed one would be taken by the next pipe, and a program started
  // later would take that pipe for its input or output.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) ::_exit(2);
}

void take_signals() {
  for (int sig : kIgnored) set_disposition(sig, SIG_IGN);
  const sigset_t set = watched_set();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  // Whatever a job detaches from itself stays the loop's to end.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(::getpid()));
  std::ifstream in(path);
  if (in) {
    long pid;
    while (in >> pid) out.push_back(static_cast<pid_t>(pid));
    return out;
  }
  // A kernel without that file: every process whose parent is the loop.
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  const pid_t me = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == me) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return out;
}

Supervisor::Supervisor(const LoopTerminal& terminal, LoopEvents& events)
    : terminal_(terminal), events_(events) {
  const sigset_t set = watched_set();
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

Supervisor::~Supervisor() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

pid_t Supervisor::start(const Start& s, std::string& why) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv = c_strings(s.argv);
  std::vector<char*> envp = c_strings(s.env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    run_child(s, argv.data(), envp.data(), terminal_.fd(), report[1]);
  }
  ::close(report[1]);
  if (pid < 0) {
    why = std::strerror(errno);
    ::close(report[0]);
    return -1;
  }
  // Both sides set the group, so that neither waits for the other.
  if (s.foreground) {
    ::setpgid(pid, pid);
    terminal_.give_to(pid);
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    why = std::strerror(err);
    return -1;
  }
  return pid;
}

Woke Supervisor::read_signals(bool& child) {
  Woke end = Woke::ended;
  signalfd_siginfo info;
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGCHLD) child = true;
    if (info.ssi_signo == SIGHUP) end = Woke::hangup;
    if (info.ssi_signo == SIGTERM && end == Woke::ended) end = Woke::terminated;
  }
  if (end != Woke::ended && pending_ == Woke::ended) pending_ = end;
  return pending_;
}

int Supervisor::deadline_timeout() {
  const std::optional<Clock::time_point> at = events_.next_deadline();
  if (!at) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool Supervisor::deadline_ends() {
  const std::optional<Clock::time_point> at = events_.next_deadline();
  return at && Clock::now() >= *at && events_.deadline_passed();
}

Woke Supervisor::wait_for(pid_t pid, int& status, int read_fd, std::string* data,
                          std::size_t limit) {
  bool ended = false;
  for (;;) {
    pollfd fds[3] = {{signal_fd_, POLLIN, 0}, {read_fd, POLLIN, 0}, {terminal_.fd(), 0, 0}};
    const int r = ::poll(fds, 3, ended ? 0 : deadline_timeout());
    if (r < 0 && errno != EINTR) return Woke::hangup;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      const ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n > 0 && data && data->size() < limit)
        data->append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), limit - data->size()));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) read_fd = -1;
      if (n > 0) continue;
    }
    if (ended) return Woke::ended;
    bool child = false;
    if (read_signals(child) != Woke::ended) return pending_;
    // The terminal hung up while someone else held it.
    if (fds[2].revents & (POLLHUP | POLLERR)) {
      pending_ = Woke::hangup;
      return pending_;
    }
    if (r == 0 && deadline_ends()) return Woke::deadline;
    if (!child) continue;
    int st = 0;
    pid_t who;
    while ((who = ::waitpid(-1, &st, WNOHANG | WUNTRACED)) > 0) {
      if (WIFSTOPPED(st)) {
        // Stopped by a signal it does not ignore: nobody could continue it.
        ::kill(who, SIGCONT);
        if (who == pid) ::kill(-pid, SIGCONT);
      } else if (who == pid) {
        status = st;
        ended = true;  // read what is left on read_fd, then return
      }
    }
  }
}

Woke Supervisor::wait_input(int fd) {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    const int r = ::poll(fds, 2, deadline_timeout());
    if (r < 0 && errno != EINTR) return Woke::hangup;
    bool child = false;
    if (read_signals(child) != Woke::ended) return pending_;
    if (child) {
      int st = 0;
      while (::waitpid(-1, &st, WNOHANG) > 0) {
      }
    }
    if (fds[1].revents != 0) return Woke::ended;
    if (r == 0 && deadline_ends()) return Woke::deadline;
  }
}

void Supervisor::signal_all(pid_t group, int sig) const {
  if (group > 0) ::kill(-group, sig);
  for (const pid_t child : own_children()) {
    ::kill(child, sig);
    // A child that made a group of its own (setsid) takes its group along.
    if (child != group && ::getpgid(child) == child) ::kill(-child, sig);
  }
}

bool Supervisor::anything_left(pid_t group, std::optional<int>& leader) const {
  int st = 0;
  pid_t who;
  while ((who = ::waitpid(-1, &st, WNOHANG)) > 0)
    if (group > 0 && who == group) leader = st;
  return group_exists(group) || !own_children().empty();
}

std::optional<int> Supervisor::sweep(pid_t group) {
  std::optional<int> leader;
  if (!anything_left(group, leader)) return leader;
  signal_all(group, SIGHUP);
  signal_all(group, SIGCONT);
  const auto kill_at = Clock::now() + std::chrono::seconds(1);
  const auto give_up_at = kill_at + std::chrono::seconds(1);
  // What remains is looked at every few ms: a member of the group that is
  // not the loop's own child ends without a signal to the loop.
  while (anything_left(group, leader) && Clock::now() < give_up_at) {
    if (Clock::now() >= kill_at) signal_all(group, SIGKILL);
    pollfd fd{signal_fd_, POLLIN, 0};
    ::poll(&fd, 1, 10);
    bool child = false;
    read_signals(child);
  }
  return leader;
}

}  // namespace ms::loop
