// A directory search as the user sees it: the whole program in a
// pseudo-terminal of 80x25, from the Enter of a search text that matches
// nothing in 32,767 records (5.7 MB) to the "not found" message arriving on
// the terminal. Beside it, in the same run and on the same file, two whole
// processes: `grep -c -F` (the tool a user would pick) and `dd` reading the
// file to /dev/null in blocks of 128 KiB (the read floor; the search reads
// through a cache of that size). Runs alternate between the three; the page
// cache is warm for all of them.
//
// Target: menushell's median at most 2 x dd's median, and below grep's.
// Exit status 0 when met, 1 when missed, 2 when a run went wrong.
//
// Usage: bench_search [RUNS]   (default 21)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "model/directory_record.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::Ms;
using bench::PtyChild;
using bench::settle;
using bench::wait_for;
using ms::directory_record::kFields;

constexpr int kRecords = 32767;
constexpr const char* kF1 = "\x1bOP";
// What the search prompt and the end message begin with.
constexpr const char* kPrompt = "ENTER SEARCH STRING";
constexpr const char* kNotFound = "Search string not found";

// Records that look like a phone list: nine blank-padded fields, none of
// them empty, so the search reads to the end of the file.
std::string directory() {
  const char* names[] = {"SMITH, JOHN", "MILLER, ANNA", "GARCIA, MARIA", "BROWN, LISA"};
  const char* depts[] = {"SALES", "ACCOUNTS", "WAREHOUSE", "IT SUPPORT", "PERSONNEL"};
  std::string out;
  out.reserve(static_cast<std::size_t>(kRecords) * ms::directory_record::kLength);
  for (int n = 1; n <= kRecords; ++n) {
    char id[8], phone[24], ext[12], mail[24];
    std::snprintf(id, sizeof id, "%06d", n);
    std::snprintf(phone, sizeof phone, "+1 555 %04d", n % 10000);
    std::snprintf(ext, sizeof ext, "EXT %d", n % 1000);
    std::snprintf(mail, sizeof mail, "user%d@demo", n);
    const std::string fields[9] = {id,   names[n % 4], depts[n % 5], "FIRST AID",          phone,
                                   "12", ext,          mail,         "BUILDING A, FLOOR 1"};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      std::string f = fields[i].substr(0, kFields[i].width);
      f.resize(kFields[i].width, ' ');
      out += f;
    }
  }
  return out;
}

// menushell at the search prompt of its F1 entry, one search after another
// in the same process ("any other key" at the end message searches again).
class Searcher {
 public:
  explicit Searcher(const fs::path& dir) : child_({MENUSHELL_BINARY}, dir, keep()) {
    ok_ = wait_for(child_, "Press any Key!", 0);
    settle(child_, Ms(200));
    size_t mark = child_.output().size();
    child_.send(" ");
    ok_ = ok_ && wait_for(child_, "(Esc)", mark);
    settle(child_, Ms(200));
    mark = child_.output().size();
    child_.send(kF1);
    ok_ = ok_ && wait_for(child_, kPrompt, mark);
    settle(child_, Ms(50));
  }

  // One search for a text found nowhere; ms from its Enter to the message,
  // negative when the message did not come.
  double once() {
    if (!ok_) return -1;
    child_.send("zzzq");
    settle(child_, Ms(30));  // the typed text is echoed
    size_t mark = child_.output().size();
    const auto enter = Clock::now();
    child_.send("\r");
    if (!wait_for(child_, kNotFound, mark)) return ok_ = false, -1;
    const double ms = Ms(Clock::now() - enter).count();
    // Any key but Enter: a new search, on a cleared screen. Only what
    // differs from the last screen is sent, and the prompt is the same, so
    // the new prompt is there once the rest of the screen is cleared.
    settle(child_, Ms(30));
    mark = child_.output().size();
    child_.send(" ");
    if (child_.read_some(Ms(2000)) == 0) return ok_ = false, -1;
    settle(child_, Ms(30));
    if (child_.output().find(kNotFound, mark) != std::string::npos) return ok_ = false, -1;
    return ms;
  }

 private:
  static bench::PtyOptions keep() {
    bench::PtyOptions o;
    o.keep_output = true;
    return o;
  }

  PtyChild child_;
  bool ok_ = false;
};

struct Series {
  const char* name;
  const char* what;
  std::vector<double> ms;
};

int run(const fs::path& dir, int runs) {
  const std::string file = (dir / "PHONES.DIR").string();
  std::ofstream(dir / "MAIN.MNU", std::ios::binary)
      << "A,Item,echo item\r\n1S,Phone list,PHONES.DIR\r\n";
  std::ofstream(file, std::ios::binary) << directory();

  const std::vector<std::string> grep = {"grep", "-c", "-F", "ZZZQ", file};
  const std::vector<std::string> dd = {"dd", "if=" + file, "of=/dev/null", "bs=128K",
                                       "status=none"};
  Searcher ours(dir);
  Series series[] = {{"menushell", "Enter to the message on the terminal", {}},
                     {"grep -c -F", "whole process", {}},
                     {"dd bs=128K", "whole process, to /dev/null", {}}};
  // One of each first, not counted: the file in the page cache, the programs
  // warmed up.
  for (int i = -1; i < runs; ++i) {
    const double t[3] = {ours.once(), bench::time_process(grep, 1), bench::time_process(dd)};
    for (int k = 0; k < 3; ++k) {
      if (t[k] < 0) {
        std::fprintf(stderr, "bench_search: a run of %s failed\n", series[k].name);
        return 2;
      }
      if (i >= 0) series[k].ms.push_back(t[k]);
    }
  }

  std::printf("search for a text found in none of %d records (%d bytes), %d runs each\n\n",
              kRecords, kRecords * static_cast<int>(ms::directory_record::kLength), runs);
  std::printf("%-12s %10s %10s %10s   %s\n", "", "median ms", "best ms", "worst ms", "measured");
  for (const Series& s : series) {
    std::printf("%-12s %10.2f %10.2f %10.2f   %s\n", s.name, median(s.ms),
                *std::min_element(s.ms.begin(), s.ms.end()),
                *std::max_element(s.ms.begin(), s.ms.end()), s.what);
  }
  const double m = median(series[0].ms), g = median(series[1].ms), d = median(series[2].ms);
  const bool met = m <= 2 * d && m < g;
  std::printf(
      "\nmenushell / dd %.2f (target at most 2), menushell / grep %.2f (target below 1): %s\n",
      m / d, m / g, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  return bench::in_scratch_dir("bench_search", [&](const fs::path& dir) { return run(dir, runs); });
}
