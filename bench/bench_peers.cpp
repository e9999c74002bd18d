// Compares menushell with `dialog --menu` and `whiptail --menu` on a menu of
// twenty items, each run in a pseudo-terminal of 80x25 (TERM=xterm-256color):
//
//   - time from start to the first output and to the first complete screen
//     (menushell: its idle box; the peers: their menu), median of N starts
//   - bytes of the first full paint (menushell: the menu after the key that
//     ends the idle screen) and of one highlight move (Down)
//   - Down key to the first byte back, and to the output resting for 5 ms,
//     median over N presses
//   - CPU time and voluntary context switches (wake-ups) while the menu
//     waits untouched, from /proc/<pid>/stat and /proc/<pid>/status
//   - peak resident memory (VmHWM) just before the program is ended
//
// Usage: bench_peers [--idle-seconds S] [--presses N] [--starts N]
//                    [--only menushell|dialog|whiptail]
// The defaults (60 s, 50 presses, 20 starts) take a few minutes.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using bench::ProcSample;
using bench::PtyChild;

struct Options {
  double idle_seconds = 60;
  int presses = 50;
  int starts = 20;
  std::string only;
};

struct Burst {
  size_t bytes = 0;
  std::optional<Clock::time_point> first;
  Clock::time_point last;
};

// Reads until nothing has come for `quiet`, or until `limit` has passed.
// A burst that has not begun yet waits for its first byte up to `limit`.
Burst read_until_quiet(PtyChild& child, Ms quiet, Ms limit) {
  Burst b;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) break;
    Ms wait = b.first ? Ms(quiet - (now - b.last)) : Ms(deadline - now);
    if (wait.count() <= 0) break;
    size_t n = child.read_some(wait);
    if (n > 0) {
      auto t = Clock::now();
      if (!b.first) b.first = t;
      b.last = t;
      b.bytes += n;
    }
  }
  return b;
}

struct Result {
  bool ran = false;
  double first_byte_ms = 0;
  double first_screen_ms = 0;
  double first_screen_bytes = 0;
  double paint_bytes = 0;
  double down_bytes_first = 0;
  double down_bytes_median = 0;
  double down_first_ms = 0;
  double down_quiet_ms = 0;
  double idle_cpu_ms = 0;
  double idle_cpu_percent = 0;
  double wakeups_per_s = 0;
  double involuntary_per_s = 0;
  double hwm_kib = 0;
};

const Ms kSettle(300);
const Ms kLimit(10000);

// Start-up: the first byte, and the first screen complete (quiet 20 ms),
// medians over the starts. False when a start shows nothing.
bool measure_starts(const Peer& peer, const fs::path& dir, const Options& opt, Result& r) {
  std::vector<double> first_byte, first_screen, screen_bytes;
  for (int i = 0; i < opt.starts; ++i) {
    PtyChild child(peer.argv, dir);
    Burst b = read_until_quiet(child, Ms(20), kLimit);
    if (!b.first) {
      std::fprintf(stderr, "%s: no output\n", peer.name.c_str());
      return false;
    }
    first_byte.push_back(Ms(*b.first - child.started()).count());
    first_screen.push_back(Ms(b.last - child.started()).count());
    screen_bytes.push_back(static_cast<double>(b.bytes));
  }
  r.first_byte_ms = median(first_byte);
  r.first_screen_ms = median(first_screen);
  r.first_screen_bytes = median(screen_bytes);
  return true;
}

// One Down after another, each once the output has rested: bytes and times.
void measure_downs(PtyChild& child, const CursorKeys& cursor, const Options& opt, Result& r) {
  std::vector<double> bytes, to_first, to_quiet;
  for (int i = 0; i < opt.presses; ++i) {
    read_until_quiet(child, Ms(20), Ms(200));  // let anything pending pass
    std::string key = cursor.down_key();
    auto sent = Clock::now();
    child.send(key);
    Burst d = read_until_quiet(child, Ms(5), Ms(2000));
    if (!d.first) continue;
    bytes.push_back(static_cast<double>(d.bytes));
    to_first.push_back(Ms(*d.first - sent).count());
    to_quiet.push_back(Ms(d.last - sent).count());
  }
  r.down_bytes_first = bytes.empty() ? 0 : bytes.front();
  r.down_bytes_median = median(bytes);
  r.down_first_ms = median(to_first);
  r.down_quiet_ms = median(to_quiet);
}

// The menu untouched for the idle stretch: CPU, switches, peak memory.
void measure_idle(PtyChild& child, const Options& opt, Result& r) {
  read_until_quiet(child, kSettle, kLimit);
  ProcSample before = bench::sample_process(child.pid());
  auto t0 = Clock::now();
  child.idle_for(opt.idle_seconds);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ProcSample after = bench::sample_process(child.pid());
  r.idle_cpu_ms = after.cpu_ms - before.cpu_ms;
  r.idle_cpu_percent = r.idle_cpu_ms / (seconds * 10.0);
  r.wakeups_per_s = static_cast<double>(after.voluntary - before.voluntary) / seconds;
  r.involuntary_per_s = static_cast<double>(after.involuntary - before.involuntary) / seconds;
  r.hwm_kib = static_cast<double>(after.hwm_kib);
}

Result measure(const Peer& peer, const fs::path& dir, const Options& opt) {
  Result r;
  if (!measure_starts(peer, dir, opt, r)) return r;

  CursorKeys cursor;  // outlives the child, whose stop() still reads
  bench::PtyOptions options;
  options.on_output = [&cursor](std::string_view data) { cursor.track(data); };
  PtyChild child(peer.argv, dir, options);
  Burst b = read_until_quiet(child, kSettle, kLimit);
  r.paint_bytes = static_cast<double>(b.bytes);
  if (peer.idle_screen_first) {
    child.send(" ");
    b = read_until_quiet(child, kSettle, kLimit);
    r.paint_bytes = static_cast<double>(b.bytes);
  }
  measure_downs(child, cursor, opt, r);
  measure_idle(child, opt, r);
  child.stop();
  r.ran = true;
  return r;
}

std::string twenty_item_menu() {
  return std::string("D1=Benchmark Menu\r\nD2=Twenty items\r\nB2=Press any Key!\r\n")
      .append(bench::twenty_items("echo item", true))
      .append(
          "1B,Date and time,date\r\n2C,Away message,AWAY\r\n3U,Tools,TOOLS\r\n"
          "4S,Phone list,PHONES.DIR\r\n5E,Show information,SHOWINFO\r\n"
          "6D,Rolling display,ROLVEK\r\n");
}

bool parse(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--idle-seconds" && (v = next())) {
      opt.idle_seconds = std::atof(v);
    } else if (a == "--presses" && (v = next())) {
      opt.presses = std::max(1, std::atoi(v));
    } else if (a == "--starts" && (v = next())) {
      opt.starts = std::max(1, std::atoi(v));
    } else if (a == "--only" && (v = next())) {
      opt.only = v;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--idle-seconds S] [--presses N] [--starts N] [--only NAME]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

void print_results(const std::vector<Peer>& peers, const std::vector<Result>& results,
                   const Options& opt) {
  struct Row {
    const char* what;
    double Result::*field;
    const char* format;
  };
  char idle_label[96];
  std::snprintf(idle_label, sizeof idle_label, "CPU while waiting %.0f s, ms", opt.idle_seconds);
  const Row rows[] = {
      {"start to first byte, median ms", &Result::first_byte_ms, "%.1f"},
      {"start to first screen done, median ms", &Result::first_screen_ms, "%.1f"},
      {"first screen, bytes", &Result::first_screen_bytes, "%.0f"},
      {"full menu paint, bytes", &Result::paint_bytes, "%.0f"},
      {"one Down, bytes (first press)", &Result::down_bytes_first, "%.0f"},
      {"one Down, bytes (median)", &Result::down_bytes_median, "%.0f"},
      {"Down to first byte, median ms", &Result::down_first_ms, "%.3f"},
      {"Down to quiet (5 ms), median ms", &Result::down_quiet_ms, "%.3f"},
      {idle_label, &Result::idle_cpu_ms, "%.2f"},
      {"CPU while waiting, % of one core", &Result::idle_cpu_percent, "%.3f"},
      {"wake-ups (voluntary switches) per s", &Result::wakeups_per_s, "%.1f"},
      {"involuntary switches per s", &Result::involuntary_per_s, "%.1f"},
      {"peak resident memory (VmHWM), KiB", &Result::hwm_kib, "%.0f"},
  };
  std::printf("%-40s", "");
  for (const Peer& p : peers) std::printf("%12s", p.name.c_str());
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("%-40s", row.what);
    for (const Result& r : results) {
      char cell[32];
      if (r.ran)
        std::snprintf(cell, sizeof cell, row.format, r.*(row.field));
      else
        std::snprintf(cell, sizeof cell, "-");
      std::printf("%12s", cell);
    }
    std::printf("\n");
  }
  std::printf("\n%d starts, %d Down presses; 80x25, TERM=xterm-256color, LANG=C.UTF-8\n",
              opt.starts, opt.presses);
}

const std::vector<Peer> kPeers = {
    {"menushell", {MENUSHELL_BINARY}, true},
    {"dialog", bench::peer_menu("dialog"), false},
    {"whiptail", bench::peer_menu("whiptail"), false},
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  std::vector<Result> results;
  const int status = bench::in_scratch_dir("bench_peers", [&](const fs::path& dir) {
    std::ofstream(dir / "MAIN.MNU", std::ios::binary) << twenty_item_menu();
    for (const Peer& p : kPeers) {
      if (!opt.only.empty() && opt.only != p.name) {
        results.push_back({});
        continue;
      }
      std::fprintf(stderr, "measuring %s ...\n", p.name.c_str());
      results.push_back(measure(p, dir, opt));
    }
    return 0;
  });
  if (status != 0) return status;
  print_results(kPeers, results, opt);
  return 0;
}
