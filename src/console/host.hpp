// The outside world as the console sees it: keys in, the screen out, the
// wall clock, the bell. TerminalHost is the real one; ScriptedHost drives
// tests. Program time is counted in ticks of 1/30000 s: an empty keyboard
// poll stands for 30 ticks (about 1 ms), a counted pause step for one tick.
// Program time passes only through wait_for, which keeps it in step with the
// clock: it may run ahead of real time by a few ms at most (a short wait need
// not be slept on its own; the next one sleeps that much longer), and behind
// it while a rest is handed out (see expect_rest).
#pragma once

#include <cstdint>
#include <vector>

#include "model/clock.hpp"
#include "model/keys.hpp"
#include "model/screen.hpp"

namespace ms {

inline constexpr std::int64_t kTicksPerSecond = 30000;
inline constexpr std::int64_t kTicksPerEmptyPoll = 30;

// Ticks to microseconds and back: three ticks are 100 µs. Microseconds
// become the ticks wholly passed in them, or, rounded up, the first tick at
// or after them.
inline constexpr std::int64_t kUsPerThreeTicks = 3 * 1000000 / kTicksPerSecond;
static_assert(kUsPerThreeTicks * kTicksPerSecond == 3 * 1000000);

constexpr std::int64_t ticks_to_us(std::int64_t ticks) {
  return ticks * kUsPerThreeTicks / 3;
}
enum class Round { down, up };
constexpr std::int64_t us_to_ticks(std::int64_t us, Round round = Round::down) {
  return (us * 3 + (round == Round::up ? kUsPerThreeTicks - 1 : 0)) / kUsPerThreeTicks;
}

class Host {
 public:
  virtual ~Host() = default;

  virtual LocalTime local_time() = 0;

  // Appends the keys that have arrived, without waiting. Cheap enough to be
  // called at every step boundary (a host may look at its input only every
  // so often).
  virtual void poll_keys(std::vector<KeyEvent>& out) = 0;

  // True, once for each, for the boundary polls the host has said would
  // find nothing new (no keys, no quit): the console then calls neither
  // poll_keys nor take_quit_request. Cheap: a fast loop passes a boundary
  // several times for each line it shows.
  bool take_quiet_poll() {
    if (quiet_polls_ == 0) return false;
    --quiet_polls_;
    return true;
  }

  // Presents `screen`, then lets up to `ticks` of program time pass in step
  // with real time, counted from the moment the screen was shown. Returns
  // early, as soon as keys have arrived (appended to `out`) or a quit was
  // asked for. Returns the ticks that passed, 0..ticks; time the process
  // spent stopped is not counted. A wait of a few ms may pass at once, the
  // screen shown with the next wait that sleeps.
  virtual std::int64_t wait_for(std::int64_t ticks, const Screen& screen,
                                std::vector<KeyEvent>& out) = 0;

  // From the next wait on, and if that wait comes on `screen` as it stands
  // now, the program does nothing but wait on it for `ticks` of program
  // time in all (polls and pauses, nothing drawn) unless a key comes. A host
  // may sleep through all of it in that first wait and hand the waits that
  // follow their time from it, each key in the wait whose time it came in.
  virtual void expect_rest(std::int64_t ticks, const Screen& screen) {
    (void)ticks;
    (void)screen;
  }

  // Presents `screen`, then blocks until at least one key has arrived or a
  // quit was asked for.
  virtual void wait_keys(const Screen& screen, std::vector<KeyEvent>& out) = 0;

  // True once after the user asked to quit in a way only the host sees
  // (Ctrl-C while the terminal is too small to show the screen).
  virtual bool take_quit_request() { return false; }

  // The program is about to wait for a key with none queued (an empty poll,
  // a blocking read). A host that types keys on demand appends the next one
  // here; the others leave it to the wait.
  virtual void key_wanted(const Screen& screen, std::vector<KeyEvent>& out) {
    (void)screen;
    (void)out;
  }

  // Starts a tone (800 Hz, about 0.22 s) or, for refused keys, the short
  // two-tone signal. Never waits; bells within one presented frame may be
  // sounded once.
  virtual void bell() = 0;

  // Shows `screen` now (the program is about to wait or end).
  virtual void present(const Screen& screen) = 0;

 protected:
  // See take_quiet_poll; a host that looks at its input only every so often
  // sets it after a look, and clears it whenever it looks in between.
  std::int64_t quiet_polls_ = 0;
};

}  // namespace ms
