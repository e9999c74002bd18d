// What the benchmarks that drive a real program share: a scratch folder to
// run in, the program on the master side of a pseudo-terminal of 80x25
// (TERM=xterm-256color, LANG=C.UTF-8; the pty child library), a sample of
// its CPU time, context switches and memory from /proc, the timing of a
// peer tool as a whole process, and the twenty-item menu the peers are
// compared on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_child.hpp"

extern char** environ;

namespace bench {

using ms::pty::Clock;
using ms::pty::Ms;
using PtyOptions = ms::pty::Options;
using ms::pty::settle;
using ms::pty::wait_for;

// Runs `body` in a scratch folder of its own under the temporary directory
// and removes the folder afterwards. SIGPIPE is ignored first, so that a
// write to a program that has ended fails instead of ending the benchmark.
// Returns what `body` returns; 2, with a line on stderr that starts with
// `name`, when the folder cannot be made or `body` throws.
inline int in_scratch_dir(const char* name,
                          const std::function<int(const std::filesystem::path&)>& body) {
  signal(SIGPIPE, SIG_IGN);
  std::string pattern =
      (std::filesystem::temp_directory_path() / std::string("menushell-").append(name))
          .string()
          .append("-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::filesystem::path dir = pattern;
  int status = 2;
  try {
    status = body(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}

// One program on the master side of a pseudo-terminal of 80x25, started in
// `dir` with TERM=xterm-256color and LANG=C.UTF-8, LC_ALL and COLORTERM
// removed, before the changes `options` asks for. argv[0] is looked up in
// PATH unless it holds a slash. Throws when it cannot be started, and when
// keys cannot be written.
class PtyChild : public ms::pty::Child {
 public:
  PtyChild(const std::vector<std::string>& argv, const std::filesystem::path& dir,
           PtyOptions options = {})
      : Child(with_defaults(std::move(options))) {
    if (!start(argv, dir))
      throw std::runtime_error(std::string("no program in a pty: ") + std::strerror(errno));
  }

  void send(std::string_view keys) {
    if (!Child::send(keys)) throw std::runtime_error("write to the terminal failed");
  }

 private:
  static PtyOptions with_defaults(PtyOptions options) {
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL", "COLORTERM"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    options.env = std::move(env);
    return options;
  }
};

// Another build to measure alongside, given as NAME=PATH (--against): the
// name and the path made absolute; nullopt when it is not of that form.
inline std::optional<std::pair<std::string, std::string>> build_given(const std::string& given) {
  const std::size_t eq = given.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == given.size()) return std::nullopt;
  return std::pair{given.substr(0, eq), std::filesystem::absolute(given.substr(eq + 1)).string()};
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs a peer tool as a whole process, its output to /dev/null, and returns
// the ms from the spawn to its end; negative when it could not run or its
// exit status is above `worst_ok` (grep -c exits with 1 on no match).
inline double time_process(const std::vector<std::string>& argv, int worst_ok = 0) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const auto stop = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > worst_ok) return -1;
  return Ms(stop - start).count();
}

// Follows the program's output for the cursor key mode it asks for.
class CursorKeys {
 public:
  void track(std::string_view data) {
    // Keep a short tail so that a sequence split over two reads is seen.
    tail_.append(data);
    size_t on = tail_.rfind("\x1b[?1h");
    size_t off = tail_.rfind("\x1b[?1l");
    if (on != std::string::npos && (off == std::string::npos || on > off)) app_cursor_ = true;
    if (off != std::string::npos && (on == std::string::npos || off > on)) app_cursor_ = false;
    if (tail_.size() > 16) tail_.erase(0, tail_.size() - 16);
  }

  // The Down and Up keys as a terminal sends them: SS3 form once the
  // program has switched the cursor keys to application mode.
  std::string down_key() const { return app_cursor_ ? "\x1bOB" : "\x1b[B"; }
  std::string up_key() const { return app_cursor_ ? "\x1bOA" : "\x1b[A"; }

 private:
  bool app_cursor_ = false;
  std::string tail_;
};

// A program a benchmark measures: its name, its command line, and whether a
// key must end an idle screen before its menu shows (menushell's does).
struct Peer {
  std::string name;
  std::vector<std::string> argv;
  bool idle_screen_first = false;
};

// The same twenty labels in every program's menu.
inline constexpr const char* kTwentyLabels[20] = {
    "Word processor", "Spreadsheet",      "Database",      "Electronic mail", "Phone list",
    "Calendar",       "Calculator",       "Accounts",      "Stock control",   "Invoices",
    "Payroll",        "Customer records", "Backup, full",  "Backup, changes", "Disk space",
    "File manager",   "System settings",  "Printer queue", "Network drives",  "Log off"};

// The command line of `program --menu` (dialog, whiptail) on the twenty
// labels, tagged A to T, filling the 80x25 terminal.
inline std::vector<std::string> peer_menu(const std::string& program) {
  std::vector<std::string> argv = {program, "--menu", "Choose an item", "25", "80", "18"};
  for (int i = 0; i < 20; ++i) {
    argv.push_back(std::string(1, static_cast<char>('A' + i)));
    argv.push_back(kTwentyLabels[i]);
  }
  return argv;
}

// menushell's lines for the twenty labels, items A to T, each running
// `command` followed by its letter when `with_letter` is set.
inline std::string twenty_items(const char* command, bool with_letter) {
  std::string m;
  for (int i = 0; i < 20; ++i) {
    m += static_cast<char>('A' + i);
    m += ",\"";
    m += kTwentyLabels[i];
    m += "\",";
    m += command;
    if (with_letter) {
      m += ' ';
      m += static_cast<char>('A' + i);
    }
    m += "\r\n";
  }
  return m;
}

struct ProcSample {
  bool ok = false;         // the process was there to be read
  double cpu_ms = 0;       // the scheduler's count, or utime + stime without it
  double stat_cpu_ms = 0;  // utime + stime of /proc/PID/stat, in clock ticks
  long voluntary = 0;
  long involuntary = 0;
  long hwm_kib = 0;  // peak resident memory
  long threads = 0;
};

inline ProcSample sample_process(pid_t pid) {
  ProcSample s;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command name, which is in parentheses and may hold
  // blanks: utime and stime are the 12th and 13th of them.
  size_t close = line.rfind(')');
  if (close != std::string::npos && close + 2 <= line.size()) {
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    if (f.size() > 12) {
      double ticks = std::stod(f[11]) + std::stod(f[12]);
      s.stat_cpu_ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
      s.cpu_ms = s.stat_cpu_ms;
      s.ok = true;
    }
  }
  // The scheduler's own count of time on a CPU, in nanoseconds, is finer
  // than the clock ticks of stat; use it where the kernel keeps it.
  std::ifstream schedstat(proc + "/schedstat");
  double ns = 0;
  if (schedstat >> ns) s.cpu_ms = ns / 1e6;
  std::ifstream status(proc + "/status");
  while (std::getline(status, line)) {
    auto value = [&](const char* key) -> std::optional<long> {
      size_t n = std::strlen(key);
      if (line.compare(0, n, key) != 0) return std::nullopt;
      return std::strtol(line.c_str() + n, nullptr, 10);
    };
    if (auto v = value("voluntary_ctxt_switches:")) s.voluntary = *v;
    if (auto v = value("nonvoluntary_ctxt_switches:")) s.involuntary = *v;
    if (auto v = value("VmHWM:")) s.hwm_kib = *v;
    if (auto v = value("Threads:")) s.threads = *v;
  }
  return s;
}

// The proportional set size of a process (its own pages, and its share of
// those it shares) in KiB, from /proc/PID/smaps_rollup; -1 when unknown.
inline long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.compare(0, 4, "Pss:") == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  return -1;
}

}  // namespace bench
