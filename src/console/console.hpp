// The console services: the one object through which the program draws,
// reads keys, uses files and the clock, and ends. Every operation first
// passes a step boundary, where a fired function-key press is served by
// throwing FkeyPress; a failure throws Failure; the end of the program throws
// ProgramEnd. A Step guard makes a stretch of operations count as one step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/control.hpp"
#include "console/host.hpp"
#include "dosfs/files.hpp"
#include "handoff/end_report.hpp"
#include "model/clock.hpp"
#include "model/keyboard.hpp"
#include "model/screen.hpp"

namespace ms {

enum class LineForm { field, whole_line };

// The two file slots the program uses, by who uses them. The menu slot holds
// a text file while the menu engine reads it (a menu file or the help text);
// the action slot holds what an action opens: NEXTJOB.BAT while the hand-off
// writes it, or a directory file while a function key searches it.
inline constexpr int kMenuSlot = 1;
inline constexpr int kActionSlot = 2;

class Console {
 public:
  // `dir` is the directory whose files the program uses; with a `job_dir`,
  // output files (NEXTJOB.BAT) are written there and nothing in `dir`.
  // Every host call on a file goes through `ops`, which must outlive this
  // object.
  Console(Host& host, std::string dir, std::string job_dir = "",
          const FileOps& ops = host_file_ops());
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Serves the oldest fired function-key press, unless a Step guard is
  // active: throws FkeyPress; a quit asked of the host throws QuitRequest.
  // Called at the start of every operation below. Files the abandoned
  // activity had open stay open.
  void boundary();

  // While a Step lives, boundaries are not served; the first operation after
  // it ends serves what fired meanwhile.
  class Step {
   public:
    explicit Step(Console& c) : c_(c) { ++c_.step_depth_; }
    ~Step() { --c_.step_depth_; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    Console& c_;
  };

  // Screen and sound.
  void clear_screen(Site site = Site::current());
  void set_cursor(int row, int col, Site site = Site::current());
  void set_colour(std::optional<int> fg, std::optional<int> bg = std::nullopt,
                  std::optional<int> border = std::nullopt, Site site = Site::current());
  void put_text(const Text& text, Site site = Site::current());
  void put_line(const Text& text, Site site = Site::current());
  void beep(Site site = Site::current());

  // Keyboard. poll_key: the oldest queued key, or nullopt when nothing
  // waits; an empty poll stands for one poll's time. `quiet` tells how many
  // empty polls from this one on change nothing on the screen: when nothing
  // waits, the console may sleep through them in one wait, and the polls
  // that the elapsed time stands for are then returned empty, one per call,
  // before a key that came meanwhile. wait_key: the next key, waiting for it
  // (its char_code() is what a one-character read delivers).
  std::optional<KeyEvent> poll_key(long quiet = 1, Site site = Site::current());
  KeyEvent wait_key(Site site = Site::current());
  // Up to `most` of the empty polls poll_key would return next from what it
  // already waited through, all at once: returns how many were taken, each
  // counted as an empty poll. A caller to whom they are alike (none of them
  // draws) spares itself the calls. The step boundary is passed once for
  // all; nothing new is looked at. 0 when poll_key would have to look.
  long take_waited_polls(long most);
  Text read_keyboard_line(const Text& prompt, LineForm form, Site site = Site::current());

  // Tells the console that from here on the program does nothing but wait
  // on the screen as it stands, `polls` empty polls and `steps` counted
  // pause steps in all, unless a key comes: the host may sleep through all
  // of it at once. Each poll and pause still sees what it would have seen
  // on its own. No step boundary.
  void expect_rest(long polls, long steps);

  // Counts `steps` passes of an empty loop (30000 take about a second): the
  // screen is shown and held that long. Keys typed before or meanwhile wait
  // in the queue and end the wait at once, as a fired function-key press
  // does; the rest of the pause is then dropped.
  void pause(long steps, Site site = Site::current());

  // Function-key traps, k = 1..10.
  void enable_key_trap(int k, Site site = Site::current());
  void disable_key_trap(int k, Site site = Site::current());

  // Files (kMenuSlot and kActionSlot are the ones the program uses).
  void open_input(int slot, const Text& name, Site site = Site::current());
  void open_output(int slot, const Text& name, Site site = Site::current());
  void open_random(int slot, const Text& name, int record_length, Site site = Site::current());
  Text read_field(int slot, Site site = Site::current());
  Text read_line(int slot, Site site = Site::current());
  // The same read into `out`, whose storage is kept from line to line.
  void read_line(int slot, Text& out, Site site = Site::current());
  bool at_end(int slot, Site site = Site::current());
  void write_line(int slot, const Text& text, Site site = Site::current());
  void close_file(int slot, Site site = Site::current());
  // Closes `slot` without a step boundary: for the caller that caught what
  // cut short the activity reading it (FkeyPress, QuitRequest, Failure).
  void close_abandoned(int slot);
  // Returns the index of the first of the new views.
  int define_fields(int slot, const std::vector<int>& widths, Site site = Site::current());
  void get_record(int slot, long record_number, Site site = Site::current());
  // The bytes a field view shows (no boundary: it reads no host state).
  Text field(int slot, int view) const;
  // The same bytes without a copy; valid until the next get_record or close
  // of the slot.
  std::string_view field_view(int slot, int view) const { return files_.field(slot, view); }

  // Clock and random numbers.
  Text today_text(Site site = Site::current());
  Text time_text(Site site = Site::current());
  double random_unit(Site site = Site::current());

  // The host path of the program run_program(name) would start, or the
  // failure it would end with: Bad file number for an invalid name, File
  // not found, Bad file mode for a file that cannot be started.
  Error find_program(const Text& name, std::string& path) const;

  // Program control; neither returns (both throw ProgramEnd).
  [[noreturn]] void run_program(const Text& name, Site site = Site::current());
  [[noreturn]] void end_program(Site site = Site::current());

  // Raises the failure `e` at `site` (throws Failure).
  [[noreturn]] void fail(Error e, Site site = Site::current());

  // The error report of a failure: line break, message, " at address ",
  // XXXX:XXXX, line break, then the end as end_program does it (line break,
  // files closed). Used by main(); presents nothing itself.
  void report(const Failure& f);
  // Closing work of every end: files closed (output files get their end
  // byte), screen presented with the cursor mark shown.
  void finish();

  // Empty polls so far (for tests and benchmarks).
  std::int64_t empty_polls() const { return empty_polls_; }

  // Test and host access.
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Files& files() { return files_; }
  Host& host() { return host_; }

  // How the run ended, for the loop that started it: the hand-off, the quit
  // and the start of a program fill it in before they end the program (a
  // program start adds the file it starts); a *Break* end marks it itself.
  // main() adds a failure and passes it on.
  EndReport& end_report() { return end_report_; }

 private:
  void take_host_keys();
  // The part of a boundary that needs nothing new from the host: a quit or
  // a fired press already taken is served.
  void serve_pending();
  // Something the program must look at: a queued key, a fired press, a quit.
  bool input_waits() const;
  // Presents the screen and waits up to `ticks` of real time, less when
  // input_waits() becomes true; returns the ticks that passed.
  std::int64_t wait_for_input(std::int64_t ticks);
  // Asks the host for a key typed on demand; true when it gave any.
  bool key_from_host();
  // Waits, as long as it takes, until a key is queued; a quit asked for
  // meanwhile is served.
  void wait_until_key_queued();
  void sound_pending_beeps();
  [[noreturn]] void raise(Error e, int op, const Site& site);
  void check(Error e, int op, const Site& site);

  Host& host_;
  Screen screen_;
  Keyboard keyboard_;
  Files files_;
  EndReport end_report_;
  Random random_;
  int step_depth_ = 0;
  long credit_ = 0;  // empty polls already waited through, not yet returned
  std::int64_t empty_polls_ = 0;
  bool quit_pending_ = false;
  std::vector<KeyEvent> incoming_;
};

}  // namespace ms
