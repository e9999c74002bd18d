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
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "session_pool.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::kIdleTimeoutSeconds;
using bench::kWakeFloorArg;
using bench::kWakeFloorProcesses;
using bench::listing;
using bench::own_cpu_ms;
using bench::ProcSample;
using bench::Screen;
using bench::Sessions;
using bench::verdict;
using bench::WakeFloor;

constexpr double kCpuTargetPercent = 2.0;
constexpr double kWakeupTarget = 1.05;
// Quiet after the sessions reached a screen, before a window opens.
constexpr double kSettleSeconds = 3;
// Open files kept free beside the masters.
constexpr rlim_t kSpareFiles = 64;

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

int drive(const fs::path& demo, const Options& opt) {
  // The masters, and a few files for this process besides.
  const size_t n = bench::sessions_allowed(static_cast<size_t>(opt.sessions), kSpareFiles);

  Sessions all;
  all.reserve(n);
  std::fprintf(stderr, "starting %zu sessions ...\n", n);
  std::string why;
  const auto t_start = Clock::now();
  bench::start_sessions(all, n, {MENUSHELL_BINARY}, demo, why);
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
    const size_t pressed = bench::send_all(all, " ");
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
    bench::say_menu_window(menu.seconds, opt.seconds);
    status = all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sessions: %s\n", e.what());
  }
  end_sessions(all);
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
  if (argc == 2 && std::strcmp(argv[1], kWakeFloorArg) == 0) bench::wake_floor_main();
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  return bench::in_scratch_dir("bench_sessions",
                               [&](const fs::path& dir) { return run(dir, opt); });
}
