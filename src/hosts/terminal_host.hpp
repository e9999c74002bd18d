// The real host: the controlling terminal in raw mode, the renderer, the
// key decoder, the wall clock, and the real-time pacing of program time.
//
// Pacing: program time passes only in wait_for, which sleeps in the kernel
// from the moment its frame is shown until the time is up or a key arrives,
// and tells how much real time passed. The program asks for as long a wait
// as nothing on its screen changes (a second at an idle menu, the whole rest
// of the idle box), so it wakes rarely and sees a key at once. Which waits
// are slept in, and for how long, follows the Pacer: a wait of a ms or two
// right after another is carried by the next one, and the waits of a rest
// slept through pass at once, each key held for the wait it came in.
//
// A terminal smaller than 80x25 shows a one-line notice instead of the
// screen (and a terminal that takes the request is asked to grow); keys typed
// meanwhile are dropped with the bell, except Ctrl-C, which asks the program
// to quit.
//
// Every end (finish, exec_program, the destructor, SIGTERM, SIGHUP) gives the
// terminal back: the saved modes, default attributes, the cursor shown where
// the model has it, the screen content left in place. A stop (SIGTSTP,
// SIGTTIN, SIGTTOU) gives it back too; on SIGCONT it is taken again and the
// screen redrawn in full.
#pragma once

#include <termios.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"
#include "hosts/pacer.hpp"
#include "term/key_decoder.hpp"
#include "term/renderer.hpp"
#include "term/terminfo.hpp"

namespace ms {

class TerminalHost : public Host {
 public:
  // Opens the controlling terminal (or stdin/stdout when they are one), reads
  // terminfo, sets raw mode and installs the signal handlers; the screen is
  // drawn in `charset`. Returns nullptr with a one-line reason in `why` when
  // there is no terminal, or when terminfo says it cannot move the cursor
  // (TERM=dumb) or show the highlight (neither colours nor reverse video,
  // as TERM=vt52); the terminal is then left as it was. Only one TerminalHost
  // may exist at a time.
  static std::unique_ptr<TerminalHost> open(std::string& why, Charset charset = Charset::utf8);

  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  LocalTime local_time() override;
  void poll_keys(std::vector<KeyEvent>& out) override;
  std::int64_t wait_for(std::int64_t ticks, const Screen& screen,
                        std::vector<KeyEvent>& out) override;
  void expect_rest(std::int64_t ticks, const Screen& screen) override;
  void wait_keys(const Screen& screen, std::vector<KeyEvent>& out) override;
  bool take_quit_request() override;
  void bell() override;
  void present(const Screen& screen) override;

  // Presents `screen`, then gives the terminal back (see above). The host
  // does no more output afterwards.
  void finish(const Screen& screen);

  // Gives the terminal back (screen left as it is, cursor shown) and starts
  // `path` in this process's place with no arguments. Does not return: when
  // the start fails, a one-line message goes to stderr and the process ends
  // with status 127.
  [[noreturn]] void exec_program(const std::string& path);

  // The terminal's size as last seen, and whether it is too small for the
  // 80x25 screen (the host then shows a one-line notice instead).
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool too_small() const { return too_small_; }

 private:
  TerminalHost(int in_fd, int out_fd, bool own_fd, int wake_read, const termios& saved,
               const termios& raw, Terminfo info);

  // Notes what the signal handlers need (`wake_write`: the pipe they wake
  // the main flow through), installs them, and shows the notice when the
  // terminal is too small.
  void start(int wake_write);
  std::int64_t now_us() const;
  // poll_keys when it reads the clock.
  // A wait looked at the input: the quiet polls are over.
  void end_quiet_polls();

  // Reads what the terminal sent and decodes it; true when any byte came.
  // `gone` is set when the terminal has nothing more to give (hang-up).
  bool read_input(std::int64_t now, std::vector<KeyEvent>& out, bool& gone);
  // Hands the decoder `bytes` that came at `now` (none: only the time) and
  // notes when it wants to be called again. Its keys wait in decoded_.
  void decode(std::string_view bytes, std::int64_t now);
  // Tells the decoder the time and passes on the keys that are due.
  void catch_up(std::int64_t now, std::vector<KeyEvent>& out);
  // Passes decoded keys on, or, while the notice shows, drops them with the
  // bell (Ctrl-C asks to quit).
  void deliver(std::vector<KeyEvent>& keys, std::vector<KeyEvent>& out);
  // Sleeps `ticks` of program time from now, less when keys arrive (put in
  // `out`) or a quit is asked for; time spent stopped does not count.
  // Returns the ticks slept.
  std::int64_t sleep_for(std::int64_t ticks, const Screen& screen, std::vector<KeyEvent>& out);
  // Waits in the kernel at most `timeout_us` (-1: no limit) for input or a
  // signal; handles what came. Returns true when input arrived.
  bool wait_input(std::int64_t timeout_us, const Screen* screen, std::vector<KeyEvent>& out);
  void take_signals(const Screen* screen);
  // Back from a stop: raw mode again and the whole screen redrawn.
  void take_terminal_again(const Screen* screen);
  void check_size();
  void show_notice();
  void write_all(const std::string& bytes);
  void update_restore_text(int row, int col);
  void restore();

  int in_fd_;
  int out_fd_;
  bool own_fd_;
  int wake_read_;
  termios saved_;
  termios raw_;
  Renderer renderer_;
  KeyDecoder decoder_;
  // When the decoder wants to be told the time though no byte comes; -1:
  // it holds nothing back.
  std::int64_t decoder_wake_us_ = -1;
  bool restored_ = false;

  std::uint64_t presented_version_ = 0;
  bool redraw_ = true;  // the next present draws even an unchanged model
  bool bell_pending_ = false;
  // When the bell last rang for a typed byte that stood for no key.
  std::int64_t dropped_bell_us_ = -1;
  int cursor_row_ = 1;  // the model's cursor as last presented
  int cursor_col_ = 1;

  int rows_ = 25;
  int cols_ = 80;
  bool too_small_ = false;

  bool quit_requested_ = false;
  bool continued_ = false;  // a stop ended since the current wait began
  std::vector<KeyEvent> decoded_;
  std::int64_t last_poll_us_ = -1000000;
  // poll_keys reads the clock about every kClockEveryUs: after a reading,
  // the next burst_ boundaries (at most kMostQuietPolls) are quiet polls,
  // unless a wait ends them first; quiet_left_ of them were left then.
  static constexpr std::int64_t kClockEveryUs = 100;
  static constexpr std::int64_t kMostQuietPolls = 256;
  std::int64_t burst_ = 0;
  std::int64_t quiet_left_ = 0;
  std::int64_t clock_read_us_ = 0;
  // The calendar of the second the clock was last read in.
  std::int64_t local_second_ = -1;
  std::tm local_tm_{};
  Pacer pacer_;
  // Keys that ended the sleep of a rest, held for the wait they came in.
  std::vector<KeyEvent> held_;
};

}  // namespace ms
