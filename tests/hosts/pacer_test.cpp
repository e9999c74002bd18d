#include "hosts/pacer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ms {
namespace {

// What a host makes of a plan whose sleep would be ended by a key `key_in`
// ticks after it starts (negative: none to come): the ticks slept and
// whether it woke.
struct Slept {
  std::int64_t ticks;
  bool woken;
};
Slept sleep(const Pacer::Plan& plan, std::int64_t key_in) {
  if (key_in >= 0 && key_in <= plan.sleep) return {key_in, true};
  return {plan.sleep, false};
}

TEST(Pacer, AShortWaitRunsAheadAndTheNextSleepsItOff) {
  Pacer p;
  Screen s;
  Pacer::Plan a = p.begin(kTicksPerEmptyPoll, s);
  EXPECT_EQ(a.given, kTicksPerEmptyPoll);
  EXPECT_EQ(a.sleep, 0);
  bool hold = true;
  EXPECT_EQ(p.end(a, kTicksPerEmptyPoll, 0, false, hold), kTicksPerEmptyPoll);
  EXPECT_FALSE(hold);
  EXPECT_EQ(p.ahead(), kTicksPerEmptyPoll);

  // The next wait sleeps its own time and the poll's.
  Pacer::Plan b = p.begin(29970, s);
  EXPECT_EQ(b.given, 0);
  EXPECT_EQ(b.sleep, 30000);
  EXPECT_EQ(p.end(b, 29970, 30000, false, hold), 29970);
  EXPECT_EQ(p.ahead(), 0);
}

TEST(Pacer, ProgramTimeRunsAheadByAFewMsAtMost) {
  Pacer p;
  Screen s;
  bool hold = false;
  for (int i = 0; i < 3; ++i) {
    Pacer::Plan a = p.begin(kTicksPerEmptyPoll, s);
    EXPECT_EQ(a.sleep, 0) << i;
    p.end(a, kTicksPerEmptyPoll, 0, false, hold);
  }
  EXPECT_EQ(p.ahead(), Pacer::kMaxAheadTicks);
  Pacer::Plan d = p.begin(kTicksPerEmptyPoll, s);
  EXPECT_EQ(d.sleep, kTicksPerEmptyPoll + Pacer::kMaxAheadTicks);
  // A key right away: what ran ahead is settled only as far as the sleep went.
  EXPECT_EQ(p.end(d, kTicksPerEmptyPoll, 40, true, hold), 0);
  EXPECT_FALSE(hold);
  EXPECT_EQ(p.ahead(), Pacer::kMaxAheadTicks - 40);
  p.settle(1000);  // a wait for a key
  EXPECT_EQ(p.ahead(), 0);
}

TEST(Pacer, ALongWaitIsSleptAsItIs) {
  Pacer p;
  Screen s;
  Pacer::Plan a = p.begin(30000, s);
  EXPECT_EQ(a.sleep, 30000);
  bool hold = true;
  EXPECT_EQ(p.end(a, 30000, 1200, true, hold), 1200);
  EXPECT_FALSE(hold);
  EXPECT_FALSE(p.replaying());
}

// The idle box: sixteen polls, each followed by a pause of 10000 steps.
std::vector<std::int64_t> idle_box_waits() {
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 16; ++i) {
    waits.push_back(kTicksPerEmptyPoll);
    waits.push_back(10000);
  }
  return waits;
}

TEST(Pacer, ARestIsSleptInItsFirstWaitAndHandedToTheOthers) {
  Pacer p;
  Screen s;
  const std::vector<std::int64_t> waits = idle_box_waits();
  std::int64_t total = 0;
  for (std::int64_t w : waits) total += w;
  p.expect_rest(total, s);
  int sleeps = 0;
  bool hold = false;
  for (std::int64_t w : waits) {
    const Pacer::Plan plan = p.begin(w, s);
    EXPECT_FALSE(plan.release);
    if (plan.sleep > 0) {
      ++sleeps;
      EXPECT_EQ(plan.sleep, total);
    }
    EXPECT_EQ(p.end(plan, w, plan.sleep, false, hold), w);
    EXPECT_FALSE(hold);
  }
  EXPECT_EQ(sleeps, 1);
  EXPECT_FALSE(p.replaying());
  // The next placement is a wait of its own.
  EXPECT_EQ(p.begin(kTicksPerEmptyPoll, s).given, kTicksPerEmptyPoll);
}

// A key at any time in the rest ends the same wait, after the same ticks, as
// when every wait is slept on its own.
TEST(Pacer, AKeyInARestIsSeenInTheWaitItCameIn) {
  const std::vector<std::int64_t> waits = idle_box_waits();
  std::int64_t total = 0;
  for (std::int64_t w : waits) total += w;
  for (std::int64_t key :
       {0L, 1L, 29L, 30L, 31L, 10029L, 10030L, 10031L, 55555L, total - 1, total}) {
    SCOPED_TRACE(key);
    // Each wait on its own: a key that comes as one ends is seen by it.
    std::size_t expected_wait = 0;
    std::int64_t expected_passed = 0;
    for (std::int64_t start = 0; expected_wait < waits.size(); ++expected_wait) {
      if (key <= start + waits[expected_wait]) {
        expected_passed = key - start;
        break;
      }
      start += waits[expected_wait];
    }
    // The rest slept through.
    Pacer p;
    Screen s;
    p.expect_rest(total, s);
    std::int64_t now = 0;
    bool held = false;
    std::size_t i = 0;
    for (; i < waits.size(); ++i) {
      const Pacer::Plan plan = p.begin(waits[i], s);
      if (plan.release) held = false;
      const Slept slept = sleep(plan, key - now - plan.given);
      bool hold = false;
      const std::int64_t passed = p.end(plan, waits[i], slept.ticks, slept.woken, hold);
      if (hold) held = true;
      now += passed;
      const bool key_seen = (plan.release || (slept.woken && !hold));
      if (key_seen) {
        EXPECT_EQ(passed, expected_passed);
        break;
      }
      ASSERT_EQ(passed, waits[i]);
    }
    EXPECT_EQ(i, expected_wait);
    EXPECT_FALSE(held);
    EXPECT_FALSE(p.replaying());
  }
}

TEST(Pacer, ARestEndsWhenTheScreenChanges) {
  Pacer p;
  Screen s;
  p.expect_rest(100000, s);
  Pacer::Plan a = p.begin(30, s);
  EXPECT_EQ(a.sleep, 100000);
  bool hold = false;
  EXPECT_EQ(p.end(a, 30, 5000, true, hold), 30);
  EXPECT_TRUE(hold);
  EXPECT_TRUE(p.replaying());
  s.put_text("x");
  Pacer::Plan b = p.begin(10000, s);
  EXPECT_TRUE(b.release);
  EXPECT_EQ(b.given, 0);
  EXPECT_EQ(b.sleep, 0);
  EXPECT_FALSE(p.replaying());
}

TEST(Pacer, ARestCountsOnlyOnTheScreenItWasAskedOn) {
  Pacer p;
  Screen s;
  p.expect_rest(100000, s);
  s.put_text("x");
  EXPECT_EQ(p.begin(30000, s).sleep, 30000);
  // Nor does it wait for a later wait.
  Screen t;
  p.expect_rest(100000, t);
  bool hold = false;
  Pacer::Plan a = p.begin(30, Screen());
  p.end(a, 30, 0, false, hold);
  EXPECT_EQ(p.begin(30000, t).sleep, 30000 + 30);
}

TEST(Pacer, AWaitForAKeyTakesTheHeldKeys) {
  Pacer p;
  Screen s;
  p.expect_rest(100000, s);
  Pacer::Plan a = p.begin(30, s);
  bool hold = false;
  p.end(a, 30, 500, true, hold);
  ASSERT_TRUE(hold);
  EXPECT_TRUE(p.drop());
  EXPECT_FALSE(p.replaying());
  EXPECT_FALSE(p.drop());
}

}  // namespace
}  // namespace ms
