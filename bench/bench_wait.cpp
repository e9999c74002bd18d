// What waiting costs through the real terminal host, in a pseudo-terminal:
// 10000 empty keyboard polls (10 s of program time, with the clock redrawn
// every 1000 polls as the menu does) must take about 10 s, use under 20 ms
// of CPU and wake the program about once a second; a key typed while the
// program polls must be seen within 2 ms.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "hosts/terminal_host.hpp"

namespace {

constexpr int kEmptyPolls = 10000;
constexpr int kKeyTrials = 25;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t cpu_us(const rusage& r) {
  return (static_cast<std::int64_t>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000 +
         r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

void report(int fd, const std::string& line) {
  std::string l = line + "\n";
  ssize_t n = write(fd, l.data(), l.size());
  (void)n;
}

// The program side: a console on the real host, polling as the menu does,
// telling the console how many polls from each one on leave the screen as
// it is.
int child(int results) {
  std::string why;
  std::unique_ptr<ms::TerminalHost> host = ms::TerminalHost::open(why);
  if (!host) {
    std::fprintf(stderr, "bench_wait: %s\n", why.c_str());
    return 1;
  }
  ms::Console c(*host, ".");
  c.set_colour(15, 1);
  c.clear_screen();
  c.put_text("bench_wait: polling");

  rusage r0{};
  rusage r1{};
  getrusage(RUSAGE_SELF, &r0);
  std::int64_t t0 = now_ns();
  int keys = 0;
  for (int i = 1; i <= kEmptyPolls; ++i) {
    // As the menu does: the polls up to the next clock rewrite change
    // nothing on the screen.
    if (c.poll_key(1000 - (i - 1) % 1000)) ++keys;
    if (i % 1000 == 0) {
      c.set_cursor(1, 72);
      c.put_text(c.time_text());
    }
  }
  std::int64_t t1 = now_ns();
  getrusage(RUSAGE_SELF, &r1);
  report(results, "idle " + std::to_string(cpu_us(r1) - cpu_us(r0)) + " " +
                      std::to_string((t1 - t0) / 1000) + " " +
                      std::to_string(r1.ru_nvcsw - r0.ru_nvcsw) + " " + std::to_string(keys));

  for (int seen = 0; seen < kKeyTrials;) {
    if (c.poll_key()) {
      report(results, "seen " + std::to_string(now_ns()));
      ++seen;
    }
  }
  c.finish();
  host->finish(c.screen());
  return 0;
}

// Reads what the program writes to the terminal (so it never blocks) and its
// result lines, for up to `ms` milliseconds or until a line is complete.
bool pump(int master, int results, std::string& lines, int ms) {
  std::int64_t end = now_ns() + static_cast<std::int64_t>(ms) * 1000000;
  for (;;) {
    if (lines.find('\n') != std::string::npos) return true;
    std::int64_t left = (end - now_ns()) / 1000000;
    if (left <= 0) return false;
    pollfd fds[2] = {{master, POLLIN, 0}, {results, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master, buf, sizeof buf);
      (void)n;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(results, buf, sizeof buf);
      if (n <= 0) return false;
      lines.append(buf, static_cast<std::size_t>(n));
    }
  }
}

std::string take_line(std::string& lines) {
  std::size_t nl = lines.find('\n');
  std::string line = lines.substr(0, nl);
  lines.erase(0, nl + 1);
  return line;
}

// Starts the program side on a new pseudo-terminal of 80x25; its result
// lines come on `results`. Returns the child, or -1.
pid_t start_child(int& master, int& results) {
  int slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return -1;
  }
  int res[2];
  if (pipe(res) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(res[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    setenv("TERM", "xterm-256color", 1);
    _exit(child(res[1]));
  }
  close(slave);
  close(res[1]);
  results = res[0];
  return pid;
}

// Types a key at random moments, so some come while the program sleeps and
// some while it runs through its polls; returns how long each took to be
// seen, sorted. `ok` turns false when one is not seen within 2 s.
std::vector<double> key_latencies_ms(int master, int results, std::string& lines, bool& ok) {
  std::mt19937 rng(42);
  std::vector<double> latency_ms;
  for (int i = 0; i < kKeyTrials; ++i) {
    pump(master, results, lines, std::uniform_int_distribution<int>(20, 1300)(rng));
    const std::int64_t sent = now_ns();
    ssize_t n = write(master, "k", 1);
    (void)n;
    if (!pump(master, results, lines, 2000)) {
      std::printf("key %d not seen within 2 s\n", i);
      ok = false;
      break;
    }
    long long seen = 0;
    std::sscanf(take_line(lines).c_str(), "seen %lld", &seen);
    latency_ms.push_back(static_cast<double>(seen - sent) / 1e6);
  }
  std::sort(latency_ms.begin(), latency_ms.end());
  return latency_ms;
}

// Waits up to 3 s for the child to end; its resource use.
rusage reap(pid_t pid, int master, int results) {
  int status = 0;
  rusage total{};
  for (int i = 0; i < 300 && wait4(pid, &status, WNOHANG, &total) != pid; ++i) {
    std::string ignored;
    pump(master, results, ignored, 10);
  }
  return total;
}

}  // namespace

int main() {
  int master = -1;
  int results = -1;
  const pid_t pid = start_child(master, results);
  if (pid < 0) return 1;

  std::string lines;
  bool ok = true;
  if (!pump(master, results, lines, 30000)) {
    std::printf("no result from the idle phase\n");
    kill(pid, SIGKILL);
    return 1;
  }
  long long idle_cpu = 0, idle_wall = 0, wakeups = 0, stray = 0;
  std::sscanf(take_line(lines).c_str(), "idle %lld %lld %lld %lld", &idle_cpu, &idle_wall, &wakeups,
              &stray);

  const std::vector<double> latency_ms = key_latencies_ms(master, results, lines, ok);
  const rusage total = reap(pid, master, results);

  const double max_latency = latency_ms.empty() ? 1e9 : latency_ms.back();
  const double median = latency_ms.empty() ? 0 : latency_ms[latency_ms.size() / 2];
  std::printf("%d empty polls: %.2f s real time, %.2f ms CPU, %lld sleeps\n", kEmptyPolls,
              idle_wall / 1e6, idle_cpu / 1e3, wakeups);
  std::printf("key seen after: median %.3f ms, max %.3f ms over %zu keys\n", median, max_latency,
              latency_ms.size());
  std::printf("whole run of the program: %.2f ms CPU\n", cpu_us(total) / 1e3);

  if (idle_cpu >= 20000) ok = false;
  if (max_latency > 2.0) ok = false;
  if (stray != 0) ok = false;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
