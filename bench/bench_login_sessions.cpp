// N login sessions side by side: each one `menushell-loop --login --config
// FILE` of the installed, dynamically linked programs, in a pseudo-terminal
// of its own (80x25, TERM=xterm-256color, LANG=C.UTF-8), all read by this
// one process through a poll over every master. The settings file and the
// menu folder (a copy of examples/demo) pass the loop's trust test: folders
// of root's own, mode 0755, files 0644, in a fresh folder of /tmp; the audit
// records go to a file in a sticky folder there. What the sessions cost:
//
//   (a) at the menu: the sessions start on the idle box, and one key each
//       (a space) leaves it for the main menu; a window of T seconds that
//       closes before the idle time-out (64 s after the key);
//   (b) at the idle box, once the idle time-out has brought it back;
//   (c) each session pressing a key about once a second (gaps of 0.8 to
//       1.2 s in a fixed order, so that the keys do not fall in step with
//       the clock the menu redraws): Down and Up in turn, and every tenth
//       key Enter on the first item (a submenu), the next Esc back to the
//       main menu.
//
// For (a) and (b): the CPU of all loops and menushells together over the
// window (the scheduler's count, /proc/PID/schedstat) as % of one core,
// the proportional memory per session with all N running (Pss of
// /proc/PID/smaps_rollup: loop, menushell, and the two together), wake-ups
// (voluntary context switches of both) per session and second, and the
// open files of both per session. For (c), beside the same: the CPU per key
// (what the sessions spent in the window over the keys sent) and the
// latency at this process from the write of a key to the read of the last
// byte of its frame (the last output that follows the key with no gap of
// 50 ms), p50 and p99, for all keys and for each kind (Esc alone waits 25 ms
// for a key sequence that might follow it, by design). The driver's own CPU
// is printed apart and counted in none of these. Targets: at most 2% of one
// core for all sessions at the menu and at the idle box, at most 1.05
// wake-ups per second per session, at most 512 KiB of Pss per session, a
// p99 of at most 5 ms for the keys.
//
// While the sessions wait for their idle time-out, the floor of the machine
// is measured: 100 processes that only wake once a second, and so what the
// wake-up target alone costs N sessions here.
//
// With --ssh the sessions log in through a real sshd of the benchmark's
// own (tests/programs/ssh/sshd_fixture: a free loopback port, generated
// keys, a user made for the run and removed after it, as root only): each
// session is `ssh -tt` in its own pty, the account's login shell is the
// installed loop and its sshd block the login manual's, with the loop in
// login mode as ForceCommand. The figures are the same, with the per-session sshd
// processes (the privileged monitor and the user's process) beside ours,
// and the ssh clients apart.
//
// The loop in login mode runs the programs at the paths fixed when it was
// configured, so the benchmark needs the installed package, e.g. as root:
//   scripts/build-deb && dpkg -i build-deb/menushell_*.deb
//   cmake -S . -B build -DMENUSHELL_BENCH=ON
//   cmake --build build -j6 --target bench_login_sessions
//   build/bench_login_sessions 1000 60      (then 300, 100)
//   build/bench_login_sessions --ssh 100 60
// A loop of a build configured with -DCMAKE_INSTALL_PREFIX=/usr and
// installed (cmake --install) does as well; --loop PATH names another.
//
// Usage: bench_login_sessions [--ssh] [--loop PATH] [N [T]]
//        (defaults: 1000 sessions, 30 s per window; about 4 minutes, of
//        which about 65 s wait for the idle time-out)
// Exit status: 0 when every target is met, 1 when one is missed, 2 when the
// sessions could not be driven.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.hpp"
#include "login_site.hpp"
#include "session_pool.hpp"
#include "sshd_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Ms;
using bench::ProcSample;
using bench::Screen;
using bench::seconds_of;
using bench::Sessions;
using bench::verdict;
using bench::WakeFloor;

constexpr double kCpuTargetPercent = 2.0;
constexpr double kWakeupTarget = 1.05;
constexpr double kPssTargetKib = 512;
constexpr double kLatencyTargetMs = 5;
constexpr double kSettleSeconds = 3;
// Open files kept free beside the masters.
constexpr rlim_t kSpareFiles = 64;
// Output that follows a key with no gap longer than this is its frame.
constexpr Ms kFrameGap{50};
constexpr const char* kInstalledLoop = "/usr/bin/menushell-loop";
// The submenu's title line (D2 of SYSINFO.MNU), item A of the main menu.
constexpr std::string_view kSubmenuMark = "System Information";

// ---- The processes of a session, by what they are --------------------

enum Kind { kLoop, kMenu, kSshd, kClient, kOther, kKinds };

Kind kind_of(const std::string& comm) {
  if (comm == "menushell-loop") return kLoop;
  if (comm == "menushell") return kMenu;
  if (comm == "sshd") return kSshd;
  if (comm == "ssh") return kClient;
  return kOther;
}

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string comm;
};

// Every process of the machine, by pid, from /proc/PID/stat.
std::map<pid_t, Proc> scan_processes() {
  std::map<pid_t, Proc> all;
  DIR* d = opendir("/proc");
  if (d == nullptr) return all;
  while (const dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    Proc p;
    p.pid = static_cast<pid_t>(pid);
    p.comm = line.substr(open + 1, close - open - 1);
    p.ppid = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
    all[p.pid] = p;
  }
  closedir(d);
  return all;
}

// `roots` and all their descendants.
std::vector<Proc> tree_of(const std::vector<pid_t>& roots) {
  const std::map<pid_t, Proc> all = scan_processes();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, p] : all) children.emplace(p.ppid, pid);
  std::vector<Proc> out;
  std::vector<pid_t> todo(roots.begin(), roots.end());
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    const auto it = all.find(pid);
    if (it == all.end() || !seen.insert(pid).second) continue;
    out.push_back(it->second);
    for (auto [c, e] = children.equal_range(pid); c != e; ++c) todo.push_back(c->second);
  }
  return out;
}

long open_files(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

// What the processes of one kind cost over a window, summed.
struct Cost {
  size_t processes = 0;
  double cpu_ms = 0;
  long wakeups = 0;
  double pss_kib = 0;
  long files = 0;
  long threads = 0;  // the most of one process
};

// The cost of every kind over a window, per session.
struct Window {
  const char* name = "";
  size_t sessions = 0;
  size_t on_screen = 0;
  double seconds = 0;
  std::array<Cost, kKinds> cost{};
  double driver_cpu_ms = 0;

  double per_session(double total) const {
    return sessions > 0 ? total / static_cast<double>(sessions) : 0;
  }
  // % of one core of the kinds in `kinds` together.
  double cpu_percent(std::initializer_list<Kind> kinds) const {
    double ms = 0;
    for (Kind k : kinds) ms += cost[k].cpu_ms;
    return seconds > 0 ? ms / (seconds * 10.0) : 0;
  }
  double wakeups_per_s(std::initializer_list<Kind> kinds) const {
    long n = 0;
    for (Kind k : kinds) n += cost[k].wakeups;
    return seconds > 0 ? per_session(static_cast<double>(n)) / seconds : 0;
  }
  double pss(std::initializer_list<Kind> kinds) const {
    double kib = 0;
    for (Kind k : kinds) kib += cost[k].pss_kib;
    return per_session(kib);
  }
  double files(std::initializer_list<Kind> kinds) const {
    long n = 0;
    for (Kind k : kinds) n += cost[k].files;
    return per_session(static_cast<double>(n));
  }
  double ours_cpu_ms() const { return cost[kLoop].cpu_ms + cost[kMenu].cpu_ms; }
};

// Samples the processes under `roots` (pids fixed at the start), runs
// `body` (which reads the terminals on for the window), samples again, and
// takes the memory and open files of each at the end.
Window measure(Sessions& all, const std::vector<pid_t>& roots, const char* name, Screen screen,
               const std::function<void()>& body) {
  Window w;
  w.name = name;
  const std::vector<Proc> procs = tree_of(roots);
  const double driver0 = bench::own_cpu_ms();
  std::vector<ProcSample> before;
  for (const Proc& p : procs) before.push_back(bench::sample_process(p.pid));
  const auto t0 = Clock::now();
  body();
  const auto t1 = Clock::now();
  std::vector<ProcSample> after;
  for (const Proc& p : procs) after.push_back(bench::sample_process(p.pid));
  w.seconds = std::chrono::duration<double>(t1 - t0).count();
  w.driver_cpu_ms = bench::own_cpu_ms() - driver0;
  for (size_t i = 0; i < procs.size(); ++i) {
    if (!before[i].ok || !after[i].ok) continue;
    Cost& c = w.cost[kind_of(procs[i].comm)];
    ++c.processes;
    c.cpu_ms += after[i].cpu_ms - before[i].cpu_ms;
    c.wakeups += after[i].voluntary - before[i].voluntary;
    c.threads = std::max(c.threads, after[i].threads);
    c.pss_kib += static_cast<double>(std::max(0L, bench::pss_kib(procs[i].pid)));
    c.files += std::max(0L, open_files(procs[i].pid));
  }
  w.sessions = bench::count_live(all);
  w.on_screen = bench::count_on(all, screen);
  return w;
}

// ---- Keys at about one a second, and how soon their frames come ------

enum KeyKind { kMove, kEnter, kEsc, kKeyKinds };
constexpr const char* kKeyKindNames[kKeyKinds] = {"Down/Up", "Enter (submenu)", "Esc (back)"};

// The gaps between one session's keys, in ms, in a fixed order: 0.8 to
// 1.2 s, a second on average.
constexpr int kGapsMs[] = {1000, 830, 1170, 910, 1090, 800, 1200, 960, 1040, 1000};
constexpr size_t kCycle = 10;  // keys before the pattern repeats

KeyKind key_kind(size_t step) {
  if (step % kCycle == kCycle - 2) return kEnter;
  if (step % kCycle == kCycle - 1) return kEsc;
  return kMove;
}

// One session's keys: what it was sent last and when its frame ended.
struct KeyState {
  bench::CursorKeys cursor;
  Clock::time_point next_at;
  size_t step = 0;
  bool awaiting = false;  // a key was sent and its frame is being read
  bool answered = false;  // output came for it
  bool saw_submenu = false;
  KeyKind kind = kMove;
  Clock::time_point sent_at;
  Clock::time_point last_out;
};

class KeyDriver {
 public:
  explicit KeyDriver(size_t sessions) : keys_(sessions) {}

  // Every chunk of output of session `i`, all through the run.
  void on_output(size_t i, std::string_view chunk) {
    KeyState& k = keys_[i];
    k.cursor.track(chunk);
    if (!k.awaiting) return;
    const auto now = Clock::now();
    if (k.answered && now - k.last_out > kFrameGap) {
      close(k);  // this is something else: the clock, say
      return;
    }
    k.answered = true;
    k.last_out = now;
    if (k.kind == kEnter && chunk.find(kSubmenuMark) != std::string_view::npos)
      k.saw_submenu = true;
  }

  // Spreads the first key of each session over the first second.
  void begin(Clock::time_point start, Clock::time_point stop) {
    stop_ = stop;
    for (size_t i = 0; i < keys_.size(); ++i) {
      keys_[i].next_at = start + seconds_of(static_cast<double>(i) / keys_.size());
      due_.push({keys_[i].next_at, i});
    }
  }

  // Sends the keys that are due; returns when the next one is, or the end
  // of time once the keys have stopped. A frame is closed when the next
  // key is sent or output comes after a gap, so only the due keys are seen.
  Clock::time_point tick(Sessions& all) {
    const auto now = Clock::now();
    while (!due_.empty() && due_.top().first <= now) {
      const size_t i = due_.top().second;
      due_.pop();
      KeyState& k = keys_[i];
      if (now >= stop_ || !all[i]->live()) continue;
      send(*all[i], k);
      due_.push({k.next_at, i});
    }
    if (now >= stop_ || due_.empty()) return Clock::time_point::max();
    return std::min(due_.top().first, stop_);
  }

  // Ends the samples still open once the keys have stopped.
  void finish() {
    for (KeyState& k : keys_)
      if (k.awaiting) close(k);
  }

  size_t sent() const { return sent_; }
  size_t unanswered() const { return unanswered_; }
  size_t submenus_seen() const { return submenus_; }
  size_t enters() const { return enters_; }
  const std::vector<double>& latencies(KeyKind kind) const { return ms_[kind]; }
  std::vector<double> all_latencies() const {
    std::vector<double> v;
    for (const auto& m : ms_) v.insert(v.end(), m.begin(), m.end());
    return v;
  }

 private:
  void send(bench::Session& s, KeyState& k) {
    if (k.awaiting) close(k);
    k.kind = key_kind(k.step);
    const std::string key = k.kind == kEnter  ? "\r"
                            : k.kind == kEsc  ? "\x1b"
                            : k.step % 2 == 0 ? k.cursor.down_key()
                                              : k.cursor.up_key();
    k.next_at += std::chrono::milliseconds(kGapsMs[k.step % std::size(kGapsMs)]);
    ++k.step;
    k.answered = false;
    k.saw_submenu = false;
    k.awaiting = true;
    k.sent_at = Clock::now();
    try {
      s.child->send(key);
      ++sent_;
    } catch (const std::exception&) {
      k.awaiting = false;
    }
  }

  void close(KeyState& k) {
    k.awaiting = false;
    if (!k.answered) {
      ++unanswered_;
      return;
    }
    ms_[k.kind].push_back(Ms(k.last_out - k.sent_at).count());
    if (k.kind == kEnter) {
      ++enters_;
      if (k.saw_submenu) ++submenus_;
    }
  }

  std::vector<KeyState> keys_;
  // The sessions by when their next key is due, soonest first.
  using Due = std::pair<Clock::time_point, size_t>;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  Clock::time_point stop_;
  size_t sent_ = 0, unanswered_ = 0, submenus_ = 0, enters_ = 0;
  std::array<std::vector<double>, kKeyKinds> ms_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
  return v[i];
}

// ---- The site: settings, menus and audit that pass the trust test ----

// Folders 0755, files 0644 (0755 where anyone may run them): writable by
// their owner alone.
void set_modes(const fs::path& dir) {
  chmod(dir.c_str(), 0755);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (stat(e.path().c_str(), &st) != 0) continue;
    chmod(e.path().c_str(), S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0 ? 0755 : 0644);
  }
}

struct Site {
  fs::path base, menus, conf;

  explicit Site(const fs::path& scratch)
      : base(scratch), menus(scratch / "menus"), conf(scratch / "login.conf") {
    chmod(base.c_str(), 0755);
    fs::copy(fs::path(MENUSHELL_SOURCE_DIR) / "examples" / "demo", menus,
             fs::copy_options::recursive);
    set_modes(menus);
    // Every operator writes its own records, as in /tmp.
    fs::create_directory(base / "audit");
    chmod((base / "audit").c_str(), 01777);
    std::ofstream(conf) << "[default]\nmenus = " << menus.string()
                        << "\naudit = file:" << (base / "audit" / "audit.log").string() << "\n";
    chmod(conf.c_str(), 0644);
  }

  std::vector<std::string> loop_args(const std::string& loop) const {
    std::vector<std::string> a = {loop, "--login", "--config", conf.string()};
    if (geteuid() != 0) {
      const passwd* pw = getpwuid(getuid());
      a.insert(a.end(), {"--trusted-owner", pw ? pw->pw_name : ""});
    }
    return a;
  }
};

// ---- The run ----------------------------------------------------------

struct Options {
  long sessions = 1000;
  double seconds = 30;
  bool ssh = false;
  std::string loop = kInstalledLoop;
};

bool parse(int argc, char** argv, Options& opt) {
  std::vector<std::string> rest;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ssh") {
      opt.ssh = true;
    } else if (a == "--loop" && i + 1 < argc) {
      opt.loop = argv[++i];
    } else {
      rest.push_back(a);
    }
  }
  ok = rest.size() <= 2;
  if (ok && !rest.empty()) {
    char* end = nullptr;
    opt.sessions = std::strtol(rest[0].c_str(), &end, 10);
    ok = *end == '\0' && opt.sessions >= 1;
  }
  if (ok && rest.size() > 1) {
    char* end = nullptr;
    opt.seconds = std::strtod(rest[1].c_str(), &end);
    ok = *end == '\0' && opt.seconds > 0;
  }
  if (!ok)
    std::fprintf(stderr,
                 "usage: %s [--ssh] [--loop PATH] [SESSIONS [SECONDS]]   (defaults: 1000 30)\n",
                 argv[0]);
  return ok;
}

// The pids whose trees are the sessions: the loops themselves, or with
// sshd the ssh clients and the listener's children (one per connection).
std::vector<pid_t> session_roots(const Sessions& all, pid_t listener) {
  std::vector<pid_t> roots;
  for (const auto& s : all)
    if (s->live()) roots.push_back(s->child->pid());
  if (listener > 0)
    for (const Proc& p : tree_of({listener}))
      if (p.ppid == listener) roots.push_back(p.pid);
  return roots;
}

// The program a menushell of the sessions runs, from /proc/PID/exe.
std::string menushell_exe(const std::vector<pid_t>& roots) {
  for (const Proc& p : tree_of(roots))
    if (kind_of(p.comm) == kMenu) {
      std::error_code ec;
      return fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec).string();
    }
  return "(none found)";
}

void print_window_header(bool ssh) {
  std::printf("%-14s %5s %6s %6s | %8s %6s %7s %7s | %6s %6s %6s %6s | %6s", "window", "sess",
              "screen", "secs", "cpu%core", "target", "loop%", "msh%", "PSS", "loop", "msh",
              "target", "wake/s");
  std::printf(" %6s %6s", "target", "files");
  if (ssh) std::printf(" | %8s %7s %6s %6s | %7s", "sshd%", "sshd PSS", "wake/s", "files", "ssh%");
  std::printf("\n");
}

// One row of the table; the targets are those of a session left alone,
// and are judged only where `judged`.
bool print_window(const Window& w, bool ssh, bool judged = true) {
  const double cpu = w.cpu_percent({kLoop, kMenu});
  const double pss = w.pss({kLoop, kMenu});
  const double wake = w.wakeups_per_s({kLoop, kMenu});
  const bool cpu_ok = cpu <= kCpuTargetPercent, pss_ok = pss <= kPssTargetKib,
             wake_ok = wake <= kWakeupTarget;
  std::printf("%-14s %5zu %6zu %6.1f | %8.3f %6s %7.3f %7.3f | %6.0f %6.0f %6.0f %6s | %6.3f",
              w.name, w.sessions, w.on_screen, w.seconds, cpu, judged ? verdict(cpu_ok) : "-",
              w.cpu_percent({kLoop}), w.cpu_percent({kMenu}), pss, w.pss({kLoop}), w.pss({kMenu}),
              verdict(pss_ok), wake);
  std::printf(" %6s %6.1f", judged ? verdict(wake_ok) : "-", w.files({kLoop, kMenu}));
  if (ssh)
    std::printf(" | %8.3f %7.0f %6.3f %6.1f | %7.3f", w.cpu_percent({kSshd}), w.pss({kSshd}),
                w.wakeups_per_s({kSshd}), w.files({kSshd}), w.cpu_percent({kClient}));
  std::printf("\n");
  return pss_ok && (!judged || (cpu_ok && wake_ok));
}

bool print_keys(const Window& w, const KeyDriver& keys, const Window& at_menu, bool ssh) {
  const double n = static_cast<double>(std::max<size_t>(1, keys.sent()));
  const double ours_us = w.ours_cpu_ms() * 1000.0 / n;
  // What the sessions would have spent in the window without the keys.
  const double waiting_us =
      at_menu.seconds > 0 ? at_menu.ours_cpu_ms() / at_menu.seconds * w.seconds * 1000.0 / n : 0;
  std::printf(
      "\nkeys: %zu sent in %.1f s (%.2f a second per session), %zu without an answer; "
      "%zu of %zu Enter keys showed the submenu\n",
      keys.sent(), w.seconds,
      w.sessions > 0 && w.seconds > 0 ? keys.sent() / w.seconds / w.sessions : 0.0,
      keys.unanswered(), keys.submenus_seen(), keys.enters());
  std::printf("cpu per key, loops and menushells: %.1f us (%.1f us beyond what waiting costs)\n",
              ours_us, ours_us - waiting_us);
  std::printf("  loop %.1f us, menushell %.1f us", w.cost[kLoop].cpu_ms * 1000.0 / n,
              w.cost[kMenu].cpu_ms * 1000.0 / n);
  if (ssh)
    std::printf("; sshd %.1f us, ssh client %.1f us", w.cost[kSshd].cpu_ms * 1000.0 / n,
                w.cost[kClient].cpu_ms * 1000.0 / n);
  std::printf("\nkey to frame at the driver, ms: %-16s %7s %7s %7s %7s %7s\n", "", "keys", "p50",
              "p99", "p99.9", "max");
  auto row = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-46s %7zu %7.2f %7.2f %7.2f %7.2f\n", name, v.size(), percentile(v, 50),
                percentile(v, 99), percentile(v, 99.9), percentile(v, 100));
  };
  const std::vector<double> all = keys.all_latencies();
  row("all keys", all);
  for (int k = 0; k < kKeyKinds; ++k)
    row(kKeyKindNames[k], keys.latencies(static_cast<KeyKind>(k)));
  const double p99 = percentile(all, 99), p99_moves = percentile(keys.latencies(kMove), 99);
  std::printf("p99 target %.0f ms: all keys %s, Down/Up %s\n", kLatencyTargetMs,
              verdict(p99 <= kLatencyTargetMs), verdict(p99_moves <= kLatencyTargetMs));
  return p99 <= kLatencyTargetMs;
}

struct Run {
  Sessions all;
  std::unique_ptr<KeyDriver> keys;
  pid_t listener = -1;
};

int drive(const Site& site, const Options& opt, const ms::test::SshServer* server) {
  const size_t n = bench::sessions_allowed(static_cast<size_t>(opt.sessions), kSpareFiles);
  Run run;
  run.all.reserve(n);
  run.keys = std::make_unique<KeyDriver>(n);
  KeyDriver* keys = run.keys.get();
  std::vector<std::string> argv = site.loop_args(opt.loop);
  if (server != nullptr) {
    argv = ms::test::ssh_argv(*server, {"-tt"});
    std::ifstream(server->folder() + "/sshd.pid") >> run.listener;
  }
  std::fprintf(stderr, "starting %zu sessions ...\n", n);
  std::string why;
  const auto t_start = Clock::now();
  bench::start_sessions(run.all, n, argv, site.base, why,
                        [keys](size_t i, std::string_view chunk) { keys->on_output(i, chunk); });
  Sessions& all = run.all;
  if (all.size() < static_cast<size_t>(opt.sessions))
    std::printf("%zu of %ld sessions started%s%s; going on with those\n", all.size(), opt.sessions,
                why.empty() ? "" : ": ", why.c_str());
  if (all.empty()) return 2;

  int status = 2;
  try {
    const size_t at_idle = wait_for_screen(
        all, Screen::idle,
        Clock::now() + std::chrono::seconds(30) + std::chrono::milliseconds(30) * all.size());
    const double start_s = std::chrono::duration<double>(Clock::now() - t_start).count();
    std::fprintf(stderr, "%zu sessions on the idle box after %.1f s\n", at_idle, start_s);
    if (at_idle == 0) throw std::runtime_error("no session showed the idle box");

    // (a) One key each leaves the idle box for the menu.
    const auto first_key = Clock::now();
    const size_t pressed = bench::send_all(all, " ");
    const auto last_key = Clock::now();
    const size_t at_menu =
        wait_for_screen(all, Screen::menu, Clock::now() + std::chrono::seconds(30));
    std::fprintf(stderr, "%zu of %zu sessions at the menu\n", at_menu, pressed);
    bench::pump_for(all, kSettleSeconds);
    const std::vector<pid_t> roots = session_roots(all, run.listener);
    const std::string exe = menushell_exe(roots);
    const double left = bench::kIdleTimeoutSeconds - 2 -
                        std::chrono::duration<double>(Clock::now() - first_key).count();
    const double window_a = std::min(opt.seconds, left);
    if (window_a < 1) throw std::runtime_error("no time left at the menu before the idle time-out");
    std::fprintf(stderr, "measuring at the menu for %.1f s ...\n", window_a);
    const Window menu =
        measure(all, roots, "at the menu", Screen::menu, [&] { bench::pump_for(all, window_a); });

    // (b) Untouched on until the idle box comes back; the floor meanwhile.
    std::fprintf(stderr, "measuring the wake-up floor for %.1f s ...\n",
                 std::min(opt.seconds, 30.0));
    const WakeFloor floor =
        bench::measure_wake_floor(all, bench::kWakeFloorProcesses, std::min(opt.seconds, 30.0));
    const size_t back_idle = wait_for_screen(
        all, Screen::idle,
        last_key + std::chrono::seconds(static_cast<int>(bench::kIdleTimeoutSeconds) + 30));
    std::fprintf(stderr, "%zu sessions back on the idle box\n", back_idle);
    bench::pump_for(all, kSettleSeconds);
    std::fprintf(stderr, "measuring at the idle box for %.1f s ...\n", opt.seconds);
    const Window idle = measure(all, roots, "at the idle box", Screen::idle,
                                [&] { bench::pump_for(all, opt.seconds); });

    // (c) A key a second.
    bench::send_all(all, " ");
    const size_t menu_again =
        wait_for_screen(all, Screen::menu, Clock::now() + std::chrono::seconds(30));
    bench::pump_for(all, kSettleSeconds);
    std::fprintf(stderr, "%zu sessions at the menu; a key a second for %.1f s ...\n", menu_again,
                 opt.seconds);
    const Window typing = measure(all, roots, "keys 1/s", Screen::menu, [&] {
      const auto t0 = Clock::now();
      const auto end = t0 + seconds_of(opt.seconds);
      // No key in the last half second, so that every frame is read in the window.
      keys->begin(t0, end - std::chrono::milliseconds(500));
      bench::pump(all, end, {}, [&] { return keys->tick(all); });
      keys->finish();
    });

    const bool ssh = server != nullptr;
    std::printf(
        "\n%zu login sessions%s (%ld asked) of %s, menushell %s; each in a pty of 80x25,\n"
        "TERM=xterm-256color, LANG=C.UTF-8, on a copy of examples/demo; one process reads\n"
        "every terminal. On the idle box after %.1f s: %zu; at the menu after a key: %zu;\n"
        "back on the idle box after the time-out: %zu.\n\n",
        all.size(), ssh ? " through sshd (ssh -tt)" : "", opt.sessions, opt.loop.c_str(),
        exe.c_str(), start_s, at_idle, at_menu, back_idle);
    std::printf(
        "per session: cpu%%core of all sessions' loops and menushells together; PSS (KiB) of\n"
        "loop + menushell, and of each; wake/s of both; open files of both%s\n",
        ssh ? "; beside them the per-session sshd processes (monitor + user's) and the ssh "
              "clients"
            : "");
    print_window_header(ssh);
    bool ok = print_window(menu, ssh);
    ok = print_window(idle, ssh) && ok;
    ok = print_window(typing, ssh, false) && ok;
    ok = print_keys(typing, *keys, menu, ssh) && ok;
    if (floor.processes > 0)
      std::printf(
          "\nthe floor of this machine: %zu processes that only wake once a second (poll, 1 s)\n"
          "cost %.1f us per wake-up (%.3f wake-ups/s each): at %.2f wake-ups/s, %zu sessions\n"
          "cost at least %.2f%% of one core here; at the wake-ups measured, %.2f%% at the menu\n"
          "and %.2f%% at the idle box.\n",
          floor.processes, floor.us_per_wakeup(), floor.wakeups_per_s(), kWakeupTarget, all.size(),
          floor.percent_for(all.size(), kWakeupTarget),
          floor.percent_for(all.size(), menu.wakeups_per_s({kLoop, kMenu})),
          floor.percent_for(all.size(), idle.wakeups_per_s({kLoop, kMenu})));
    if (floor.processes > 0)
      std::printf(
          "each of them (this benchmark's program, a dynamically linked C++ program that only\n"
          "waits) holds %.0f KiB of Pss; a session is two such programs.\n",
          floor.pss_per_process());
    for (const Window* w : {&menu, &idle, &typing})
      std::printf(
          "%s: the driver used %.2f%% of one core; threads of a loop %ld, of a "
          "menushell %ld\n",
          w->name, w->seconds > 0 ? w->driver_cpu_ms / (w->seconds * 10.0) : 0,
          w->cost[kLoop].threads, w->cost[kMenu].threads);
    bench::say_menu_window(menu.seconds, opt.seconds);
    status = ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_login_sessions: %s\n", e.what());
  }
  end_sessions(all);
  return status;
}

int run(const fs::path& scratch, const Options& opt) {
  if (access(opt.loop.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_login_sessions: %s: not installed (see the header of %s)\n",
                 opt.loop.c_str(), __FILE__);
    return 2;
  }
  const Site site(scratch);
  const auto before = bench::listing(site.menus);
  std::unique_ptr<ms::test::SshServer> server;
  if (opt.ssh) {
    if (geteuid() != 0) {
      std::fprintf(stderr, "bench_login_sessions: --ssh makes a user of its own: run as root\n");
      return 2;
    }
    ms::test::SshServer::Options o;
    std::string force = opt.loop + " --login --config " + site.conf.string();
    o.match_lines = ms::test::reference_block(force);
    o.login_shell = opt.loop;
    // Every session connects at once; sshd would drop most of them beyond
    // its default of 10 unauthenticated connections.
    o.global_lines = {"MaxStartups 2000"};
    server = std::make_unique<ms::test::SshServer>(o);
    if (!server->problem().empty()) {
      std::fprintf(stderr, "bench_login_sessions: %s\n", server->problem().c_str());
      return 2;
    }
  }
  const int status = drive(site, opt, server.get());
  if (bench::listing(site.menus) != before) {
    std::printf("the shared menu folder was changed by the sessions\n");
    return 2;
  }
  return status;
}

// The descriptors this process was started with beyond 0, 1 and 2 (a
// shell's or a harness's) are closed in the sessions: a login brings
// none, and they would count as the sessions' own open files.
void keep_inherited_files_out() {
  std::error_code ec;
  std::vector<int> fds;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    fds.push_back(std::atoi(it->path().filename().c_str()));
  for (int fd : fds)
    if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], bench::kWakeFloorArg) == 0) bench::wake_floor_main();
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  keep_inherited_files_out();
  return bench::in_scratch_dir("bench_login_sessions",
                               [&](const fs::path& dir) { return run(dir, opt); });
}
