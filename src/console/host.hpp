// The outside world as the console sees it: keys in, the screen out, the
// wall clock, the bell. TerminalHost is the real one; ScriptedHost drives
// tests. Program time is counted in ticks of 1/30000 s: an empty keyboard
// poll stands for 30 ticks (about 1 ms), a counted pause step for one tick.
#pragma once

#include <cstdint>
#include <vector>

#include "clock.hpp"
#include "keys.hpp"
#include "screen.hpp"

namespace ms {

inline constexpr std::int64_t kTicksPerSecond = 30000;
inline constexpr std::int64_t kTicksPerEmptyPoll = 30;

class Host {
 public:
  virtual ~Host() = default;

  virtual LocalTime local_time() = 0;

  // Appends the keys that have arrived, without waiting. Cheap enough to be
  // called at every step boundary (a host may look at its input only every
  // so often).
  virtual void poll_keys(std::vector<KeyEvent>& out) = 0;

  // Lets `ticks` of program time pass. The host keeps real time in step,
  // sleeping (after presenting `screen`) where the program runs ahead, and
  // returns early when a key arrives; keys that arrived are appended.
  virtual void pass_time(std::int64_t ticks, const Screen& screen, std::vector<KeyEvent>& out) = 0;

  // Presents `screen`, then blocks until at least one key has arrived.
  virtual void wait_keys(const Screen& screen, std::vector<KeyEvent>& out) = 0;

  // Starts a tone (800 Hz, about 0.22 s) or, for refused keys, the short
  // two-tone signal. Never waits.
  virtual void bell() = 0;

  // Shows `screen` now (the program is about to wait or end).
  virtual void present(const Screen& screen) = 0;
};

}  // namespace ms
