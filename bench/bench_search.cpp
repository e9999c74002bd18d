// Time of a directory search that finds nothing in 32,767 records: from the
// Enter of the search text to the end message, through the whole program on
// the scripted host. grep -c -F over the same file runs in the same process
// for comparison (its time includes starting grep).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "console/console.hpp"
#include "console/scripted_host.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 32767;

// A scripted host that notes when the Enter of the search text arrives and
// when the program next waits for a key (the end message).
class TimedHost : public ms::ScriptedHost {
 public:
  std::optional<Clock::time_point> enter, end;
  void wait_keys(const ms::Screen& screen, std::vector<ms::KeyEvent>& out) override {
    if (enter && !end) end = Clock::now();
    ms::ScriptedHost::wait_keys(screen, out);
    if (!enter)
      for (const ms::KeyEvent& k : out)
        if (k == ms::KeyEvent::ch(13)) enter = Clock::now();
  }
};

// Records that look like a phone list: nine blank-padded fields.
std::string directory() {
  const int widths[9] = {6, 30, 30, 30, 20, 2, 10, 18, 30};
  const char* names[] = {"SMITH, JOHN", "MILLER, ANNA", "GARCIA, MARIA", "BROWN, LISA"};
  const char* depts[] = {"SALES", "ACCOUNTS", "WAREHOUSE", "IT SUPPORT", "PERSONNEL"};
  std::string out;
  out.reserve(static_cast<std::size_t>(kRecords) * 176);
  for (int n = 1; n <= kRecords; ++n) {
    char id[8], phone[24], ext[12], mail[24];
    std::snprintf(id, sizeof id, "%06d", n);
    std::snprintf(phone, sizeof phone, "+1 555 %04d", n % 10000);
    std::snprintf(ext, sizeof ext, "EXT %d", n % 1000);
    std::snprintf(mail, sizeof mail, "user%d@demo", n);
    const std::string fields[9] = {id,   names[n % 4], depts[n % 5], "FIRST AID",          phone,
                                   "12", ext,          mail,         "BUILDING A, FLOOR 1"};
    for (int i = 0; i < 9; ++i) {
      std::string f = fields[i].substr(0, widths[i]);
      f.resize(widths[i], ' ');
      out += f;
    }
  }
  return out;
}

// One search through the whole program; milliseconds from Enter to the end
// message, or a negative number when the run went wrong.
double search_once(const std::string& dir) {
  TimedHost host;
  host.ch(' ').key(ms::KeyEvent::scan(ms::scan::kF1), 5);
  host.text("zzzq").key(ms::KeyEvent::ch(13), 5);
  ms::Console con(host, dir);
  try {
    ms::run_menushell(con);
  } catch (const ms::ScriptEnd&) {
  } catch (...) {
    return -1;
  }
  const std::string end_row = con.screen().row_text(con.screen().cursor_row() - 2);
  if (!host.enter || !host.end || end_row.rfind("Search string not found", 0) != 0) return -1;
  return std::chrono::duration<double, std::milli>(*host.end - *host.enter).count();
}

// grep -c -F over the file, run as its own process; milliseconds.
double grep_once(const std::string& file) {
  const char* argv[] = {"grep", "-c", "-F", "ZZZQ", file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto stop = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  // grep -c exits with 1 when nothing matched, which is what we expect.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

  char tmpl[] = "/tmp/menushell-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const std::string file = std::string(dir) + "/PHONES.DIR";
  {
    std::ofstream f(std::string(dir) + "/MAIN.MNU", std::ios::binary);
    f << "A,Item,CMD\r\n1S,Phone list,PHONES.DIR\r\n";
    std::ofstream d(file, std::ios::binary);
    d << directory();
  }

  std::vector<double> ours, grep;
  search_once(dir);  // warm up the page cache
  for (int i = 0; i < runs; ++i) {
    const double t = search_once(dir);
    const double g = grep_once(file);
    if (t < 0 || g < 0) {
      std::fprintf(stderr, "bench_search: a run failed\n");
      std::filesystem::remove_all(dir);
      return 1;
    }
    ours.push_back(t);
    grep.push_back(g);
  }
  std::filesystem::remove_all(dir);

  const double m = median(ours), g = median(grep);
  std::printf("search of %d records (%d bytes), no match, %d runs:\n", kRecords, kRecords * 176,
              runs);
  std::printf("  menushell: median %.2f ms, best %.2f ms, worst %.2f ms (target < 15 ms)\n", m,
              *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()));
  std::printf("  grep -c -F: median %.2f ms, best %.2f ms (process start included)\n", g,
              *std::min_element(grep.begin(), grep.end()));
  std::printf("  ratio menushell / grep: %.2f\n", m / g);
  return m < 15 ? 0 : 2;
}
