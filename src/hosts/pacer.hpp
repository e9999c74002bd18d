// The pacing rule the hosts share: of the waits for program time the console
// asks for (Host::wait_for), which ones a host sleeps in, and how long. A
// real host sleeps as the plan says; the scripted host only counts the
// sleeps, so that a test can tell how often a real one would wake.
//
// - A rest (Host::expect_rest) is slept through in its first wait, until a
//   key comes or it is over. The waits that follow on the same screen are
//   handed their time from what was slept (the bank) without sleeping, and
//   the keys that ended the sleep are held back until the wait in whose
//   time they came: program time runs behind real time, and every poll and
//   pause sees what it would have seen had it slept on its own.
// - A short wait with nothing banked is not slept on its own: program time
//   runs ahead of real time by at most kMaxAheadTicks, and the next wait
//   that sleeps sleeps that much longer. So a poll of 1 ms right after a
//   pause or a clock rewrite costs no wake-up of its own.
//
// Everything is in ticks; the host does the sleeping and keeps the keys.
#pragma once

#include <cstdint>

#include "console/host.hpp"  // Screen, the ticks

namespace ms {

class Pacer {
 public:
  // How far program time may run ahead of real time: three empty polls.
  static constexpr std::int64_t kMaxAheadTicks = 3 * kTicksPerEmptyPoll;

  // See Host::expect_rest: a rest of `ticks` from the next wait on, if that
  // wait comes on `screen` as it stands now.
  void expect_rest(std::int64_t ticks, const Screen& screen);

  struct Plan {
    std::int64_t given = 0;  // ticks of the wait that pass at once
    std::int64_t sleep = 0;  // then at most this many ticks to sleep; 0: none
    bool release = false;    // the keys held back are due now
  };

  // The plan for a wait of `ticks` on `screen` (not yet presented).
  Plan begin(std::int64_t ticks, const Screen& screen);

  // After the plan's sleep: `slept` ticks of real time passed in it (0 when
  // it had none), and `woken` tells whether input ended it. Returns the
  // ticks of the wait that passed. `hold` is set when the input that came
  // belongs to a later wait and must be held back until a plan releases it.
  std::int64_t end(const Plan& plan, std::int64_t ticks, std::int64_t slept, bool woken,
                   bool& hold);

  // `ticks` of real time passed outside the waits for program time (a wait
  // for a key): what ran ahead is settled by that much.
  void settle(std::int64_t ticks);

  // The program waits for a key (or has left the waits some other way): any
  // rest is over. Returns true when keys were held back; they are due now.
  bool drop();

  // Time slept through that later waits are still to be handed, or keys held
  // for them: the host must not take new input before them.
  bool replaying() const { return bank_ > 0 || holding_; }
  // Program time run ahead of real time, in ticks.
  std::int64_t ahead() const { return ahead_; }

 private:
  bool on_rest_screen(const Screen& screen) const;

  std::int64_t pending_rest_ = 0;
  std::int64_t ahead_ = 0;
  std::int64_t bank_ = 0;
  bool holding_ = false;
  // The screen a rest asked for, or slept through, stays on.
  std::uint64_t rest_identity_ = 0;
  std::uint64_t rest_version_ = 0;
};

}  // namespace ms
