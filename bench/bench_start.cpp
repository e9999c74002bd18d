// Start-up as the user sees it: from the start of menushell in a
// pseudo-terminal of 80x25 to its first screen (the idle box) having
// arrived whole, on four kinds of terminal: xterm-256color, linux, vt100
// and a private entry that is not addressed the ANSI way (a VT52 with
// reverse video, compiled with tic). Beside it, in the same run and in the
// same kind of terminal, two floors: a program that only starts, puts the
// terminal in raw mode and writes the same first screen, byte for byte as
// menushell wrote it, linked as programs of the system usually are
// (dynamically), and the same program linked as the menushell of the build
// tree is (statically), which shows what start-up costs at the least. Other
// builds of menushell may be given to run alongside, for a before and after
// in one run. Runs alternate between the programs; the median of each is
// reported.
//
// Targets: menushell's median at most 1.25 x the floor's on every terminal,
// and at most 1.05 x that of each build given with --against.
// Exit status 0 when met, 1 when missed, 2 when a run went wrong.
//
// With --instructions, each program's start is also counted once under
// callgrind (valgrind), instructions from the start to the first screen:
// a figure that other load on the machine does not move.
//
// Usage: bench_start [RUNS] [--against NAME=PATH]... [--instructions]
//        (default 21 runs)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::Ms;
using bench::PtyChild;

constexpr double kFloorTarget = 1.25;
constexpr double kAgainstTarget = 1.05;
// A first screen is whole when nothing more has come for this long.
constexpr Ms kFrameGap{20};
constexpr char kIdleText[] = "Press any Key!";

struct Terminal {
  const char* name;
  std::vector<std::string> env;
};

// A VT52 that shows reverse video: addressed by ESC Y, no colours.
constexpr char kPrivateEntry[] =
    "vt52rev|a vt52 with reverse video,\n\trev=\\Ep, sgr0=\\Eq, use=vt52,\n";

std::optional<std::string> compile_private_entry(const fs::path& dir) {
  const fs::path db = dir / "terminfo";
  fs::create_directories(db);
  std::ofstream(dir / "entries.src") << kPrivateEntry;
  const std::string tic =
      "tic -x -o '" + db.string() + "' '" + (dir / "entries.src").string() + "' >/dev/null 2>&1";
  if (std::system(tic.c_str()) != 0 || !fs::exists(db / "v" / "vt52rev")) return std::nullopt;
  return db.string();
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> ms;
};

// One start: the time from the start to the last byte of the first screen,
// and those bytes. nullopt when the screen did not come.
std::optional<double> start_once(const Program& p, const Terminal& term, const fs::path& dir,
                                 std::string* screen) {
  bench::PtyOptions options;
  options.keep_output = true;
  options.env = term.env;
  PtyChild child(p.argv, dir, options);
  if (!bench::wait_for(child, kIdleText, 0, Ms(5000))) return std::nullopt;
  Clock::time_point last = Clock::now();
  while (child.read_some(kFrameGap) > 0) last = Clock::now();
  if (screen != nullptr) *screen = child.output();
  const double ms = Ms(last - child.started()).count();
  child.stop();
  return ms;
}

// The instructions one start takes up to its first screen, counted by
// callgrind: the same for the same binary and inputs, whatever else the
// machine does. 0 when valgrind is not there or the count was not written.
double instructions(const Program& p, const Terminal& term, const fs::path& dir) {
  const fs::path out = dir / "../callgrind.out";
  std::vector<std::string> argv = {"valgrind", "-q", "--tool=callgrind",
                                   "--callgrind-out-file=" + out.string()};
  argv.insert(argv.end(), p.argv.begin(), p.argv.end());
  {
    bench::PtyOptions options;
    options.keep_output = true;
    options.env = term.env;
    PtyChild child(argv, dir, options);
    if (!bench::wait_for(child, kIdleText, 0, Ms(30000))) return 0;
    bench::settle(child, Ms(200));
    child.stop();
  }
  std::ifstream in(out);
  std::string line;
  double count = 0;
  while (std::getline(in, line))
    if (line.starts_with("summary: ") || line.starts_with("totals: "))
      count = std::atof(line.c_str() + line.find(' ') + 1);
  fs::remove(out);
  return count;
}

int run(const fs::path& dir, int runs,
        const std::vector<std::pair<std::string, std::string>>& against, bool counting) {
  const fs::path menus = dir / "menus";
  fs::create_directories(menus);
  std::ofstream(menus / "MAIN.MNU", std::ios::binary)
      << "D1=Start-up\r\nA,First,echo a\r\nB,Second,echo b\r\n1B,Directory,ls\r\n";
  const std::optional<std::string> terminfo = compile_private_entry(dir);
  if (!terminfo) {
    std::fprintf(stderr, "bench_start: tic could not compile the private entry\n");
    return 2;
  }
  const std::vector<Terminal> terminals = {
      {"xterm-256color", {}},
      {"linux", {"TERM=linux"}},
      {"vt100", {"TERM=vt100"}},
      {"vt52rev (private, not ANSI)", {"TERM=vt52rev", "TERMINFO=" + *terminfo}},
  };
  const fs::path screen_file = dir / "screen";
  // menushell first, then the builds given, then the two floors.
  std::vector<Program> programs = {{"menushell", {MENUSHELL_BINARY}, {}}};
  for (const auto& [name, path] : against) programs.push_back({name, {path}, {}});
  const std::size_t floor = programs.size();
  programs.push_back({"floor", {WRITE_SCREEN_BINARY, screen_file.string()}, {}});
  programs.push_back({"static floor", {WRITE_SCREEN_STATIC_BINARY, screen_file.string()}, {}});

  bool met = true;
  std::printf("start to the first screen, median of %d runs, ms\n\n", runs);
  std::printf("%-28s", "terminal");
  for (const Program& p : programs) std::printf(" %12s", p.name.c_str());
  std::printf(" %9s", "/ floor");
  for (const auto& [name, path] : against) std::printf(" %9s", ("/ " + name).c_str());
  std::printf(" %9s\n", "/ static");
  for (const Terminal& term : terminals) {
    for (Program& p : programs) p.ms.clear();
    // The floors write what menushell wrote first on this terminal.
    std::string screen;
    if (!start_once(programs[0], term, menus, &screen)) {
      std::fprintf(stderr, "bench_start: no first screen from menushell on %s\n", term.name);
      return 2;
    }
    std::ofstream(screen_file, std::ios::binary) << screen;
    // A warm-up of each, then the runs, the order turning each time.
    for (int i = -1; i < runs; ++i) {
      for (std::size_t k = 0; k < programs.size(); ++k) {
        Program& p = programs[(k + static_cast<std::size_t>(i + 1)) % programs.size()];
        const std::optional<double> ms = start_once(p, term, menus, nullptr);
        if (!ms) {
          std::fprintf(stderr, "bench_start: no first screen from %s on %s\n", p.name.c_str(),
                       term.name);
          return 2;
        }
        if (i >= 0) p.ms.push_back(*ms);
      }
    }
    const double ours = median(programs[0].ms);
    std::printf("%-28s", term.name);
    for (const Program& p : programs) std::printf(" %12.2f", median(p.ms));
    const double to_floor = ours / median(programs[floor].ms);
    std::printf(" %9.2f", to_floor);
    met = met && to_floor <= kFloorTarget;
    for (std::size_t k = 1; k < floor; ++k) {
      const double ratio = ours / median(programs[k].ms);
      std::printf(" %9.2f", ratio);
      met = met && ratio <= kAgainstTarget;
    }
    std::printf(" %9.2f\n", ours / median(programs[floor + 1].ms));
    if (counting) {
      std::printf("%-28s", "  instructions, millions");
      for (const Program& p : programs) std::printf(" %12.2f", instructions(p, term, menus) / 1e6);
      std::printf("\n");
    }
  }
  std::printf("\ntargets: at most %.2f x the floor, at most %.2f x each build given: %s\n",
              kFloorTarget, kAgainstTarget, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  std::vector<std::pair<std::string, std::string>> against;
  bool counting = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--against" && i + 1 < argc) {
      const auto build = bench::build_given(argv[++i]);
      if (!build) {
        std::fprintf(stderr, "bench_start: --against wants NAME=PATH\n");
        return 2;
      }
      against.push_back(*build);
    } else if (arg == "--instructions") {
      counting = true;
    } else if (const int n = std::atoi(arg.c_str()); n > 0) {
      runs = n;
    } else {
      std::fprintf(stderr, "usage: bench_start [RUNS] [--against NAME=PATH]... [--instructions]\n");
      return 2;
    }
  }
  return bench::in_scratch_dir(
      "bench-start", [&](const fs::path& dir) { return run(dir, runs, against, counting); });
}
