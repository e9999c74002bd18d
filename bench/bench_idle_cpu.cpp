// What menushell costs while nobody touches it, run in a pseudo-terminal of
// 80x25 (TERM=xterm-256color, LANG=C.UTF-8): CPU time (utime + stime, from
// the scheduler's own count where the kernel keeps it) and voluntary context
// switches (wake-ups) per second over a stretch of real time,
//
//   (a) at the idle screen right after start, the box jumping now and then;
//   (b) at the menu, its clock rewritten every second (at most 60 s: the
//       idle screen follows after about 64 s untouched);
//   (c) in the away message of a function key of type C, its frames running.
//
// For each: CPU ms, wake-ups per second, and the CPU one wake-up costs. The
// target for each: under 0.1 s of CPU per minute. The exit status is 1 when
// a measurement misses it, 2 when the program could not be driven.
//
// For scale, the same is measured of a bare waker (this program run as
// `bench_idle_cpu --waker`, in a pseudo-terminal of its own, over the same
// stretch of time as each phase): a loop that only sleeps a second in ppoll
// on its terminal and writes two bytes, what the kernel alone costs for one
// wake-up on this machine as loaded as it is then. The last column is what
// menushell costs above it.
//
// Usage: bench_idle_cpu [--seconds S]   (default 60 per phase)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_common.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Ms;
using bench::ProcSample;
using bench::PtyChild;
using bench::settle;
using bench::wait_for;

constexpr double kTargetSecondsPerMinute = 0.1;

struct Phase {
  const char* name = "";
  double seconds = 0;
  double cpu_ms = 0;
  double wakeups_per_s = 0;
  size_t bytes = 0;
  size_t frames = 0;              // redraws seen: box placements or away frames
  double bare_us_per_wakeup = 0;  // of the bare waker meanwhile

  double cpu_s_per_minute() const { return seconds > 0 ? cpu_ms / seconds * 60.0 / 1000.0 : 0; }
  double us_per_wakeup() const {
    return wakeups_per_s > 0 ? cpu_ms * 1000.0 / (wakeups_per_s * seconds) : 0;
  }
  bool ok() const { return cpu_s_per_minute() < kTargetSecondsPerMinute; }
};

size_t count(const std::string& s, size_t from, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what, from); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

Phase measure(PtyChild& child, PtyChild& waker, const char* name, double seconds,
              std::string_view frame_mark) {
  Phase p;
  p.name = name;
  const size_t from = child.output().size();
  ProcSample before = bench::sample_process(child.pid());
  ProcSample bare_before = bench::sample_process(waker.pid());
  const auto t0 = Clock::now();
  child.idle_for(seconds);
  p.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ProcSample after = bench::sample_process(child.pid());
  ProcSample bare_after = bench::sample_process(waker.pid());
  p.cpu_ms = after.cpu_ms - before.cpu_ms;
  p.wakeups_per_s = static_cast<double>(after.voluntary - before.voluntary) / p.seconds;
  p.bytes = child.output().size() - from;
  p.frames = count(child.output(), from, frame_mark);
  const long bare_wakeups = bare_after.voluntary - bare_before.voluntary;
  if (bare_wakeups > 0)
    p.bare_us_per_wakeup = (bare_after.cpu_ms - bare_before.cpu_ms) * 1000.0 / bare_wakeups;
  return p;
}

// The bare waker: a second's sleep in ppoll on the terminal, then a write of
// two bytes (a clock's last digit), for ever.
[[noreturn]] void run_waker() {
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const timespec second{1, 0};
    if (ppoll(&p, 1, &second, nullptr) > 0) _exit(0);
    if (write(STDOUT_FILENO, "\b1", 2) != 2) _exit(1);
  }
}

bool parse(int argc, char** argv, double& seconds) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
      if (seconds > 0) continue;
    }
    std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
    return false;
  }
  return true;
}

int fail(const char* what, const PtyChild& child) {
  std::fprintf(stderr, "bench_idle_cpu: %s (%zu bytes of output so far)\n", what,
               child.output().size());
  return 2;
}

int run(const fs::path& dir, double seconds) {
  // The bare waker, for scale: it runs beside menushell all along.
  PtyChild waker({fs::read_symlink("/proc/self/exe").string(), "--waker"}, dir);

  std::ofstream(dir / "MAIN.MNU", std::ios::binary)
      << "A,First item,echo a\r\nB,Second item,echo b\r\n1C,Away message,AWAY\r\n";
  // All output is kept: the phases look for their screens and count frames in it.
  bench::PtyOptions options;
  options.keep_output = true;
  PtyChild child({MENUSHELL_BINARY}, dir, options);

  // (a) The idle screen right after start. Each placement of the box
  // writes "Press any Key!" anew.
  if (!wait_for(child, "Press any Key!", 0)) return fail("no idle screen", child);
  settle(child, Ms(300));
  std::fprintf(stderr, "measuring the idle screen for %.0f s ...\n", seconds);
  Phase idle = measure(child, waker, "idle screen at start", seconds, "Press any Key!");

  // (b) The menu: a key leaves the idle screen. Its clock is rewritten
  // every second; the idle time-out comes after about 64 s.
  size_t mark = child.output().size();
  child.send(" ");
  if (!wait_for(child, "(Esc)", mark)) return fail("no menu after the idle screen", child);
  settle(child, Ms(300));
  const double menu_seconds = std::min(seconds, 60.0);
  std::fprintf(stderr, "measuring the menu for %.0f s ...\n", menu_seconds);
  // No frames here: the idle box's text would mean the time-out came.
  Phase menu = measure(child, waker, "menu", menu_seconds, "Press any Key!");
  if (menu.frames > 0) return fail("the idle screen came during the menu phase", child);

  // (c) The away message: F1 asks for the message, Enter starts the frames.
  mark = child.output().size();
  child.send("\x1bOP");
  if (!wait_for(child, "Input the Message", mark)) return fail("F1 did not start", child);
  settle(child, Ms(300));
  mark = child.output().size();
  child.send("Gone fishing\r");
  if (!wait_for(child, "Currently", mark)) return fail("no away frame", child);
  settle(child, Ms(300));
  std::fprintf(stderr, "measuring the away message for %.0f s ...\n", seconds);
  Phase away = measure(child, waker, "away message", seconds, "Currently");
  if (!child.running()) return fail("the program ended while measured", child);
  child.stop();

  std::printf("menushell at rest, %.0f s per phase (target: under %.1f s of CPU per minute)\n\n",
              seconds, kTargetSecondsPerMinute);
  std::printf("%-22s %9s %9s %12s %11s %10s %8s %7s %6s %10s %10s\n", "phase", "seconds", "cpu ms",
              "cpu s/min", "wakeups/s", "us/wakeup", "bytes", "frames", "target", "bare us/w",
              "over bare");
  bool all_ok = true;
  for (const Phase& p : {idle, menu, away}) {
    std::printf("%-22s %9.1f %9.2f %12.4f %11.2f %10.1f %8zu %7zu %6s %10.1f %10.1f\n", p.name,
                p.seconds, p.cpu_ms, p.cpu_s_per_minute(), p.wakeups_per_s, p.us_per_wakeup(),
                p.bytes, p.frames, p.ok() ? "met" : "MISSED", p.bare_us_per_wakeup,
                p.us_per_wakeup() - p.bare_us_per_wakeup);
    all_ok = all_ok && p.ok();
  }
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--waker") run_waker();
  double seconds = 60;
  if (!parse(argc, argv, seconds)) return 2;
  return bench::in_scratch_dir("bench_idle_cpu",
                               [&](const fs::path& dir) { return run(dir, seconds); });
}
