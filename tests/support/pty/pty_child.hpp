// A program on the master side of a pseudo-terminal: started in a folder
// with the environment, limits and descriptors asked for, keys typed to
// it, its output read (kept, or seen chunk by chunk), and its end with the
// CPU it used. What the terminal tests, the SSH tests and the benchmarks
// start their programs with; vt_screen.hpp reads the output back as a
// screen.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms::pty {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// How a program that is still running is ended when its Child goes.
enum class End {
  kill,        // SIGKILL to the program
  kill_group,  // SIGKILL to its process group, then to it
  terminate,   // SIGTERM, a second to end while its output is read, then SIGKILL
};

struct Options {
  int rows = 25;
  int cols = 80;
  // The file run; empty: argv[0], looked up in PATH when it holds no slash.
  std::string program;
  // Environment changes made in this order: "NAME=value" sets, "NAME"
  // removes. Nothing else is changed.
  std::vector<std::string> env;
  // Every signal at its default and none blocked, and no core files: the
  // program starts as from a fresh login, whatever this process changed.
  bool default_signals = false;
  // RLIMIT_FSIZE of the program, when given; it does not start (status
  // 126) when the limit cannot be set.
  std::optional<rlim_t> file_limit;
  // Descriptors handed to the program: {this process's, the program's}.
  std::vector<std::pair<int, int>> pass_fds;
  // This process keeps the terminal's own side open, for its modes
  // (terminal()); the master then never reads as hung up.
  bool keep_terminal = false;
  // Keep every byte the program writes, for output().
  bool keep_output = false;
  // Sees each chunk as it is read, including those read while ending.
  std::function<void(std::string_view)> on_output;
  End end = End::terminate;
};

// The master is not inherited by programs started later, so that many can
// run side by side and each one's terminal hangs up when its master is
// closed. It is non-blocking.
class Child {
 public:
  // Opens the pseudo-terminal; start() starts the program on it.
  explicit Child(Options options);
  // Opens it and starts `argv` in `dir`.
  Child(const std::vector<std::string>& argv, const std::filesystem::path& dir,
        Options options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `argv` in `dir` in a new session whose controlling terminal is
  // the pty. False when the pty or the process could not be had (errno
  // says why).
  bool start(const std::vector<std::string>& argv, const std::filesystem::path& dir);

  // The program's process; -1 before it started and once it is reaped.
  pid_t pid() const { return pid_; }
  // The master side, for a poll over many programs; -1 once closed.
  int fd() const { return master_; }
  // The terminal's own side while keep_terminal holds it; else -1.
  int terminal() const { return slave_; }
  // When the pty was opened.
  Clock::time_point started() const { return started_; }
  // All output so far; empty unless keep_output was asked for.
  const std::string& output() const { return output_; }

  // Waits up to `limit` for output and reads all there is. Returns the
  // bytes read. With the master closed it only waits.
  size_t read_some(Ms limit);
  // Waits up to `limit` for output and makes one read of it.
  size_t read_once(Ms limit);
  // Reads all the output there is now, without waiting.
  size_t drain();
  // Reads output for `seconds` while the program sits untouched.
  void idle_for(double seconds);

  // Types `keys` as the terminal's keyboard would. While the terminal's
  // input is full it waits up to `limit` for room; false when not all
  // could be written.
  bool send(std::string_view keys, Ms limit = Ms(0));

  // Reaps the program if it has ended, without waiting; true once it has
  // been (its status and CPU are then known).
  bool reap();
  bool running() { return !reap(); }
  // The wait status, once reaped.
  int status() const { return status_; }
  // User + system CPU of the whole run, in ms, once reaped.
  double cpu_ms_at_end() const;

  // Sends `sig` to the program while it has not been reaped.
  void signal(int sig);
  // SIGTERM, without waiting: many can be ended at once, their output
  // read, and reap() or stop() called after.
  void terminate() { signal(SIGTERM); }
  // Ends the program as Options::end says and closes the master.
  void stop();
  // SIGKILL without a grace, the program reaped and the master closed.
  void kill_now();
  // Closes the master, as when the terminal's window is closed.
  void hang_up();
  // Changes the window size (the program gets SIGWINCH).
  void resize(int rows, int cols);

 private:
  size_t take(const char* bytes, size_t n);
  void reap_now();
  void end_gracefully();
  [[noreturn]] void run(const std::vector<std::string>& argv, const std::filesystem::path& dir);

  Options options_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  rusage usage_{};
  Clock::time_point started_;
  std::string output_;
};

// Reads until the output written since `from` holds `text`, for at most
// `limit`; returns whether it came. Needs keep_output.
bool wait_for(Child& child, std::string_view text, size_t from, Ms limit = Ms(10000));
// Reads until nothing has come for `quiet` (at most `limit`).
void settle(Child& child, Ms quiet, Ms limit = Ms(10000));

}  // namespace ms::pty
