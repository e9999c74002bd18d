/*
 * Forks a program onto the slave side of a pseudo-terminal, then types to it and collects its
 * output from the master side. The constructor opens the pty, and start() needs it open. Every
 * read ends in take(), which keeps the bytes or passes them to on_output as the options ask. pid_
 * is above 0 from start() until the process is reaped, which is how signal(), reap() and stop()
 * know whether there is one to act on.
 */
#include "pty_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ms::pty {

namespace {

// Rounds up to whole milliseconds, so 0.2 becomes 1 and a deadline loop does not spin on zero
// waits. A limit already past gives 0, since poll takes a negative timeout as no limit at all.
int poll_ms(Ms limit) {
  return std::max(0, static_cast<int>(limit.count() + 0.999));
}

}  // namespace

Child::Child(Options options) : options_(std::move(options)) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options_.rows);
  ws.ws_col = static_cast<unsigned short>(options_.cols);
  started_ = Clock::now();
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    master_ = slave_ = -1;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // login_tty copies this onto descriptors 0 to 2, and the copies lack the close-on-exec flag, so
  // the program keeps its terminal.
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& dir,
             Options options)
    : Child(std::move(options)) {
  start(argv, dir);
}

Child::~Child() {
  stop();
  if (slave_ >= 0) close(slave_);
}

bool Child::start(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
  if (master_ < 0 || slave_ < 0 || argv.empty()) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) run(argv, dir);
  pid_ = pid;
  if (!options_.keep_terminal) {
    close(slave_);
    slave_ = -1;
  }
  return true;
}

void Child::run(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
  // This also makes the program a session and group leader, so its pid serves as the group id that
  // stop() kills under End::kill_group.
  if (login_tty(slave_) != 0) _exit(126);
  if (options_.default_signals) {
    // Ignored signals and the blocked mask both survive exec, so each is reset here.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (options_.file_limit) {
    rlimit limit{*options_.file_limit, *options_.file_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // Split at the first '=', so "A=b=c" sets A to "b=c". This comes before execvp, whose lookup
  // then uses a changed PATH.
  for (const std::string& e : options_.env) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  for (const auto& [from, to] : options_.pass_fds) dup2(from, to);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (options_.program.empty())
    execvp(args[0], args.data());
  else
    execv(options_.program.c_str(), args.data());
  _exit(127);
}

size_t Child::take(const char* bytes, size_t n) {
  const std::string_view chunk(bytes, n);
  if (options_.keep_output) output_.append(chunk);
  if (options_.on_output) options_.on_output(chunk);
  return n;
}

size_t Child::read_some(Ms limit) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, poll_ms(limit)) <= 0) return 0;
  return drain();
}

size_t Child::read_once(Ms limit) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, poll_ms(limit)) <= 0) return 0;
  char buf[65536];
  const ssize_t n = read(master_, buf, sizeof buf);
  return n > 0 ? take(buf, static_cast<size_t>(n)) : 0;
}

size_t Child::drain() {
  if (master_ < 0) return 0;
  size_t got = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    // Stops when the terminal is empty (EAGAIN, as the master is non-blocking) as well as on a
    // hang-up; callers see both as no more bytes.
    if (n <= 0) break;
    got += take(buf, static_cast<size_t>(n));
  }
  return got;
}

void Child::idle_for(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  while (Clock::now() < end) read_some(Ms(end - Clock::now()));
}

bool Child::send(std::string_view keys, Ms limit) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const auto now = Clock::now();
    // With the default limit of 0, the first full buffer ends the call here; keys written before
    // that stay sent.
    if (n == 0 || errno != EAGAIN || now >= deadline) return false;
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, poll_ms(Ms(deadline - now)));
  }
  return true;
}

bool Child::reap() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (wait4(pid_, &status, WNOHANG, &usage_) != pid_) return false;
  status_ = status;
  pid_ = -1;
  return true;
}

void Child::reap_now() {
  int status = 0;
  if (wait4(pid_, &status, 0, &usage_) == pid_) status_ = status;
  // Cleared even if wait4 fails, so no later signal can reach a process that has taken over the
  // number.
  pid_ = -1;
}

double Child::cpu_ms_at_end() const {
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage_.ru_utime) + ms(usage_.ru_stime);
}

void Child::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void Child::end_gracefully() {
  ::kill(pid_, SIGTERM);
  // Up to 100 turns of at most 10 ms. Reading in between lets a program blocked on a full terminal
  // finish its writes and exit.
  for (int i = 0; i < 100; ++i) {
    if (reap()) return;
    read_some(Ms(10));
  }
  ::kill(pid_, SIGKILL);
  reap_now();
}

void Child::stop() {
  if (pid_ > 0) {
    switch (options_.end) {
      case End::kill_group:
        ::kill(-pid_, SIGKILL);
        [[fallthrough]];
      case End::kill:
        ::kill(pid_, SIGKILL);
        reap_now();
        break;
      case End::terminate:
        end_gracefully();
        break;
    }
  }
  hang_up();
}

void Child::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap_now();
  }
  // pid_ is now -1, so this skips the end chosen in the options and only closes the master.
  stop();
}

void Child::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void Child::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool wait_for(Child& child, std::string_view text, size_t from, Ms limit) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  for (;;) {
    const std::string& out = child.output();
    // Searched before the deadline is checked, so text already there is found even with a limit of
    // 0. With 100 bytes read and a 5-byte text, the next search starts at 96.
    if (out.find(text, from) != std::string::npos) return true;
    // Next time only the new part, and the bytes before it that could begin `text`.
    if (out.size() >= text.size()) from = std::max(from, out.size() - text.size() + 1);
    const auto now = Clock::now();
    if (now >= deadline) return false;
    child.read_some(std::min(Ms(deadline - now), Ms(50)));
  }
}

void settle(Child& child, Ms quiet, Ms limit) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  while (Clock::now() < deadline)
    if (child.read_some(quiet) == 0) return;
}

}  // namespace ms::pty
