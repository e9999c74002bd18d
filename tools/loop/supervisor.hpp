// The loop's children: starting each one in its own process group at the
// terminal's foreground, waiting for it while the signals that concern the
// loop (SIGCHLD, SIGHUP, SIGTERM) arrive through one descriptor, and ending
// whatever a job leaves behind. The loop is a child subreaper, so a process
// that a job detaches (setsid, nohup, a double fork) becomes its child and
// is found and ended too.
//
// Every wait sleeps in poll() on that descriptor and, when the session has
// one, wakes at its observer's deadline; nothing here busy-waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "settings.hpp"
#include "terminal.hpp"

namespace ms::loop {

// Puts the loop's signal dispositions in place: INT, QUIT, TSTP, TTIN,
// TTOU and PIPE ignored; CHLD, HUP and TERM blocked, for the descriptor of
// Supervisor. Called first thing in main.
void take_signals();

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed. Called at the start of main, before any descriptor is made.
void open_standard_fds();

// What a program is started with.
struct Start {
  std::vector<std::string> argv;  // argv[0] is the path run
  std::vector<std::string> env;   // "NAME=value" each
  std::string cwd;                // where it runs; empty: here
  int note_fd = -1;               // passed on as descriptor kNoteFd when set
  int out_fd = -1;                // its standard output when set
  bool null_err = false;          // its standard error to /dev/null
  bool foreground = true;         // own process group, given the terminal
};

inline constexpr int kNoteFd = 9;

// Why a wait ended.
enum class Woke { ended, hangup, terminated, deadline };

class Supervisor {
 public:
  Supervisor(const LoopTerminal& terminal, LoopEvents& events);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // False when the descriptor for the signals could not be made.
  bool ready() const { return signal_fd_ >= 0; }

  // Starts a program; its pid, or -1 with the cause in `why` (the fork's, or
  // the exec's as the child reports it through a pipe, so that a program
  // that cannot be started is told from one that ended with 127).
  pid_t start(const Start& start, std::string& why);

  // Waits for `pid` to end (wait status in `status`), continuing it or its
  // group when it stops, reaping other children that end meanwhile, and
  // reading what arrives on `read_fd` (when set) into `data`, at most
  // `limit` bytes kept.
  Woke wait_for(pid_t pid, int& status, int read_fd = -1, std::string* data = nullptr,
                std::size_t limit = 1 << 20);

  // Waits until `fd` has input to read.
  Woke wait_input(int fd);

  // Ends what is left of process group `group` (0: none) and every other
  // child: HUP and CONT, and KILL to what remains after one second. Returns
  // when nothing is left, or after two seconds at most (a process that the
  // loop may not signal, such as a set-user-ID program, is left): the wait
  // status of the group's leader when the sweep reaped it, else nullopt.
  std::optional<int> sweep(pid_t group);

  // A hang-up or SIGTERM arrived during sweep or a wait that ended for
  // another reason: the loop must end.
  Woke pending_end() const { return pending_; }

 private:
  // Reads the signals that arrived; returns the end they ask for, or
  // Woke::ended when there is none. Sets `child` when SIGCHLD came.
  Woke read_signals(bool& child);
  // The poll() timeout up to the observer's deadline (-1: none), and
  // whether it has passed and ends the session.
  int deadline_timeout();
  bool deadline_ends();
  void signal_all(pid_t group, int sig) const;
  // Reaps what ended (the wait status of `group`'s leader into `leader`).
  bool anything_left(pid_t group, std::optional<int>& leader) const;

  const LoopTerminal& terminal_;
  LoopEvents& events_;
  int signal_fd_ = -1;
  Woke pending_ = Woke::ended;
};

// The loop's living children, from /proc.
std::vector<pid_t> own_children();

}  // namespace ms::loop
