/*
 * Feeds key presses to a Keyboard and checks where they end up: in the queue that pop empties in
 * typing order, or in the list of fired function keys. A key's trap starts disabled and its
 * presses are queued; once it is enabled, a press fires instead. take_fired serves the oldest
 * fired key and suspends its trap, and a press during that time is remembered until enable fires
 * it or disable drops it.
 */
#include "model/keyboard.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ms {
namespace {

TEST(Keyboard, QueueKeepsTypingOrder) {
  Keyboard kb;
  EXPECT_FALSE(kb.has_key());
  EXPECT_EQ(kb.pop(), std::nullopt);
  kb.feed(KeyEvent::ch('a'));
  kb.feed(KeyEvent::scan(scan::kUp));
  kb.feed(KeyEvent::ch(key::kEsc));
  EXPECT_TRUE(kb.has_key());
  EXPECT_EQ(kb.pop(), KeyEvent::ch('a'));
  EXPECT_EQ(kb.pop(), KeyEvent::scan(scan::kUp));
  EXPECT_EQ(kb.pop(), KeyEvent::ch(key::kEsc));
  EXPECT_FALSE(kb.has_key());
}

TEST(Keyboard, ARunawayPasteIsCutOffInsteadOfGrowingTheQueue) {
  Keyboard kb;
  // Room for any paste a user makes (and the keys typed after it); no room
  // for an endless stream.
  for (int i = 0; i < 1000000; ++i) kb.feed(KeyEvent::ch('x'));
  // The queue has no size to ask for here, so the keys are counted by popping until it is empty.
  int queued = 0;
  while (kb.pop()) ++queued;
  // The bounds leave the exact limit open: at least 65536 keys must fit, and some of the million
  // must be dropped.
  EXPECT_GE(queued, 65536);
  EXPECT_LT(queued, 1000000);
}

TEST(Keyboard, FunctionKeyOfADisabledTrapIsQueuedWithItsScanCode) {
  Keyboard kb;
  for (std::uint8_t s : {scan::kF5, scan::shift_f(5), scan::ctrl_f(5), scan::alt_f(5)})
    kb.feed(KeyEvent::scan(s));
  // The four presses are variants of one function key, yet each must come out with its own scan
  // code, not as a plain F5.
  for (std::uint8_t s : {scan::kF5, scan::shift_f(5), scan::ctrl_f(5), scan::alt_f(5)})
    EXPECT_EQ(kb.pop(), KeyEvent::scan(s));
  EXPECT_FALSE(kb.has_fired());
}

TEST(Keyboard, EveryModifierOfAnEnabledKeyIsTrapped) {
  // Plain, Shift, Ctrl and Alt F1..F10; F11, F12 and the character ';' (the
  // code of F1's scan code) are ordinary keys.
  const std::vector<std::pair<std::uint8_t, int>> presses = {
      {scan::kF1, 1},       {scan::kF10, 10},      {scan::shift_f(3), 3},
      {scan::ctrl_f(7), 7}, {scan::alt_f(10), 10}, {scan::alt_f(4), 4}};
  for (const auto& [code, k] : presses) {
    SCOPED_TRACE(int{code});
    // A new Keyboard for each press, with one key enabled, so the fired list can hold nothing from
    // an earlier round.
    Keyboard kb;
    kb.enable(k);
    kb.feed(KeyEvent::scan(code));
    EXPECT_FALSE(kb.has_key());
    // The fired list holds the key's number, not its scan code: Shift+F3 is listed as 3.
    EXPECT_EQ(kb.fired(), std::deque<int>{k});
  }
  Keyboard kb;
  for (int k = 1; k <= 10; ++k) kb.enable(k);
  kb.feed(KeyEvent::scan(scan::kF11));
  kb.feed(KeyEvent::scan(scan::kF12));
  // The character has the same number as F1's scan code, and trap 1 is enabled, so this fails if
  // the two kinds of event are mixed up.
  kb.feed(KeyEvent::ch(scan::kF1));
  EXPECT_FALSE(kb.has_fired());
  EXPECT_EQ(kb.pop(), KeyEvent::scan(scan::kF11));
  EXPECT_EQ(kb.pop(), KeyEvent::scan(scan::kF12));
  EXPECT_EQ(kb.pop(), KeyEvent::ch(scan::kF1));
}

// The trap life cycle, as scripts of operations on key 3 (and key 5 where
// order matters): e = enable, d = disable, p = press, s = serve the oldest
// fired press; a digit before a letter names another key.
struct TrapCase {
  const char* name;
  std::string script;
  TrapState state;        // of key 3 afterwards
  bool remembered;        // of key 3 afterwards
  std::deque<int> fired;  // afterwards
  int queued;             // keys that reached the queue
};

class TrapStates : public testing::TestWithParam<TrapCase> {};

TEST_P(TrapStates, FollowTheLifeCycle) {
  const TrapCase& c = GetParam();
  Keyboard kb;
  int key = 3;
  for (char op : c.script) {
    if (op >= '1' && op <= '9') {
      // A digit does nothing itself; it picks the key for the next letter, after which key 3 is
      // current again. In 5e3e5pp, key 5 is pressed first and the last p presses key 3.
      key = op - '0';
      continue;
    }
    switch (op) {
      case 'e':
        kb.enable(key);
        break;
      case 'd':
        kb.disable(key);
        break;
      case 'p':
        kb.feed(KeyEvent::scan(scan::f(key)));
        break;
      case 's':
        // The served key is not compared here; what it was shows in the fired list and in the
        // state of key 3.
        kb.take_fired();
        break;
    }
    key = 3;
  }
  EXPECT_EQ(kb.state(3), c.state);
  EXPECT_EQ(kb.remembered(3), c.remembered);
  EXPECT_EQ(kb.fired(), c.fired);
  int queued = 0;
  while (kb.pop()) ++queued;
  EXPECT_EQ(queued, c.queued);
}

using TS = TrapState;
// Traced for epspe: the first press fires, serving it suspends the trap, the second press is
// remembered without firing, and the next enable puts 3 on the fired list. The remembered flag
// stays true while the press waits there and is cleared by serving or disabling. In ep5e5pd,
// disabling key 3 takes its press out and leaves that of key 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrapStates,
    testing::Values(TrapCase{"StartsDisabled", "", TS::disabled, false, {}, 0},
                    TrapCase{"DisabledPressIsQueued", "p", TS::disabled, false, {}, 1},
                    TrapCase{"EnableThenPressFires", "ep", TS::enabled, true, {3}, 0},
                    TrapCase{"SecondPressBeforeServingFiresOnce", "epp", TS::enabled, true, {3}, 0},
                    TrapCase{"ServeSuspends", "eps", TS::suspended, false, {}, 0},
                    TrapCase{"SuspendedPressIsRemembered", "epsp", TS::suspended, true, {}, 0},
                    TrapCase{"EnableFiresTheRememberedPress", "epspe", TS::enabled, true, {3}, 0},
                    TrapCase{"EnableFromSuspendedWithoutPress", "epse", TS::enabled, false, {}, 0},
                    TrapCase{"EnableTwiceAddsNothing", "epspee", TS::enabled, true, {3}, 0},
                    TrapCase{"DisableRemovesAWaitingPress", "ep5e5pd", TS::disabled, false, {5}, 0},
                    TrapCase{"DisableForgetsASuspendedPress", "epspde", TS::enabled, false, {}, 0},
                    TrapCase{"PressAfterDisableIsQueued", "epsdp", TS::disabled, false, {}, 1},
                    TrapCase{"FiredPressesKeepPressOrder", "5e3e5pp", TS::enabled, true, {5, 3}, 0},
                    TrapCase{"ServingTakesTheOldest", "5e3e5pps", TS::enabled, true, {3}, 0}),
    [](const testing::TestParamInfo<TrapCase>& info) { return std::string(info.param.name); });

TEST(Keyboard, TakeFiredServesOldestAndSuspendsIt) {
  Keyboard kb;
  EXPECT_EQ(kb.take_fired(), std::nullopt);
  kb.enable(2);
  kb.enable(9);
  kb.feed(KeyEvent::scan(scan::kF9));
  kb.feed(KeyEvent::scan(scan::shift_f(2)));
  EXPECT_TRUE(kb.has_fired());
  // Key 9 comes first because it was pressed first, although key 2 was enabled before it.
  EXPECT_EQ(kb.take_fired(), 9);
  EXPECT_EQ(kb.state(9), TrapState::suspended);
  // Serving one key suspends that key alone; key 2 stays enabled with its press waiting.
  EXPECT_EQ(kb.state(2), TrapState::enabled);
  EXPECT_EQ(kb.take_fired(), 2);
  EXPECT_FALSE(kb.has_fired());
}

TEST(Keyboard, ATrapStartsDisabled) {
  Keyboard kb;
  EXPECT_EQ(kb.state(4), TrapState::disabled);
  kb.feed(KeyEvent::scan(scan::kF4));
  EXPECT_TRUE(kb.has_key());
}

}  // namespace
}  // namespace ms
