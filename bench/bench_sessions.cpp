// N menushell sessions side by side, each the real program on the demo menus
// (examples/demo) in a pseudo-terminal of its own (80x25,
// TERM=xterm-256color, LANG=C.UTF-8), all read by this one process through a
// poll over every master, so that no session ever waits on its output. What
// they cost while nobody touches them, over a window of T seconds per phase
// once they have settled:
//
//   (a) at the menu: the sessions start on the idle screen, and one key each
//       (a space) leaves it for the main menu;
//   (b) at the idle box: the same sessions left untouched on until their
//       idle time-out (64 s after the key) has brought the idle screen back.
//
// For each phase: the CPU of all sessions together over the window as % of
// one core, voluntary context switches (wake-ups) per session and second
// (/proc/PID/status), and the proportional memory per session at the end of
// the window (Pss of /proc/PID/smaps_rollup). The CPU is the scheduler's
// count of /proc/PID/schedstat, in ns; utime + stime of /proc/PID/stat, the
// same time in whole ticks of 10 ms per session, is printed beside it: with
// a few ms per session in a window, and all sessions alike, the ticks miss
// most of it. Targets, at both screens: all sessions together at most 2% of
// one core, at most 1.05 wake-ups per second per session.
//
// While the sessions wait for their idle time-out, the floor of the machine
// is measured too: 100 processes that only wake once a second. Their CPU
// per wake-up is the least a session's wake-up can cost here, and so what
// the wake-up target alone costs N sessions.
//
// The sessions share one copy of the demo, read-only: at these screens
// menushell only reads its folder (it writes NEXTJOB.BAT when a job is
// chosen, and a directory file only when a search key finds none), and the
// copy is compared at the end with how it began. The open-file limit is
// raised to what N masters need; when ptys, processes or open files run out,
// the sessions started so far are measured and the shortfall is said.
//
// Usage: bench_sessions [N [T]]   (defaults: 1000 sessions, 30 s per phase;
//        a few minutes, of which about 65 s wait for the idle time-out)
// Exit status: 0 when every target is met, 1 when one is missed, 2 when the
// sessions could not be driven.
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
#include <cstdlib>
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

#include "pty_child.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Ms;
using bench::ProcSample;
using bench::PtyChild;

constexpr double kCpuTargetPercent = 2.0;
constexpr double kWakeupTarget = 1.05;
// The menu's idle time-out after the last key.
constexpr double kIdleTimeoutSeconds = 64;
// Quiet after the sessions reached a screen, before a window opens.
constexpr double kSettleSeconds = 3;
// Open files kept free beside the masters.
constexpr rlim_t kSpareFiles = 64;

// The demo's idle box line (B2) and the key hint of every menu screen.
constexpr std::string_view kIdleMark = "Press any Key!";
constexpr std::string_view kMenuMark = "(Esc)";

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
bool poll_once(std::vector<pollfd>& fds, const std::vector<Session*>& who, int timeout_ms) {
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
// waits.
void pump(Sessions& all, Clock::time_point until, const std::function<bool()>& done = {}) {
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
  for (bool first = true;; first = false) {
    const auto now = Clock::now();
    if (!first && (now >= until || (done && done()))) return;
    const int timeout = now >= until ? 0 : static_cast<int>(std::ceil(Ms(until - now).count()));
    if (poll_once(fds, who, timeout)) gather();
    if (first && now >= until) return;
  }
}

void pump_for(Sessions& all, double seconds) {
  pump(all, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds)));
}

size_t count_live(const Sessions& all) {
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [](const auto& s) { return s->live(); }));
}

size_t count_on(const Sessions& all, Screen screen) {
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const auto& s) {
    return s->live() && s->watch.screen() == screen;
  }));
}

// Reads until every live session shows `screen`, or until `until`.
// Returns how many show it.
size_t wait_for_screen(Sessions& all, Screen screen, Clock::time_point until) {
  pump(all, until, [&] { return count_on(all, screen) == count_live(all); });
  return count_on(all, screen);
}

// Starts up to `n` sessions of menushell in `dir`, reading the terminals of
// those already started between batches. Stops at the first that cannot be
// had (no pty, no process) and says why in `why`.
void start_sessions(Sessions& all, size_t n, const fs::path& dir, std::string& why) {
  for (size_t i = 0; i < n; ++i) {
    auto s = std::make_unique<Session>();
    bench::PtyOptions options;
    ScreenWatch* watch = &s->watch;
    options.on_output = [watch](std::string_view chunk) { watch->feed(chunk); };
    try {
      s->child = std::make_unique<PtyChild>(std::vector<std::string>{MENUSHELL_BINARY}, dir,
                                            std::move(options));
    } catch (const std::exception& e) {
      why = e.what();
      return;
    }
    all.push_back(std::move(s));
    if (all.size() % 50 == 0) pump(all, Clock::now());
  }
}

// SIGTERM to all at once, their output drained for up to 5 s while they
// end, then SIGKILL for any left; every master closed. Returns how many
// needed the SIGKILL.
size_t end_sessions(Sessions& all) {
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
  return killed;
}

struct Phase {
  const char* name = "";
  size_t sessions = 0;   // sampled at both ends of the window
  size_t on_screen = 0;  // on the phase's screen when the window closed
  size_t ended = 0;      // sessions that ended in the window
  double seconds = 0;
  double cpu_ms = 0;       // the scheduler's count (ns), where the kernel keeps it
  double stat_cpu_ms = 0;  // utime + stime, in clock ticks
  long wakeups = 0;
  double pss_mean_kib = 0;
  long pss_max_kib = 0;
  unsigned long long bytes = 0;
  long threads = 0;          // the most threads of a session
  double reader_cpu_ms = 0;  // this process, reading every terminal

  double cpu_percent() const { return seconds > 0 ? cpu_ms / (seconds * 10.0) : 0; }
  double stat_percent() const { return seconds > 0 ? stat_cpu_ms / (seconds * 10.0) : 0; }
  double us_per_wakeup() const { return wakeups > 0 ? cpu_ms * 1000.0 / wakeups : 0; }
  double wakeups_per_s() const {
    return sessions > 0 && seconds > 0 ? static_cast<double>(wakeups) / sessions / seconds : 0;
  }
  double bytes_per_s() const {
    return sessions > 0 && seconds > 0 ? static_cast<double>(bytes) / sessions / seconds : 0;
  }
  bool cpu_ok() const { return sessions > 0 && cpu_percent() <= kCpuTargetPercent; }
  bool wakeups_ok() const { return sessions > 0 && wakeups_per_s() <= kWakeupTarget; }
};

unsigned long long total_bytes(const Sessions& all) {
  unsigned long long n = 0;
  for (const auto& s : all) n += s->watch.bytes();
  return n;
}

// Samples every session, reads all terminals for `seconds`, samples again.
// Each session is sampled at the same place in both sweeps, so its own
// stretch is the window's.
double own_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

Phase measure(Sessions& all, const char* name, double seconds, Screen screen) {
  Phase p;
  p.name = name;
  const double reader0 = own_cpu_ms();
  std::vector<ProcSample> before(all.size());
  const auto t0 = Clock::now();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->live()) before[i] = bench::sample_process(all[i]->child->pid());
  const unsigned long long bytes0 = total_bytes(all);
  pump(all,
       t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const auto t1 = Clock::now();
  std::vector<ProcSample> after(all.size());
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->live()) after[i] = bench::sample_process(all[i]->child->pid());
  p.seconds = std::chrono::duration<double>(t1 - t0).count();
  p.reader_cpu_ms = own_cpu_ms() - reader0;
  p.bytes = total_bytes(all) - bytes0;
  double pss_sum = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!before[i].ok) continue;
    if (!after[i].ok || !all[i]->child->running()) {
      ++p.ended;
      continue;
    }
    ++p.sessions;
    p.stat_cpu_ms += after[i].stat_cpu_ms - before[i].stat_cpu_ms;
    p.cpu_ms += after[i].cpu_ms - before[i].cpu_ms;
    p.wakeups += after[i].voluntary - before[i].voluntary;
    p.threads = std::max(p.threads, after[i].threads);
    const long pss = bench::pss_kib(all[i]->child->pid());
    pss_sum += static_cast<double>(std::max(0L, pss));
    p.pss_max_kib = std::max(p.pss_max_kib, pss);
  }
  if (p.sessions > 0) p.pss_mean_kib = pss_sum / static_cast<double>(p.sessions);
  p.on_screen = count_on(all, screen);
  return p;
}

// The least a waiting program costs on this machine: processes that do
// nothing but wake once a second (a poll with a time-out of 1 s), this
// benchmark started again with kWakeFloorArg. Each wake-up of a session
// costs at least what one of theirs does.
constexpr const char* kWakeFloorArg = "--wake-floor";
constexpr size_t kWakeFloorProcesses = 100;

[[noreturn]] void wake_floor_main() {
  for (;;) poll(nullptr, 0, 1000);
}

struct WakeFloor {
  size_t processes = 0;
  double seconds = 0;
  double cpu_ms = 0;
  long wakeups = 0;

  double us_per_wakeup() const { return wakeups > 0 ? cpu_ms * 1000.0 / wakeups : 0; }
  double wakeups_per_s() const {
    return processes > 0 && seconds > 0 ? static_cast<double>(wakeups) / processes / seconds : 0;
  }
};

// Starts `count` of those processes, measures them over `seconds` while the
// sessions' terminals are read on, and ends them.
WakeFloor measure_wake_floor(Sessions& all, size_t count, double seconds) {
  WakeFloor f;
  std::vector<pid_t> pids;
  char name[] = "bench_sessions";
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
  for (pid_t pid : pids) before.push_back(bench::sample_process(pid));
  const auto t0 = Clock::now();
  pump(all,
       t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (size_t i = 0; i < pids.size(); ++i) {
    const ProcSample after = bench::sample_process(pids[i]);
    if (!before[i].ok || !after.ok) continue;
    ++f.processes;
    f.cpu_ms += after.cpu_ms - before[i].cpu_ms;
    f.wakeups += after.voluntary - before[i].voluntary;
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
rlim_t raise_open_files(rlim_t wanted) {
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

long read_number(const char* path) {
  std::ifstream in(path);
  long n = -1;
  in >> n;
  return in ? n : -1;
}

// Name, size and change time of every file under `dir`: what a session
// would change by writing there.
std::map<std::string, std::pair<std::uintmax_t, long long>> listing(const fs::path& dir) {
  std::map<std::string, std::pair<std::uintmax_t, long long>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    files[fs::relative(e.path(), dir).string()] = {
        static_cast<std::uintmax_t>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

void set_read_only(const fs::path& dir, bool read_only) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    chmod(e.path().c_str(),
          e.is_directory() ? (read_only ? 0555 : 0755) : (read_only ? 0444 : 0644));
  chmod(dir.c_str(), read_only ? 0555 : 0755);
}

struct Options {
  long sessions = 1000;
  double seconds = 30;
};

bool parse(int argc, char** argv, Options& opt) {
  bool ok = argc <= 3;
  if (ok && argc > 1) {
    char* end = nullptr;
    opt.sessions = std::strtol(argv[1], &end, 10);
    ok = *end == '\0' && opt.sessions >= 1;
  }
  if (ok && argc > 2) {
    char* end = nullptr;
    opt.seconds = std::strtod(argv[2], &end);
    ok = *end == '\0' && opt.seconds > 0;
  }
  if (!ok) std::fprintf(stderr, "usage: %s [SESSIONS [SECONDS]]   (defaults: 1000 30)\n", argv[0]);
  return ok;
}

const char* verdict(bool ok) {
  return ok ? "met" : "MISSED";
}

int drive(const fs::path& demo, const Options& opt) {
  // The masters, and a few files for this process besides.
  const rlim_t wanted = static_cast<rlim_t>(opt.sessions) + kSpareFiles;
  const rlim_t files = raise_open_files(wanted);
  size_t n = static_cast<size_t>(opt.sessions);
  if (files < wanted) {
    n = files > kSpareFiles ? static_cast<size_t>(files - kSpareFiles) : 0;
    std::printf("open files are limited to %llu: at most %zu sessions\n",
                static_cast<unsigned long long>(files), n);
  }
  const long pty_max = read_number("/proc/sys/kernel/pty/max");
  const long pty_nr = read_number("/proc/sys/kernel/pty/nr");
  if (pty_max > 0 && pty_nr >= 0 && static_cast<long>(n) > pty_max - pty_nr)
    std::printf("the kernel has %ld of %ld ptys free (/proc/sys/kernel/pty/max)\n",
                pty_max - pty_nr, pty_max);

  Sessions all;
  all.reserve(n);
  std::fprintf(stderr, "starting %zu sessions ...\n", n);
  std::string why;
  const auto t_start = Clock::now();
  start_sessions(all, n, demo, why);
  if (all.size() < static_cast<size_t>(opt.sessions))
    std::printf("%zu of %ld sessions started%s%s; going on with those\n", all.size(), opt.sessions,
                why.empty() ? "" : ": ", why.c_str());
  if (all.empty()) return 2;

  int status = 2;
  try {
    // They start on the idle screen.
    const size_t at_idle = wait_for_screen(
        all, Screen::idle,
        Clock::now() + std::chrono::seconds(30) + std::chrono::milliseconds(20) * all.size());
    const double start_s = std::chrono::duration<double>(Clock::now() - t_start).count();
    std::fprintf(stderr, "%zu sessions on the idle screen after %.1f s\n", at_idle, start_s);

    // (a) One key each leaves it for the menu.
    const auto first_key = Clock::now();
    size_t pressed = 0;
    for (auto& s : all) {
      if (!s->live()) continue;
      try {
        s->child->send(" ");
        ++pressed;
      } catch (const std::exception&) {
      }
    }
    const auto last_key = Clock::now();
    const size_t at_menu =
        wait_for_screen(all, Screen::menu, Clock::now() + std::chrono::seconds(30));
    std::fprintf(stderr, "%zu of %zu sessions at the menu\n", at_menu, pressed);
    pump_for(all, kSettleSeconds);
    // The window closes 2 s before the first session's idle time-out.
    const double left =
        kIdleTimeoutSeconds - 2 - std::chrono::duration<double>(Clock::now() - first_key).count();
    const double window_a = std::min(opt.seconds, left);
    if (window_a < 1) throw std::runtime_error("no time left at the menu before the idle time-out");
    std::fprintf(stderr, "measuring at the menu for %.1f s ...\n", window_a);
    const Phase menu = measure(all, "at the menu", window_a, Screen::menu);

    // (b) Untouched on, until the idle time-out brings the idle box back;
    // the machine's floor is measured in the wait.
    std::fprintf(stderr, "waiting for the idle time-out (%.0f s after the key) ...\n",
                 kIdleTimeoutSeconds);
    std::fprintf(stderr, "measuring the wake-up floor for %.1f s ...\n", opt.seconds);
    const WakeFloor floor = measure_wake_floor(all, kWakeFloorProcesses, opt.seconds);
    const size_t back_idle = wait_for_screen(
        all, Screen::idle,
        last_key + std::chrono::seconds(static_cast<int>(kIdleTimeoutSeconds) + 30));
    const double timeout_s = std::chrono::duration<double>(Clock::now() - first_key).count();
    std::fprintf(stderr, "%zu sessions back on the idle screen %.1f s after the key\n", back_idle,
                 timeout_s);
    pump_for(all, kSettleSeconds);
    std::fprintf(stderr, "measuring at the idle box for %.1f s ...\n", opt.seconds);
    const Phase idle = measure(all, "at the idle box", opt.seconds, Screen::idle);

    std::printf(
        "%zu menushell sessions side by side (%ld asked), each in a pty of 80x25,\n"
        "TERM=xterm-256color, LANG=C.UTF-8, on one shared read-only copy of examples/demo;\n"
        "one process reads every terminal. Started and on the idle screen: %zu after %.1f s;\n"
        "at the menu after a key: %zu; back on the idle screen after %.1f s: %zu.\n\n",
        all.size(), opt.sessions, at_idle, start_s, at_menu, timeout_s, back_idle);
    std::printf(
        "targets, at both screens: all sessions together at most %.0f%% of one core,\n"
        "at most %.2f wake-ups per second per session\n\n",
        kCpuTargetPercent, kWakeupTarget);
    std::printf("%-16s %8s %9s %8s %10s %7s %8s %10s %7s %8s %8s %8s %8s\n", "phase", "sessions",
                "on screen", "window s", "cpu % core", "target", "stat %", "wakeups/s", "target",
                "us/wake", "PSS KiB", "PSS max", "out B/s");
    bool all_ok = true;
    for (const Phase& p : {menu, idle}) {
      std::printf("%-16s %8zu %9zu %8.1f %10.3f %7s %8.3f %10.3f %7s %8.1f %8.0f %8ld %8.1f\n",
                  p.name, p.sessions, p.on_screen, p.seconds, p.cpu_percent(), verdict(p.cpu_ok()),
                  p.stat_percent(), p.wakeups_per_s(), verdict(p.wakeups_ok()), p.us_per_wakeup(),
                  p.pss_mean_kib, p.pss_max_kib, p.bytes_per_s());
      all_ok = all_ok && p.cpu_ok() && p.wakeups_ok();
    }
    std::printf(
        "\ncpu %% core: CPU of all sessions summed over the window, from the scheduler's count\n"
        "of /proc/PID/schedstat (ns); stat %%: the same from utime + stime of /proc/PID/stat,\n"
        "which counts in whole ticks of 10 ms per session and so misses most of a window in\n"
        "which each session runs a few ms; wakeups/s: voluntary context switches per session\n"
        "and second (/proc/PID/status); us/wake: cpu per wake-up; PSS: Pss of\n"
        "/proc/PID/smaps_rollup per session at the window's end; out B/s: bytes each session\n"
        "wrote to its terminal per second.\n\n");
    if (floor.processes > 0) {
      const double least =
          floor.us_per_wakeup() * kWakeupTarget * static_cast<double>(all.size()) / 1e4;
      std::printf(
          "the floor of this machine: %zu processes that only wake once a second (poll, 1 s)\n"
          "cost %.1f us per wake-up (%.3f wake-ups/s each); at %.2f wake-ups/s, %zu sessions\n"
          "cost at least %.2f%% of one core here.\n",
          floor.processes, floor.us_per_wakeup(), floor.wakeups_per_s(), kWakeupTarget, all.size(),
          least);
    }
    std::printf(
        "the reading process itself: %.2f%% of one core at the menu, %.2f%% at the idle "
        "box\n",
        menu.seconds > 0 ? menu.reader_cpu_ms / (menu.seconds * 10.0) : 0,
        idle.seconds > 0 ? idle.reader_cpu_ms / (idle.seconds * 10.0) : 0);
    for (const Phase& p : {menu, idle}) {
      if (p.ended > 0) std::printf("%s: %zu sessions ended in the window\n", p.name, p.ended);
      if (p.threads > 1)
        std::printf("%s: a session ran %ld threads; the switches counted are its main thread's\n",
                    p.name, p.threads);
    }
    if (menu.seconds + 0.5 < opt.seconds)
      std::printf("at the menu: window shortened to %.1f s, before the idle time-out\n",
                  menu.seconds);
    status = all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sessions: %s\n", e.what());
  }
  const size_t killed = end_sessions(all);
  if (killed > 0) std::printf("%zu sessions did not end on SIGTERM and were killed\n", killed);
  return status;
}

int run(const fs::path& scratch, const Options& opt) {
  const fs::path demo = scratch / "demo";
  fs::copy(fs::path(MENUSHELL_SOURCE_DIR) / "examples" / "demo", demo, fs::copy_options::recursive);
  const auto before = listing(demo);
  set_read_only(demo, true);
  const int status = drive(demo, opt);
  set_read_only(demo, false);
  if (listing(demo) != before) {
    std::printf("the shared demo folder was changed by the sessions\n");
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kWakeFloorArg) == 0) wake_floor_main();
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  return bench::in_scratch_dir("bench_sessions",
                               [&](const fs::path& dir) { return run(dir, opt); });
}
