// Many sessions of a program side by side, each in a pseudo-terminal of its
// own (bench_common.hpp), all read by one process through a poll over every
// master so that no session ever waits on its output: which screen each one
// shows (the demo's idle box or a menu), starting and ending them, the open
// file limit they need, and the floor of the machine (what a process that
// only wakes once a second costs here). What bench_sessions and
// bench_login_sessions share; each benchmark is its own executable, so all
// of it is inline.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_common.hpp"

namespace bench {

// The demo's idle box line (B2) and the key hint of every menu screen.
inline constexpr std::string_view kIdleMark = "Press any Key!";
inline constexpr std::string_view kMenuMark = "(Esc)";
// The menu's idle time-out after the last key.
inline constexpr double kIdleTimeoutSeconds = 64;

enum class Screen { none, idle, menu };

// The screen a session drew last, from the marks in its output.
class ScreenWatch {
 public:
  void feed(std::string_view chunk) {
    bytes_ += chunk.size();
    tail_.append(chunk);
    const size_t idle = tail_.rfind(kIdleMark), menu = tail_.rfind(kMenuMark);
    if (idle != std::string::npos && (menu == std::string::npos || idle > menu))
      screen_ = Screen::idle;
    else if (menu != std::string::npos)
      screen_ = Screen::menu;
    // Keep what could begin a mark split over two reads.
    constexpr size_t keep = std::max(kIdleMark.size(), kMenuMark.size()) - 1;
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
  Screen screen() const { return screen_; }
  unsigned long long bytes() const { return bytes_; }

 private:
  std::string tail_;
  Screen screen_ = Screen::none;
  unsigned long long bytes_ = 0;
};

struct Session {
  ScreenWatch watch;
  std::unique_ptr<PtyChild> child;
  bool hung_up = false;  // the master said the terminal has no program left

  bool live() const { return child->pid() > 0 && !hung_up; }
};

using Sessions = std::vector<std::unique_ptr<Session>>;

// One poll over the masters of every live session, for up to `timeout_ms`;
// drains each one that has output. Returns whether a session hung up.
inline bool poll_once(std::vector<pollfd>& fds, const std::vector<Session*>& who, int timeout_ms) {
  int n = poll(fds.data(), fds.size(), timeout_ms);
  if (n < 0) {
    if (errno == EINTR) return false;
    throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  }
  bool hung = false;
  for (size_t i = 0; i < fds.size() && n > 0; ++i) {
    if (fds[i].revents == 0) continue;
    --n;
    const size_t got = who[i]->child->drain();
    if (got == 0 && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      who[i]->hung_up = true;
      hung = true;
    }
  }
  return hung;
}

// Reads every terminal until `until`, or until `done` says so (asked after
// each poll). At least one poll is made, so pump(all, now) drains what
// waits. `tick`, when given, is called after each poll and returns the
// latest time the next poll may wait to: a benchmark that sends keys on a
// schedule sends them there.
inline void pump(Sessions& all, Clock::time_point until, const std::function<bool()>& done = {},
                 const std::function<Clock::time_point()>& tick = {}) {
  std::vector<pollfd> fds;
  std::vector<Session*> who;
  auto gather = [&] {
    fds.clear();
    who.clear();
    for (auto& s : all)
      if (!s->hung_up && s->child->fd() >= 0) {
        fds.push_back(pollfd{s->child->fd(), POLLIN, 0});
        who.push_back(s.get());
      }
  };
  gather();
  Clock::time_point wake = tick ? tick() : until;
  for (bool first = true;; first = false) {
    const auto now = Clock::now();
    if (!first && (now >= until || (done && done()))) return;
    const auto next = std::min(until, wake);
    const int timeout = now >= next ? 0 : static_cast<int>(std::ceil(Ms(next - now).count()));
    if (poll_once(fds, who, timeout)) gather();
    if (tick) wake = tick();
    if (first && now >= until) return;
  }
}

inline Clock::duration seconds_of(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline void pump_for(Sessions& all, double seconds) {
  pump(all, Clock::now() + seconds_of(seconds));
}

inline size_t count_live(const Sessions& all) {
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [](const auto& s) { return s->live(); }));
}

inline size_t count_on(const Sessions& all, Screen screen) {
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const auto& s) {
    return s->live() && s->watch.screen() == screen;
  }));
}

// Reads until every live session shows `screen`, or until `until`.
// Returns how many show it.
inline size_t wait_for_screen(Sessions& all, Screen screen, Clock::time_point until) {
  pump(all, until, [&] { return count_on(all, screen) == count_live(all); });
  return count_on(all, screen);
}

// Sees the output of session `index` (its place in Sessions) as it is read.
using OutputHook = std::function<void(size_t index, std::string_view chunk)>;

// Starts up to `n` sessions of `argv` in `dir`, reading the terminals of
// those already started between batches. Stops at the first that cannot be
// had (no pty, no process) and says why in `why`.
inline void start_sessions(Sessions& all, size_t n, const std::vector<std::string>& argv,
                           const std::filesystem::path& dir, std::string& why,
                           const OutputHook& hook = {}) {
  for (size_t i = 0; i < n; ++i) {
    auto s = std::make_unique<Session>();
    PtyOptions options;
    ScreenWatch* watch = &s->watch;
    const size_t index = all.size();
    options.on_output = [watch, hook, index](std::string_view chunk) {
      watch->feed(chunk);
      if (hook) hook(index, chunk);
    };
    try {
      s->child = std::make_unique<PtyChild>(argv, dir, std::move(options));
    } catch (const std::exception& e) {
      why = e.what();
      return;
    }
    all.push_back(std::move(s));
    if (all.size() % 50 == 0) pump(all, Clock::now());
  }
}

// Sends `keys` to every live session; returns how many took them.
inline size_t send_all(Sessions& all, std::string_view keys) {
  size_t sent = 0;
  for (auto& s : all) {
    if (!s->live()) continue;
    try {
      s->child->send(keys);
      ++sent;
    } catch (const std::exception&) {
    }
  }
  return sent;
}

// SIGTERM to all at once, their output drained for up to 5 s while they
// end, then SIGKILL for any left (and says how many); every master closed.
inline void end_sessions(Sessions& all) {
  for (auto& s : all) s->child->terminate();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    size_t left = 0;
    for (auto& s : all)
      if (!s->child->reap()) ++left;
    if (left == 0 || Clock::now() >= deadline) break;
    pump(all, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  }
  size_t killed = 0;
  for (auto& s : all) {
    if (s->child->pid() > 0) ++killed;
    s->child->kill_now();
  }
  if (killed > 0) std::printf("%zu sessions did not end on SIGTERM and were killed\n", killed);
}

// The window at the menu must close before the idle time-out brings the
// idle box back: says when it was cut shorter than asked.
inline void say_menu_window(double seconds, double asked) {
  if (seconds + 0.5 < asked)
    std::printf("at the menu: window shortened to %.1f s, before the idle time-out\n", seconds);
}

// User + system CPU of this process so far, in ms.
inline double own_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The least a waiting program costs on this machine: processes that do
// nothing but wake once a second (a poll with a time-out of 1 s), the
// benchmark started again with kWakeFloorArg. Each wake-up of a session
// costs at least what one of theirs does.
inline constexpr const char* kWakeFloorArg = "--wake-floor";
inline constexpr size_t kWakeFloorProcesses = 100;

[[noreturn]] inline void wake_floor_main() {
  for (;;) poll(nullptr, 0, 1000);
}

struct WakeFloor {
  size_t processes = 0;
  double seconds = 0;
  double cpu_ms = 0;
  long wakeups = 0;
  double pss_kib = 0;  // summed: this benchmark's own program, dynamically linked, waiting

  double us_per_wakeup() const { return wakeups > 0 ? cpu_ms * 1000.0 / wakeups : 0; }
  double pss_per_process() const {
    return processes > 0 ? pss_kib / static_cast<double>(processes) : 0;
  }
  double wakeups_per_s() const {
    return processes > 0 && seconds > 0 ? static_cast<double>(wakeups) / processes / seconds : 0;
  }
  // % of one core that `sessions` cost at `per_second` wake-ups each.
  double percent_for(size_t sessions, double per_second) const {
    return us_per_wakeup() * per_second * static_cast<double>(sessions) / 1e4;
  }
};

// Starts `count` of those processes, measures them over `seconds` while the
// sessions' terminals are read on, and ends them.
inline WakeFloor measure_wake_floor(Sessions& all, size_t count, double seconds) {
  WakeFloor f;
  std::vector<pid_t> pids;
  char name[] = "wake-floor";
  char arg[64];
  std::snprintf(arg, sizeof arg, "%s", kWakeFloorArg);
  char* args[] = {name, arg, nullptr};
  for (size_t i = 0; i < count; ++i) {
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) break;
    pids.push_back(pid);
  }
  pump_for(all, 1.5);
  std::vector<ProcSample> before;
  for (pid_t pid : pids) before.push_back(sample_process(pid));
  const auto t0 = Clock::now();
  pump(all, t0 + seconds_of(seconds));
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (size_t i = 0; i < pids.size(); ++i) {
    const ProcSample after = sample_process(pids[i]);
    if (!before[i].ok || !after.ok) continue;
    ++f.processes;
    f.cpu_ms += after.cpu_ms - before[i].cpu_ms;
    f.wakeups += after.voluntary - before[i].voluntary;
    f.pss_kib += static_cast<double>(std::max(0L, pss_kib(pids[i])));
  }
  for (pid_t pid : pids) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return f;
}

// Raises the soft limit of open files (and the hard one where allowed) to
// `wanted`; returns the soft limit in force after.
inline rlim_t raise_open_files(rlim_t wanted) {
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur < wanted) {
    rlimit more = now;
    more.rlim_cur = wanted;
    if (more.rlim_max != RLIM_INFINITY && more.rlim_max < wanted) more.rlim_max = wanted;
    if (setrlimit(RLIMIT_NOFILE, &more) != 0) {
      more.rlim_max = now.rlim_max;
      more.rlim_cur = std::min(wanted, now.rlim_max);
      setrlimit(RLIMIT_NOFILE, &more);
    }
    getrlimit(RLIMIT_NOFILE, &now);
  }
  return now.rlim_cur;
}

inline long read_number(const char* path) {
  std::ifstream in(path);
  long n = -1;
  in >> n;
  return in ? n : -1;
}

// Says on stdout what bounds the number of sessions here: open files
// (raised to what `wanted` sessions need, `spare` kept for the benchmark)
// and the kernel's ptys. Returns how many sessions the open files allow.
inline size_t sessions_allowed(size_t wanted, rlim_t spare) {
  const rlim_t want_files = static_cast<rlim_t>(wanted) + spare;
  const rlim_t files = raise_open_files(want_files);
  size_t n = wanted;
  if (files < want_files) {
    n = files > spare ? static_cast<size_t>(files - spare) : 0;
    std::printf("open files are limited to %llu: at most %zu sessions\n",
                static_cast<unsigned long long>(files), n);
  }
  const long pty_max = read_number("/proc/sys/kernel/pty/max");
  const long pty_nr = read_number("/proc/sys/kernel/pty/nr");
  if (pty_max > 0 && pty_nr >= 0 && static_cast<long>(n) > pty_max - pty_nr)
    std::printf("the kernel has %ld of %ld ptys free (/proc/sys/kernel/pty/max)\n",
                pty_max - pty_nr, pty_max);
  return n;
}

// Name, size and change time of every file under `dir`: what a session
// would change by writing there.
inline std::map<std::string, std::pair<std::uintmax_t, long long>> listing(
    const std::filesystem::path& dir) {
  std::map<std::string, std::pair<std::uintmax_t, long long>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    files[std::filesystem::relative(e.path(), dir).string()] = {
        static_cast<std::uintmax_t>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

inline const char* verdict(bool ok) {
  return ok ? "met" : "MISSED";
}

}  // namespace bench
