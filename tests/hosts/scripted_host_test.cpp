#include "hosts/scripted_host.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ms {
namespace {

// The loop the console runs for poll_key: look, and on nothing let one
// poll's time pass. Returns the number of empty polls before a key came.
int polls_until_key(ScriptedHost& h, const Screen& s, std::vector<KeyEvent>& out) {
  for (int polls = 0;; ++polls) {
    h.poll_keys(out);
    if (!out.empty()) return polls;
    h.wait_for(kTicksPerEmptyPoll, s, out);
    if (!out.empty()) return polls + 1;
  }
}

TEST(ScriptedHost, KeysArriveAfterTheirPollsCountedFromThePreviousKey) {
  ScriptedHost h;
  Screen s;
  h.ch('a', 5).ch('b', 0).ch('c', 3);
  std::vector<KeyEvent> out;
  EXPECT_EQ(polls_until_key(h, s, out), 5);
  // 'b' is due at the same time as 'a' and comes with it.
  EXPECT_EQ(out, (std::vector<KeyEvent>{KeyEvent::ch('a'), KeyEvent::ch('b')}));
  out.clear();
  EXPECT_EQ(polls_until_key(h, s, out), 3);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::ch('c')});
  EXPECT_EQ(h.now_ticks(), 8 * kTicksPerEmptyPoll);
  EXPECT_TRUE(h.script_done());
}

TEST(ScriptedHost, AWaitEndsWhenAKeyArrivesAndSaysHowLongItWas) {
  ScriptedHost h;
  Screen s;
  h.ch('x', 100).bytes("\x1b", 10).ch('y', 1000);
  std::vector<KeyEvent> out;
  EXPECT_EQ(h.wait_for(30000, s, out), 100 * kTicksPerEmptyPoll);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::ch('x')});
  out.clear();
  // The lone ESC is a key only once its 25 ms have passed.
  const std::int64_t esc = 10 * kTicksPerEmptyPoll + us_to_ticks(KeyDecoder::kEscTimeoutUs);
  EXPECT_EQ(h.wait_for(30000, s, out), esc);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::ch(key::kEsc)});
  out.clear();
  // Nothing due within the wait: it runs its full length.
  EXPECT_EQ(h.wait_for(100, s, out), 100);
  EXPECT_TRUE(out.empty());
}

TEST(ScriptedHost, WaitKeysJumpsToTheNextKeyAndEndsWhenNoneIsLeft) {
  ScriptedHost h;
  Screen s;
  h.scan(scan::kUp, 1000);
  std::vector<KeyEvent> out;
  h.wait_keys(s, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::scan(scan::kUp)});
  EXPECT_EQ(h.now_ticks(), 1000 * kTicksPerEmptyPoll);
  EXPECT_THROW(h.wait_keys(s, out), ScriptEnd);
}

TEST(ScriptedHost, GraceTimeAfterTheScriptThenScriptEnd) {
  ScriptedHost h;
  Screen s;
  h.set_grace_ticks(3000);
  std::vector<KeyEvent> out;
  h.wait_for(1000, s, out);
  h.wait_for(2000, s, out);  // exactly the grace: still allowed
  EXPECT_THROW(h.wait_for(1, s, out), ScriptEnd);
}

TEST(ScriptedHost, RawBytesGoThroughTheDecoder) {
  ScriptedHost h;
  Screen s;
  h.bytes("\x1b[A", 2).bytes("\x1b", 1);
  std::vector<KeyEvent> out;
  EXPECT_EQ(polls_until_key(h, s, out), 2);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::scan(scan::kUp)});
  out.clear();
  // A lone ESC is held back until 25 ms of program time have passed.
  std::int64_t esc_at = h.now_ticks() + kTicksPerEmptyPoll;
  polls_until_key(h, s, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::ch(key::kEsc)});
  EXPECT_EQ(h.now_ticks(), esc_at + us_to_ticks(KeyDecoder::kEscTimeoutUs));
  out.clear();
  // A lone ESC pending at a blocking wait is flushed by the wait itself.
  ScriptedHost w;
  w.bytes("\x1b", 0);
  w.wait_keys(s, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{KeyEvent::ch(key::kEsc)});
}

TEST(ScriptedHost, PresentsCountChangedScreensOnly) {
  ScriptedHost h;
  Screen s;
  std::vector<KeyEvent> out;
  h.present(s);
  h.wait_for(30, s, out);
  EXPECT_EQ(h.presents(), 1);
  s.put_text("hello");
  h.wait_for(30, s, out);
  EXPECT_EQ(h.presents(), 2);
  EXPECT_EQ(h.presented().row_text(1).substr(0, 5), "hello");
}

TEST(ScriptedHost, LocalTimeRunsWithProgramTimeAcrossCalendarBoundaries) {
  ScriptedHost h(LocalTime{2024, 2, 28, 23, 59, 59, 50});
  Screen s;
  std::vector<KeyEvent> out;
  h.set_grace_ticks(100000 * kTicksPerSecond);
  LocalTime t = h.local_time();
  EXPECT_EQ(t.hundredths, 50);
  h.wait_for(kTicksPerSecond / 2 + 300, s, out);  // 0.51 s later
  t = h.local_time();
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths}),
            (std::vector<int>{2024, 2, 29, 0, 0, 0, 1}));
  h.wait_for(kTicksPerSecond * 86400, s, out);
  t = h.local_time();
  EXPECT_EQ((std::vector<int>{t.month, t.day}), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace ms
