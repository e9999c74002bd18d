// The help screen as the user sees it: the whole program in a
// pseudo-terminal of 80x25, on a small menu folder, from the `?` that opens
// MENU.HLP to the help's last screen (its last lines and the "Press Any Key
// to Continue" prompt) arriving on the terminal, and the CPU time menushell
// took meanwhile. MENU.HLP holds 1 MB, 10 MB and 100 MB of help text lines
// (words, blank lines, headings, indented lines, CR LF ends). Beside it, in
// the same run and on the same file, `wc -l FILE` as a whole process. Runs
// alternate between the two; the page cache is warm for both. Each size
// runs in a menushell of its own, so that its peak memory (VmHWM) is that
// size's. A text of one screen is shown first, for what every showing costs
// whatever the length (the key, the file, the frame drawn and read back).
//
// Targets: at least 500 MB/s for every size, and menushell's median within
// 20 x wc -l's median; the peak memory the same for every size (flat).
// Exit status 0 when met, 1 when missed, 2 when a run went wrong.
//
// Usage: bench_help [RUNS]   (default 11)
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::Ms;
using bench::PtyChild;
using bench::settle;
using bench::wait_for;

constexpr double kTargetMbPerS = 500;
constexpr double kTargetRatio = 20;
// What the help's last screen ends with, and what only the menu shows.
constexpr const char* kPrompt = "Press Any Key to Continue";
constexpr const char* kMenu = "(Esc)";

// A small deterministic generator, so that every run shows the same text.
class Random {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// `bytes` (or a few more) of help text: paragraphs of lines of words up to
// 76 columns, some indented, a heading now and then, blank lines between.
std::string help_text(std::size_t bytes) {
  static const char* const kWords[] = {
      "the",     "menu",   "item",     "press",     "key",    "to",       "run",    "a",
      "program", "F1",     "Esc",      "returns",   "you",    "DOS",      "prompt", "select",
      "with",    "arrow",  "keys",     "and",       "Enter",  "of",       "letter", "shows",
      "help",    "screen", "file",     "directory", "search", "phone",    "list",   "printer",
      "network", "drive",  "backup",   "is",        "for",    "each",     "option", "function",
      "message", "away",   "on",       "your",      "desk",   "when",     "not",    "in",
      "use",     "office", "settings", "changes",   "system", "operator", "call",   "extension"};
  constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
  Random rnd;
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    if (rnd.below(6) == 0) {
      out += "  ";
      for (int w = 0, n = 2 + static_cast<int>(rnd.below(3)); w < n; ++w) {
        std::string word = kWords[rnd.below(kWordCount)];
        for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out += (w ? " " : "") + word;
      }
      out += "\r\n\r\n";
    }
    const bool indented = rnd.below(4) == 0;
    for (int line = 0, lines = 2 + static_cast<int>(rnd.below(6)); line < lines; ++line) {
      std::string l = indented ? "    " : "";
      const std::size_t width = 50 + rnd.below(27);
      for (;;) {
        const char* w = kWords[rnd.below(kWordCount)];
        if (l.size() + 1 + std::strlen(w) > width) break;
        if (!l.empty() && l.back() != ' ') l += ' ';
        l += w;
      }
      if (rnd.below(3) == 0) l += '.';
      out += l;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// menushell at its menu, showing the help again and again.
class Viewer {
 public:
  explicit Viewer(const fs::path& dir) : child_({MENUSHELL_BINARY}, dir, options()) {
    ok_ = wait_for(child_, "Press any Key!", 0);
    settle(child_, Ms(200));
    const size_t mark = child_.output().size();
    child_.send(" ");
    ok_ = ok_ && wait_for(child_, kMenu, mark);
    settle(child_, Ms(200));
  }

  struct Run {
    double ms = -1;      // from `?` to the last screen on the terminal
    double cpu_ms = -1;  // menushell's CPU time meanwhile
  };

  Run once() {
    Run r;
    if (!ok_) return r;
    size_t mark = child_.output().size();
    const double cpu0 = bench::sample_process(child_.pid()).cpu_ms;
    const auto start = Clock::now();
    child_.send("?");
    if (!wait_for(child_, kPrompt, mark, Ms(120000))) return ok_ = false, r;
    // The last screen is one frame, the prompt in it: the rest of it (the
    // rows below the prompt) may still be on its way. Nothing more comes
    // until a key, so the frame has ended with the last bytes that came.
    settle(child_, Ms(30));
    r.ms = Ms(*last_output_ - start).count();
    r.cpu_ms = bench::sample_process(child_.pid()).cpu_ms - cpu0;
    mark = child_.output().size();
    child_.send(" ");
    if (!wait_for(child_, kMenu, mark)) return ok_ = false, r;
    settle(child_, Ms(30));
    return r;
  }

  long hwm_kib() { return bench::sample_process(child_.pid()).hwm_kib; }

 private:
  bench::PtyOptions options() {
    bench::PtyOptions o;
    o.keep_output = true;
    // When the latest output came (read as soon as it comes).
    o.on_output = [at = last_output_](std::string_view) { *at = Clock::now(); };
    return o;
  }

  std::shared_ptr<Clock::time_point> last_output_ = std::make_shared<Clock::time_point>();
  PtyChild child_;
  bool ok_ = false;
};

struct Result {
  std::size_t bytes = 0;
  std::size_t lines = 0;
  std::vector<double> ms, cpu_ms, wc_ms;
  long hwm_kib = 0;
};

int measure(const fs::path& dir, std::size_t bytes, int runs, Result& result) {
  std::ofstream(dir / "MAIN.MNU", std::ios::binary)
      << "A,Word processor,echo A\r\nB,Spreadsheet,echo B\r\nC,Phone list,echo C\r\n";
  const std::string text = help_text(bytes);
  const std::string file = (dir / "MENU.HLP").string();
  std::ofstream(file, std::ios::binary) << text;
  result.bytes = text.size();
  result.lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

  const std::vector<std::string> wc = {"wc", "-l", file};
  Viewer ours(dir);
  // One of each first, not counted: the file in the page cache, the
  // programs warmed up.
  for (int i = -1; i < runs; ++i) {
    const Viewer::Run r = ours.once();
    const double w = bench::time_process(wc);
    if (r.ms < 0 || w < 0) {
      std::fprintf(stderr, "bench_help: a run of %s on %zu bytes failed\n",
                   r.ms < 0 ? "menushell" : "wc -l", bytes);
      return 2;
    }
    if (i < 0) continue;
    result.ms.push_back(r.ms);
    result.cpu_ms.push_back(r.cpu_ms);
    result.wc_ms.push_back(w);
  }
  result.hwm_kib = ours.hwm_kib();
  return 0;
}

int run(const fs::path& dir, int runs) {
  // A text of about one screen first: what every showing costs whatever
  // its length (the key, the file opened, the frame drawn and read back).
  Result screen;
  {
    const fs::path sub = dir / "screen";
    fs::create_directory(sub);
    if (int status = measure(sub, 1000, runs, screen); status != 0) return status;
  }
  const std::size_t sizes[] = {1, 10, 100};
  std::vector<Result> results;
  for (std::size_t mb : sizes) {
    const fs::path sub = dir / (std::to_string(mb) + "MB");
    fs::create_directory(sub);
    Result r;
    if (int status = measure(sub, mb * 1000 * 1000, runs, r); status != 0) return status;
    results.push_back(std::move(r));
    fs::remove(sub / "MENU.HLP");
  }

  std::printf("MENU.HLP shown from `?` to its last screen on the terminal, %d runs each\n\n", runs);
  std::printf("one screen (%zu lines): %.2f ms median, %.2f ms CPU (the same in every showing)\n\n",
              screen.lines, median(screen.ms), median(screen.cpu_ms));
  std::printf("%-8s %9s %11s %11s %11s %9s %9s %10s   %s\n", "size", "lines", "median ms", "cpu ms",
              "wc -l ms", "MB/s", "x wc -l", "VmHWM kB", "");
  bool met = true;
  for (const Result& r : results) {
    const double m = median(r.ms), c = median(r.cpu_ms), w = median(r.wc_ms);
    const double mbps = static_cast<double>(r.bytes) / 1e6 / (m / 1000);
    const double ratio = m / w;
    const bool ok = mbps >= kTargetMbPerS && ratio <= kTargetRatio;
    met = met && ok;
    std::printf("%-8s %9zu %11.2f %11.2f %11.2f %9.0f %9.2f %10ld   %s\n",
                (std::to_string(r.bytes / 1000000) + " MB").c_str(), r.lines, m, c, w, mbps, ratio,
                r.hwm_kib, ok ? "met" : "MISSED");
  }
  const long low = results.front().hwm_kib, high = results.back().hwm_kib;
  // Flat: the 100 MB file takes no more than 1 MB of memory more than the 1 MB one.
  const bool flat = high - low <= 1024;
  met = met && flat;
  std::printf("\npeak memory %ld kB at 1 MB, %ld kB at 100 MB: %s\n", low, high,
              flat ? "flat" : "NOT FLAT");
  std::printf("targets: at least %.0f MB/s and within %.0f x wc -l, memory flat: %s\n",
              kTargetMbPerS, kTargetRatio, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  return bench::in_scratch_dir("bench_help", [&](const fs::path& dir) { return run(dir, runs); });
}
