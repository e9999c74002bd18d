// CPU time per highlight move: menushell, `whiptail --menu` and
// `dialog --menu` on the same twenty labels, each in a pseudo-terminal of
// 80x25 (TERM=xterm-256color, LANG=C.UTF-8), in the same run.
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
// Target: menushell at most 0.5 x whiptail's CPU per key. Exit status 0
// when met, 1 when missed, 2 when a program could not be driven.
//
// Usage: bench_key_cpu [--runs N] [--keys N] [--only menushell|whiptail|dialog]
//        (defaults: 5 runs, 3000 keys; about a minute per program)
// dialog and whiptail: scripts/install-deps --bench.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pty_child.hpp"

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
  std::string only;
};

std::string menushell_menu() {
  return std::string("D1=Benchmark Menu\r\nD2=Twenty items\r\n")
      .append(bench::twenty_items("echo item", false));
}

struct Run {
  double cpu_us_per_key = 0;
  double round_trip_ms = 0;  // median, key sent to its first byte back
  double bytes_per_key = 0;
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

std::optional<Run> run_once(const Peer& p, const fs::path& dir, int keys) {
  CursorKeys cursor;  // outlives the child, whose stop() still reads
  bench::PtyOptions options;
  options.on_output = [&cursor](std::string_view data) { cursor.track(data); };
  PtyChild child(p.argv, dir, options);
  settle(child, Ms(300));
  if (p.idle_screen_first) {
    child.send(" ");
    settle(child, Ms(300));
  }
  if (!child.running()) return std::nullopt;

  const double cpu_before = bench::sample_process(child.pid()).cpu_ms;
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
  child.stop();
  Run r;
  r.cpu_us_per_key = (child.cpu_ms_at_end() - cpu_before) * 1000.0 / keys;
  r.round_trip_ms = median(trips);
  r.bytes_per_key = static_cast<double>(bytes) / keys;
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
    } else if (a == "--only" && v) {
      opt.only = v;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--keys N] [--only NAME]\n", argv[0]);
      return false;
    }
  }
  return true;
}

int run(const fs::path& dir, const Options& opt) {
  std::ofstream(dir / "MAIN.MNU", std::ios::binary) << menushell_menu();
  std::vector<Peer> programs = {
      {"menushell", {MENUSHELL_BINARY}, true},
      {"whiptail", peer_menu("whiptail"), false},
      {"dialog", peer_menu("dialog"), false},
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
  std::printf("%-10s %14s %10s %10s %15s %10s\n", "", "median us/key", "best", "worst",
              "round trip ms", "bytes/key");
  std::vector<double> medians;
  for (size_t k = 0; k < programs.size(); ++k) {
    std::vector<double> cpu, trip, bytes;
    for (const Run& r : runs[k]) {
      cpu.push_back(r.cpu_us_per_key);
      trip.push_back(r.round_trip_ms);
      bytes.push_back(r.bytes_per_key);
    }
    medians.push_back(median(cpu));
    std::printf("%-10s %14.1f %10.1f %10.1f %15.3f %10.0f\n", programs[k].name.c_str(),
                medians.back(), *std::min_element(cpu.begin(), cpu.end()),
                *std::max_element(cpu.begin(), cpu.end()), median(trip), median(bytes));
  }
  auto median_of = [&](const char* name) -> std::optional<double> {
    for (size_t k = 0; k < programs.size(); ++k)
      if (programs[k].name == name) return medians[k];
    return std::nullopt;
  };
  const std::optional<double> ours = median_of("menushell"), whiptail = median_of("whiptail");
  if (!ours || !whiptail) return 0;
  const double ratio = *ours / *whiptail;
  const bool met = ratio <= 0.5;
  std::printf("\nmenushell / whiptail %.2f (target at most 0.5): %s\n", ratio,
              met ? "met" : "MISSED");
  if (const std::optional<double> dialog = median_of("dialog"))
    std::printf("menushell / dialog %.2f\n", *ours / *dialog);
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  return bench::in_scratch_dir("bench_key_cpu", [&](const fs::path& dir) { return run(dir, opt); });
}
