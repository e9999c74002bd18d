// CPU time per highlight move: menushell, `whiptail --menu` and
// `dialog --menu` on the same twenty labels, and a floor, each in a
// pseudo-terminal of 80x25 (TERM=xterm-256color, LANG=C.UTF-8), in the same
// run. The floor is this benchmark started again with --floor: it puts the
// terminal in raw mode, and for each key it reads writes the 110 bytes of a
// recorded highlight move of menushell (I to J on the twenty items) in one
// write, and nothing else: the least a program can do for a key.
//
// Each run starts the program afresh, waits for its menu, and sends 3000
// cursor keys, each one only once the update for the one before has arrived
// (its first byte, then 2 ms of quiet). The peers do not wrap from the last
// item to the first, so the keys go down nine items and up again (Down x 9,
// Up x 9, ...): every key moves the highlight by one item in every program,
// and no list scrolls. The CPU is user + system time of the program: the
// scheduler's count just before the first key, and the rusage that wait4
// reports when the program has been ended after the last update. Medians
// over the runs (at least five); runs alternate between the programs.
//
// A second pace, one key a second, for menushell and the floor: each run
// sends 30 keys a second apart on average, so that every key finds the
// program asleep and its caches cold. The gaps go from 0.8 to 1.2 s in a
// fixed order, so that the keys do not fall in step with menushell's own
// clock, which it redraws a second after the last thing it did (a key
// exactly a second after the one before would always come with a clock
// redraw, and sometimes a wake-up of its own). The CPU of a key is the
// scheduler's count just before it is sent and once its update has come
// (2 ms of quiet): what the program does for the key, the wake-up
// included; what it does between the keys (menushell's clock) is shown
// apart, per second. Medians over the runs (three).
//
// Targets: menushell at most 0.5 x whiptail's CPU per key; at most 1.3 x
// the floor's back to back, at most 1.5 x the floor's at one key a second.
// Exit status 0 when all are met, 1 when one is missed, 2 when a program
// could not be driven.
//
// Usage: bench_key_cpu [--runs N] [--keys N] [--pace-runs N] [--pace-keys N]
//                      [--only menushell|whiptail|dialog|floor]
//        (defaults: 5 runs, 3000 keys; 3 runs of 30 keys at one a second,
//        --pace-keys 0 for none; about a minute per program back to back,
//        three minutes at one key a second)
// dialog and whiptail: scripts/install-deps --bench.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::CursorKeys;
using bench::median;
using bench::Ms;
using bench::Peer;
using bench::peer_menu;
using bench::PtyChild;
using bench::settle;

struct Options {
  int runs = 5;
  int keys = 3000;
  int pace_runs = 3;
  int pace_keys = 30;
  std::string only;
};

constexpr double kWhiptailTarget = 0.5;
constexpr double kFloorTarget = 1.3;
constexpr double kPacedFloorTarget = 1.5;

// The bytes menushell sends for one highlight move on the twenty items,
// recorded from I to J (xterm-256color): the old line redrawn plain, the
// new one highlighted, the echo of its letter.
constexpr std::string_view kMoveFrame =
    "\x1b[22;3H\x1b[97m I \x1b[32m ==> \x1b[97mStock control\r\n"
    "\x1b[2C\x1b[90;47m J \x1b[5;91;40m ==> \x1b[0;30;47mInvoices"
    "\x1b[25;70H\x1b[93;40mJ";
static_assert(kMoveFrame.size() == 110);

// The floor: raw mode, then for each key read (each Esc begins one) the
// frame in one write. Ends when the terminal does, or on SIGTERM.
int floor_main() {
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  char buf[256];
  for (;;) {
    const ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    const long keys = std::max<long>(1, std::count(buf, buf + n, '\x1b'));
    for (long k = 0; k < keys; ++k)
      if (write(1, kMoveFrame.data(), kMoveFrame.size()) < 0) return 1;
  }
}

std::string menushell_menu() {
  return std::string("D1=Benchmark Menu\r\nD2=Twenty items\r\n")
      .append(bench::twenty_items("echo item", false));
}

struct Run {
  double cpu_us_per_key = 0;
  double round_trip_ms = 0;  // median, key sent to its first byte back
  double bytes_per_key = 0;
  double wakeups_per_key = 0;
};

// Waits for the first byte of an update, then for 2 ms of quiet. Returns
// the bytes read, 0 when nothing came within 2 s.
size_t read_update(PtyChild& child, std::optional<Clock::time_point>& first) {
  size_t got = child.read_some(Ms(2000));
  if (got == 0) return 0;
  first = Clock::now();
  for (size_t n; (n = child.read_some(Ms(2))) > 0;) got += n;
  return got;
}

// Lets the program draw its first screen and, where it starts on the idle
// screen, leaves that with a space; false when it is no longer running.
bool reach_menu(PtyChild& child, const Peer& p) {
  settle(child, Ms(300));
  if (p.idle_screen_first) {
    child.send(" ");
    settle(child, Ms(300));
  }
  return child.running();
}

std::optional<Run> run_once(const Peer& p, const fs::path& dir, int keys) {
  CursorKeys cursor;  // outlives the child, whose stop() still reads
  bench::PtyOptions options;
  options.on_output = [&cursor](std::string_view data) { cursor.track(data); };
  PtyChild child(p.argv, dir, options);
  if (!reach_menu(child, p)) return std::nullopt;

  const bench::ProcSample before = bench::sample_process(child.pid());
  std::vector<double> trips;
  trips.reserve(static_cast<size_t>(keys));
  size_t bytes = 0;
  for (int i = 0; i < keys; ++i) {
    const bool down = (i / 9) % 2 == 0;
    const auto sent = Clock::now();
    child.send(down ? cursor.down_key() : cursor.up_key());
    std::optional<Clock::time_point> first;
    size_t n = read_update(child, first);
    if (n == 0) {
      std::fprintf(stderr, "%s: no update for key %d\n", p.name.c_str(), i + 1);
      return std::nullopt;
    }
    bytes += n;
    trips.push_back(Ms(*first - sent).count());
  }
  const bench::ProcSample after = bench::sample_process(child.pid());
  child.stop();
  Run r;
  r.cpu_us_per_key = (child.cpu_ms_at_end() - before.cpu_ms) * 1000.0 / keys;
  r.wakeups_per_key = static_cast<double>(after.voluntary - before.voluntary) / keys;
  r.round_trip_ms = median(trips);
  r.bytes_per_key = static_cast<double>(bytes) / keys;
  return r;
}

struct PacedRun {
  double cpu_us_per_key = 0;
  double wakeups_per_key = 0;
  double between_us_per_s = 0;  // CPU between the keys, per second
};

// The gap before paced key `i`, in ms: 800 to 1200 in a fixed order that
// averages 1000 over every ten keys.
int paced_gap_ms(int i) {
  static constexpr int kGaps[10] = {1130, 870, 1010, 1190, 820, 960, 1080, 910, 1150, 880};
  return kGaps[i % 10];
}

// Starts the program as run_once does, then sends `keys` keys about a
// second apart, each sampled on its own.
std::optional<PacedRun> run_paced(const Peer& p, const fs::path& dir, int keys) {
  CursorKeys cursor;  // outlives the child, whose stop() still reads
  bench::PtyOptions options;
  options.on_output = [&cursor](std::string_view data) { cursor.track(data); };
  PtyChild child(p.argv, dir, options);
  if (!reach_menu(child, p)) return std::nullopt;

  const bench::ProcSample start = bench::sample_process(child.pid());
  const auto t0 = Clock::now();
  double key_cpu_ms = 0;
  long key_wakeups = 0;
  auto due = t0;
  for (int i = 0; i < keys; ++i) {
    due += std::chrono::milliseconds(paced_gap_ms(i));
    child.idle_for(std::chrono::duration<double>(due - Clock::now()).count());
    const bool down = (i / 9) % 2 == 0;
    const bench::ProcSample before = bench::sample_process(child.pid());
    child.send(down ? cursor.down_key() : cursor.up_key());
    std::optional<Clock::time_point> first;
    if (read_update(child, first) == 0) {
      std::fprintf(stderr, "%s: no update for key %d\n", p.name.c_str(), i + 1);
      return std::nullopt;
    }
    const bench::ProcSample after = bench::sample_process(child.pid());
    key_cpu_ms += after.cpu_ms - before.cpu_ms;
    key_wakeups += after.voluntary - before.voluntary;
  }
  const bench::ProcSample end = bench::sample_process(child.pid());
  const double span_s = std::chrono::duration<double>(Clock::now() - t0).count();
  child.stop();
  PacedRun r;
  r.cpu_us_per_key = key_cpu_ms * 1000.0 / keys;
  r.wakeups_per_key = static_cast<double>(key_wakeups) / keys;
  r.between_us_per_s = (end.cpu_ms - start.cpu_ms - key_cpu_ms) * 1000.0 / span_s;
  return r;
}

bool parse(int argc, char** argv, Options& opt) {
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--runs" && v) {
      opt.runs = std::max(1, std::atoi(v));
    } else if (a == "--keys" && v) {
      opt.keys = std::max(1, std::atoi(v));
    } else if (a == "--pace-runs" && v) {
      opt.pace_runs = std::max(1, std::atoi(v));
    } else if (a == "--pace-keys" && v) {
      opt.pace_keys = std::max(0, std::atoi(v));
    } else if (a == "--only" && v) {
      opt.only = v;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--keys N] [--pace-runs N] [--pace-keys N] "
                   "[--only NAME]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

int run(const fs::path& dir, const Options& opt, const std::string& self) {
  std::ofstream(dir / "MAIN.MNU", std::ios::binary) << menushell_menu();
  std::vector<Peer> programs = {
      {"menushell", {MENUSHELL_BINARY}, true},
      {"whiptail", peer_menu("whiptail"), false},
      {"dialog", peer_menu("dialog"), false},
      {"floor", {self, "--floor"}, false},
  };
  if (!opt.only.empty()) std::erase_if(programs, [&](const Peer& p) { return p.name != opt.only; });
  if (programs.empty()) {
    std::fprintf(stderr, "bench_key_cpu: no program named %s\n", opt.only.c_str());
    return 2;
  }

  std::vector<std::vector<Run>> runs(programs.size());
  for (int r = 0; r < opt.runs; ++r) {
    for (size_t k = 0; k < programs.size(); ++k) {
      std::fprintf(stderr, "run %d of %d: %s ...\n", r + 1, opt.runs, programs[k].name.c_str());
      std::optional<Run> one = run_once(programs[k], dir, opt.keys);
      if (!one) {
        std::fprintf(stderr, "bench_key_cpu: %s could not be driven\n", programs[k].name.c_str());
        return 2;
      }
      runs[k].push_back(*one);
    }
  }

  std::printf("CPU per highlight move, %d keys per run, %d runs; 80x25, TERM=xterm-256color\n\n",
              opt.keys, opt.runs);
  std::printf("%-10s %14s %10s %10s %15s %10s %12s\n", "", "median us/key", "best", "worst",
              "round trip ms", "bytes/key", "wakeups/key");
  std::vector<double> medians;
  for (size_t k = 0; k < programs.size(); ++k) {
    std::vector<double> cpu, trip, bytes, wakes;
    for (const Run& r : runs[k]) {
      cpu.push_back(r.cpu_us_per_key);
      trip.push_back(r.round_trip_ms);
      bytes.push_back(r.bytes_per_key);
      wakes.push_back(r.wakeups_per_key);
    }
    medians.push_back(median(cpu));
    std::printf("%-10s %14.1f %10.1f %10.1f %15.3f %10.0f %12.2f\n", programs[k].name.c_str(),
                medians.back(), *std::min_element(cpu.begin(), cpu.end()),
                *std::max_element(cpu.begin(), cpu.end()), median(trip), median(bytes),
                median(wakes));
  }
  auto median_of = [&](const char* name) -> std::optional<double> {
    for (size_t k = 0; k < programs.size(); ++k)
      if (programs[k].name == name) return medians[k];
    return std::nullopt;
  };
  const std::optional<double> ours = median_of("menushell"), whiptail = median_of("whiptail");
  bool met = true;
  if (ours && whiptail) {
    const double ratio = *ours / *whiptail;
    met = ratio <= kWhiptailTarget;
    std::printf("\nmenushell / whiptail %.2f (target at most 0.5): %s\n", ratio,
                met ? "met" : "MISSED");
  }
  if (ours)
    if (const std::optional<double> dialog = median_of("dialog"))
      std::printf("menushell / dialog %.2f\n", *ours / *dialog);
  if (ours)
    if (const std::optional<double> floor = median_of("floor")) {
      const double ratio = *ours / *floor;
      const bool ok = ratio <= kFloorTarget;
      std::printf("menushell / floor %.2f (target at most %.1f): %s\n", ratio, kFloorTarget,
                  ok ? "met" : "MISSED");
      met = met && ok;
    }

  // One key a second: menushell and the floor.
  std::vector<Peer> paced;
  for (const Peer& p : programs)
    if (p.name == "menushell" || p.name == "floor") paced.push_back(p);
  if (opt.pace_keys == 0 || paced.empty()) return met ? 0 : 1;
  std::vector<std::vector<PacedRun>> pruns(paced.size());
  for (int r = 0; r < opt.pace_runs; ++r) {
    for (size_t k = 0; k < paced.size(); ++k) {
      std::fprintf(stderr, "one key a second, run %d of %d: %s ...\n", r + 1, opt.pace_runs,
                   paced[k].name.c_str());
      std::optional<PacedRun> one = run_paced(paced[k], dir, opt.pace_keys);
      if (!one) {
        std::fprintf(stderr, "bench_key_cpu: %s could not be driven\n", paced[k].name.c_str());
        return 2;
      }
      pruns[k].push_back(*one);
    }
  }
  std::printf(
      "\nOne key a second: %d keys per run (gaps of 0.8 to 1.2 s), %d runs; CPU of each key\n"
      "from just before it is sent to its update, the wake-up included\n\n",
      opt.pace_keys, opt.pace_runs);
  std::printf("%-10s %14s %10s %10s %13s %17s\n", "", "median us/key", "best", "worst",
              "wakeups/key", "between keys us/s");
  std::vector<double> pmedians;
  for (size_t k = 0; k < paced.size(); ++k) {
    std::vector<double> cpu, wakes, between;
    for (const PacedRun& r : pruns[k]) {
      cpu.push_back(r.cpu_us_per_key);
      wakes.push_back(r.wakeups_per_key);
      between.push_back(r.between_us_per_s);
    }
    pmedians.push_back(median(cpu));
    std::printf("%-10s %14.1f %10.1f %10.1f %13.2f %17.1f\n", paced[k].name.c_str(),
                pmedians.back(), *std::min_element(cpu.begin(), cpu.end()),
                *std::max_element(cpu.begin(), cpu.end()), median(wakes), median(between));
  }
  if (paced.size() == 2) {
    const double ratio = pmedians[0] / pmedians[1];
    const bool ok = ratio <= kPacedFloorTarget;
    std::printf("\nmenushell / floor at one key a second %.2f (target at most %.1f): %s\n", ratio,
                kPacedFloorTarget, ok ? "met" : "MISSED");
    met = met && ok;
  }
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--floor") == 0) return floor_main();
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (self.empty()) {
    std::fprintf(stderr, "bench_key_cpu: cannot find its own program for the floor\n");
    return 2;
  }
  return bench::in_scratch_dir("bench_key_cpu",
                               [&](const fs::path& dir) { return run(dir, opt, self); });
}
