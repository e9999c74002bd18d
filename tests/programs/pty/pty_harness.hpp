// Runs a program in a pseudo-terminal and reads its output back through
// libvterm, a terminal emulator we did not write: tests see the screen as a
// user would, cell by cell.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_child.hpp"
#include "vt_screen.hpp"

namespace ms::test {

// The keys as an xterm sends them.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kCtrlC = "\x03";
}  // namespace keys

using pty::cell_difference;
using pty::Colours;
using pty::Emulator;
using pty::VtCell;

// A program in a pseudo-terminal whose output feeds an Emulator.
class PtyProcess {
 public:
  struct Options {
    int rows = 25;
    int cols = 80;
    // Environment changes: "NAME=value" sets, "NAME" removes. TERM is
    // xterm-256color, LC_ALL is C.UTF-8, and COLORTERM, LANG, LC_CTYPE and
    // MENUSHELL_UTF8 are removed unless changed here.
    std::vector<std::string> env;
    // The terminal takes ISO-8859-1 (see Emulator::set_latin1).
    bool latin1 = false;
    // Called with the working directory before the program starts, to put
    // the files there that it reads at start.
    std::function<void(const std::string& dir)> prepare{};
  };

  // Starts `program` with `args` in a fresh temporary working directory,
  // in a new session whose controlling terminal is the pty.
  PtyProcess(const std::string& program, const std::vector<std::string>& args, Options options);
  explicit PtyProcess(const std::string& program) : PtyProcess(program, {}, Options{}) {}
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  const std::string& dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  const Emulator& screen() const { return emu_; }

  // Types bytes as the terminal's keyboard would.
  void send(std::string_view bytes);
  // Reads the program's output for up to `timeout_ms`, stopping as soon as
  // `done` holds; returns whether it holds.
  bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);
  // Reads output for `ms` milliseconds.
  void pump(int ms);
  // Waits for the program to end (reading its output meanwhile); then
  // status() is the waitpid status.
  bool wait_exit(int timeout_ms = 5000);
  int status() const { return child_.status(); }
  void kill(int sig);
  // Closes the terminal's far end, as when its window is closed.
  void hang_up();
  // Changes the window size of the pty and of the emulator (SIGWINCH).
  void resize(int rows, int cols);

  // The terminal modes of the pty as the program found them, and now.
  const termios& modes_at_start() const { return modes_at_start_; }
  termios modes_now() const;
  // What `stty -g` prints for the pty: before the program started, and now.
  const std::string& stty_at_start() const { return stty_at_start_; }
  std::string stty_settings() const;
  // Every byte the program wrote.
  const std::string& output() const { return child_.output(); }

 private:
  bool read_some(int timeout_ms);

  std::string dir_;
  Emulator emu_;
  pty::Child child_;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios modes_at_start_{};
  std::string stty_at_start_;
};

// The terminal flags that raw mode changes and every end must give back.
bool same_modes(const termios& a, const termios& b);

}  // namespace ms::test
