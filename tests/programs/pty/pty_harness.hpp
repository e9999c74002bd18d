// Runs a program in a pseudo-terminal and reads its output back through
// libvterm, a terminal emulator we did not write: tests see the screen as a
// user would, cell by cell.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/screen.hpp"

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

// One cell as the emulator shows it. Colours are palette indices (0-255),
// -1 for the terminal's default colour, -2 for a 24-bit colour (see rgb).
struct VtCell {
  char32_t glyph = 0;  // first code point; 0 for an empty cell
  int fg = -1;
  int bg = -1;
  std::uint32_t fg_rgb = 0;  // 0xRRGGBB, when 24-bit
  std::uint32_t bg_rgb = 0;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  int width = 1;  // columns the character takes
};

// How a terminal is expected to show the sixteen PC colours. A monochrome
// one shows a background other than black in reverse video, else a bright
// foreground in bold, in its default colours; a glyph in its background's
// colour is blank. Some have no blink either.
enum class Colours { sixteen, bold_for_bright, truecolour, monochrome, monochrome_no_blink };

// Empty when the emulator's cell shows the model cell `want` (glyph,
// colours, reverse video, blink); otherwise what differs.
std::string cell_difference(const VtCell& got, const Cell& want, Colours mode);

// A libvterm terminal: bytes in, cells out.
class Emulator {
 public:
  Emulator(int rows, int cols);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);
  // Takes the bytes fed from now on as ISO-8859-1, as a Latin-1 terminal
  // does (libvterm itself knows only UTF-8 and 7-bit sets).
  void set_latin1(bool on) { latin1_ = on; }

  VtCell cell(int row, int col) const;  // 1-based
  // The row's text as UTF-8, empty cells as blanks.
  std::string row_text(int row) const;
  bool contains(std::string_view utf8) const;
  int cursor_row() const;  // 1-based
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  // BEL bytes seen, and lines scrolled off the top.
  int bells() const { return bells_; }
  int scrolled_lines() const { return scrolled_; }
  // True when the pen (SGR state) is the terminal's default.
  bool pen_is_default() const;

 private:
  static int on_termprop(VTermProp prop, VTermValue* val, void* user);
  static int on_bell(void* user);
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int bells_ = 0;
  int scrolled_ = 0;
  std::string held_;  // the start of a UTF-8 sequence whose rest is to come
  bool latin1_ = false;
};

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
  int status() const { return status_; }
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
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms);

  std::string dir_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  termios modes_at_start_{};
  std::string stty_at_start_;
  Emulator emu_;
  std::string output_;
};

// The terminal flags that raw mode changes and every end must give back.
bool same_modes(const termios& a, const termios& b);

}  // namespace ms::test
