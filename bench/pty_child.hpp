// What the benchmarks that drive a real program share: a scratch folder to
// run in, the program on the master side of a pseudo-terminal of 80x25
// (TERM=xterm-256color, LANG=C.UTF-8), a sample of its CPU time, context
// switches and memory from /proc, waits on its output, the timing of a peer
// tool as a whole process, and the twenty-item menu the peers are compared
// on. Each benchmark is its own executable, so all of it is inline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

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

struct PtyOptions {
  // Keep every byte the program writes, for output().
  bool keep_output = false;
  // Sees each chunk as it is read, including those read while stopping.
  std::function<void(std::string_view)> on_output;
  // Variables set after the defaults (TERM=xterm-256color, LANG=C.UTF-8),
  // as NAME=value.
  std::vector<std::string> env;
};

// One program on the master side of a pseudo-terminal, started in `dir`.
// argv[0] is looked up in PATH unless it holds a slash. The master is not
// inherited by programs started later, so that many can run side by side
// and each one's terminal hangs up when its master is closed.
class PtyChild {
 public:
  PtyChild(const std::vector<std::string>& argv, const std::filesystem::path& dir,
           PtyOptions options = {})
      : options_(std::move(options)) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty failed: ") + std::strerror(errno));
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("COLORTERM");
      for (const std::string& e : options_.env)
        if (const std::size_t eq = e.find('='); eq != std::string::npos)
          setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  ~PtyChild() { stop(); }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // -1 once the program has been reaped.
  pid_t pid() const { return pid_; }
  // The master side, for a poll over many programs; -1 once closed.
  int fd() const { return fd_; }
  Clock::time_point started() const { return started_; }
  // All output so far; empty unless keep_output was asked for.
  const std::string& output() const { return output_; }

  // Waits up to `limit` for output and reads all of it. Returns the bytes read.
  size_t read_some(Ms limit) {
    pollfd p{fd_, POLLIN, 0};
    int timeout = std::max(0, static_cast<int>(limit.count() + 0.999));
    if (poll(&p, 1, timeout) <= 0) return 0;
    return drain();
  }

  // Reads all the output there is now, without waiting. Returns the bytes read.
  size_t drain() {
    if (fd_ < 0) return 0;
    size_t got = 0;
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::string_view chunk(buf, static_cast<size_t>(n));
      if (options_.keep_output) output_.append(chunk);
      if (options_.on_output) options_.on_output(chunk);
      got += chunk.size();
    }
    return got;
  }

  // Drains output for `seconds` while the program sits untouched.
  void idle_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (Clock::now() < end) read_some(Ms(end - Clock::now()));
  }

  void send(std::string_view keys) {
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to the terminal failed");
  }

  bool running() { return !reap(); }

  // Reaps the program if it has ended, without waiting; true once it has
  // been (its CPU is then in cpu_ms_at_end()).
  bool reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (wait4(pid_, &status, WNOHANG, &usage_) != pid_) return false;
    pid_ = -1;
    return true;
  }

  // Asks the program to end (SIGTERM) without waiting for it: many can be
  // ended at once, their output drained, and reap() or stop() called after.
  void terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  // SIGTERM, a second to end while its output is drained, then SIGKILL;
  // the master is closed.
  void stop() {
    if (pid_ > 0) end_program();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // SIGKILL without a grace, the program reaped and the master closed: for
  // what did not end on terminate().
  void kill_now() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      wait4(pid_, &status, 0, &usage_);
      pid_ = -1;
    }
    stop();
  }

  // User + system CPU of the whole run, in ms, from wait4 once the program
  // has been reaped.
  double cpu_ms_at_end() const {
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage_.ru_utime) + ms(usage_.ru_stime);
  }

 private:
  void end_program() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
        pid_ = -1;
        break;
      }
      read_some(Ms(10));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      wait4(pid_, &status, 0, &usage_);
      pid_ = -1;
    }
  }

  PtyOptions options_;
  int fd_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::string output_;
  rusage usage_{};
};

// Reads until the output written since `from` holds `text`, for at most
// `limit`; returns whether it came. Needs keep_output.
inline bool wait_for(PtyChild& child, std::string_view text, size_t from, Ms limit = Ms(10000)) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  for (;;) {
    const std::string& out = child.output();
    if (out.find(text, from) != std::string::npos) return true;
    // Next time only the new part, and the bytes before it that could begin `text`.
    if (out.size() >= text.size()) from = std::max(from, out.size() - text.size() + 1);
    auto now = Clock::now();
    if (now >= deadline) return false;
    child.read_some(std::min(Ms(deadline - now), Ms(50)));
  }
}

// Reads until nothing has come for `quiet` (at most `limit`).
inline void settle(PtyChild& child, Ms quiet, Ms limit = Ms(10000)) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  while (Clock::now() < deadline)
    if (child.read_some(quiet) == 0) return;
}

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
