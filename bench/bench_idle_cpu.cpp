// What menushell costs while nobody touches it, run in a pseudo-terminal of
// 80x25 (TERM=xterm-256color): CPU time (utime + stime, from the scheduler's
// own count where the kernel keeps it) and voluntary context switches (wake-
// ups) per second over a stretch of real time,
//
//   (a) at the idle screen right after start, the box jumping now and then;
//   (b) in the away message of a function key of type C, its frames running.
//
// The target for each: under 0.1 s of CPU per minute. The exit status is 1
// when a measurement misses it, 2 when the program could not be driven.
//
// Usage: bench_idle_cpu [--seconds S]   (default 60 per phase)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kTargetSecondsPerMinute = 0.1;

// menushell on the master side of a pseudo-terminal; all its output is kept.
class PtyChild {
 public:
  PtyChild(const std::string& program, const fs::path& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  ~PtyChild() { stop(); }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Waits up to `limit` for output and reads all of it; returns the bytes read.
  size_t read_some(Ms limit) {
    pollfd p{fd_, POLLIN, 0};
    int timeout = std::max(0, static_cast<int>(limit.count() + 0.999));
    if (poll(&p, 1, timeout) <= 0) return 0;
    size_t got = 0;
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    return got;
  }

  // Reads until the output written since `from` holds `text`, for at most
  // `limit`; returns whether it came.
  bool wait_for(std::string_view text, size_t from, Ms limit = Ms(10000)) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    for (;;) {
      if (output_.find(text, from) != std::string::npos) return true;
      auto now = Clock::now();
      if (now >= deadline) return false;
      read_some(std::min(Ms(deadline - now), Ms(50)));
    }
  }

  // Reads until nothing has come for `quiet` (at most `limit`).
  void settle(Ms quiet, Ms limit = Ms(10000)) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < deadline)
      if (read_some(quiet) == 0) return;
  }

  // Drains output for `seconds` while the program runs untouched.
  void idle_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (Clock::now() < end) read_some(Ms(end - Clock::now()));
  }

  void send(std::string_view keys) {
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to the terminal failed");
  }

  bool running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      read_some(Ms(10));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

struct ProcSample {
  double cpu_ms = 0;
  long voluntary = 0;
};

ProcSample sample(pid_t pid) {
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
      s.cpu_ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  // The scheduler's count of time on a CPU, in nanoseconds, is finer than
  // the clock ticks of stat.
  std::ifstream schedstat(proc + "/schedstat");
  double ns = 0;
  if (schedstat >> ns) s.cpu_ms = ns / 1e6;
  std::ifstream status(proc + "/status");
  const char* key = "voluntary_ctxt_switches:";
  while (std::getline(status, line))
    if (line.compare(0, std::strlen(key), key) == 0)
      s.voluntary = std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return s;
}

struct Phase {
  const char* name = "";
  double seconds = 0;
  double cpu_ms = 0;
  double wakeups_per_s = 0;
  size_t bytes = 0;
  size_t frames = 0;  // redraws seen: box placements or away frames

  double cpu_s_per_minute() const { return seconds > 0 ? cpu_ms / seconds * 60.0 / 1000.0 : 0; }
  bool ok() const { return cpu_s_per_minute() < kTargetSecondsPerMinute; }
};

size_t count(const std::string& s, size_t from, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what, from); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

Phase measure(PtyChild& child, const char* name, double seconds, std::string_view frame_mark) {
  Phase p;
  p.name = name;
  const size_t from = child.output().size();
  ProcSample before = sample(child.pid());
  const auto t0 = Clock::now();
  child.idle_for(seconds);
  p.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ProcSample after = sample(child.pid());
  p.cpu_ms = after.cpu_ms - before.cpu_ms;
  p.wakeups_per_s = static_cast<double>(after.voluntary - before.voluntary) / p.seconds;
  p.bytes = child.output().size() - from;
  p.frames = count(child.output(), from, frame_mark);
  return p;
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
  std::ofstream(dir / "MAIN.MNU", std::ios::binary)
      << "A,First item,echo a\r\nB,Second item,echo b\r\n1C,Away message,AWAY\r\n";
  PtyChild child(MENUSHELL_BINARY, dir);

  // (a) The idle screen right after start. Each placement of the box
  // writes "Press any Key!" anew.
  if (!child.wait_for("Press any Key!", 0)) return fail("no idle screen", child);
  child.settle(Ms(300));
  std::fprintf(stderr, "measuring the idle screen for %.0f s ...\n", seconds);
  Phase idle = measure(child, "idle screen at start", seconds, "Press any Key!");

  // (b) The away message: a key leaves the idle screen, F1 asks for the
  // message, Enter starts the frames.
  size_t mark = child.output().size();
  child.send(" ");
  if (!child.wait_for("(Esc)", mark)) return fail("no menu after the idle screen", child);
  child.settle(Ms(300));
  mark = child.output().size();
  child.send("\x1bOP");
  if (!child.wait_for("Input the Message", mark)) return fail("F1 did not start", child);
  child.settle(Ms(300));
  mark = child.output().size();
  child.send("Gone fishing\r");
  if (!child.wait_for("Currently", mark)) return fail("no away frame", child);
  child.settle(Ms(300));
  std::fprintf(stderr, "measuring the away message for %.0f s ...\n", seconds);
  Phase away = measure(child, "away message", seconds, "Currently");
  if (!child.running()) return fail("the program ended while measured", child);
  child.stop();

  std::printf("menushell at rest, %.0f s per phase (target: under %.1f s of CPU per minute)\n\n",
              seconds, kTargetSecondsPerMinute);
  std::printf("%-22s %9s %9s %12s %11s %8s %7s %6s\n", "phase", "seconds", "cpu ms", "cpu s/min",
              "wakeups/s", "bytes", "frames", "target");
  bool all_ok = true;
  for (const Phase& p : {idle, away}) {
    std::printf("%-22s %9.1f %9.2f %12.4f %11.2f %8zu %7zu %6s\n", p.name, p.seconds, p.cpu_ms,
                p.cpu_s_per_minute(), p.wakeups_per_s, p.bytes, p.frames,
                p.ok() ? "met" : "MISSED");
    all_ok = all_ok && p.ok();
  }
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  if (!parse(argc, argv, seconds)) return 2;
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = (fs::temp_directory_path() / "menushell-idle-cpu-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path dir = pattern;
  int status = 2;
  try {
    status = run(dir, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_idle_cpu: %s\n", e.what());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
