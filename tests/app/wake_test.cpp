// How often the program would wake while nobody touches it: the waits a
// real host sleeps in (ScriptedHost::sleeps, the Pacer's rule), counted
// over a minute of program time. It should wake only when something on the
// screen is due to change: at the menu once a second for the clock, at the
// idle box once for each move, in the away message once for each frame.

#include "engine.hpp"

namespace ms::test {
namespace {

constexpr std::int64_t kMinute = 60 * kTicksPerSecond;

// Counts sleeps and waits from the first wait on which `from` holds, for
// `length` of program time (a minute unless told).
struct MinuteCount {
  std::int64_t length = kMinute;
  std::int64_t start = -1;
  int sleeps_at_start = 0;
  int sleeps = -1;  // in the stretch; -1 until it is over
  int waits_at_start = 0;
  int waits = -1;

  // Called as each wait begins (the host has not counted it yet); true while
  // the wait lies in the stretch.
  bool note(const ScriptedHost& host, bool from) {
    const std::int64_t now = host.now_ticks();
    if (start < 0) {
      if (!from) return false;
      start = now;
      sleeps_at_start = host.sleeps();
      waits_at_start = host.waits();
    }
    if (now < start + length) return true;
    if (sleeps < 0) {
      sleeps = host.sleeps() - sleeps_at_start;
      waits = host.waits() - waits_at_start;
    }
    return false;
  }
};

bool menu_shown(const Screen& screen) {
  return screen.row_text(25).substr(1, 6) == "(Esc) ";
}

// The top left corner of the idle box, or {0, 0} when none is shown.
std::pair<int, int> box_corner(const Screen& screen) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (screen.cell(r, c).bg == colour::kBlue) return {r, c};
  return {0, 0};
}

TEST(Wakes, AtTheMenuOnceASecond) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a letter typed" : "browsing");
    Scenario s;
    write_basic_menus(s);
    Engine e(s);
    e.host.ch(' ');  // ends the idle screen
    if (typed) e.host.ch('b', 10);
    MinuteCount minute;
    // Typed, the idle screen comes back after 32 s: half a minute is counted.
    if (typed) minute.length = 30 * kTicksPerSecond;
    int rewrites = 0;
    std::string clock;
    e.host.on_time = [&](std::int64_t, const Screen& screen) {
      if (!minute.note(e.host, menu_shown(screen) && (!typed || e.host.script_done()))) return;
      if (screen.row_text(1).substr(0, 8) != clock) {
        clock = screen.row_text(1).substr(0, 8);
        ++rewrites;
      }
    };
    e.host.set_grace_ticks(minute.length + kTicksPerSecond);
    ASSERT_EQ(e.run().kind, Outcome::script_end);
    if (typed) {
      // The clock is rewritten every 1000th poll only.
      ASSERT_GE(minute.sleeps, 0);
      EXPECT_LE(minute.sleeps, 31);
      EXPECT_GE(rewrites, 29);
      continue;
    }
    ASSERT_GE(minute.sleeps, 0) << "the minute did not end at the menu";
    EXPECT_LE(minute.sleeps, 61);
    // The clock is still rewritten every second, twice a second as counted
    // polls go (999th and 1000th): the second rewrite costs no wake-up.
    EXPECT_GE(rewrites, 59);
    EXPECT_GE(minute.waits, 119);
  }
}

TEST(Wakes, AtTheIdleBoxOnceForEachMove) {
  Scenario s;
  write_basic_menus(s);
  Engine e(s);
  MinuteCount minute;
  int moves = 0;
  std::pair<int, int> corner{0, 0};
  e.host.on_time = [&](std::int64_t, const Screen& screen) {
    const std::pair<int, int> c = box_corner(screen);
    if (!minute.note(e.host, c != std::pair<int, int>{0, 0})) return;
    if (corner != std::pair<int, int>{0, 0} && c != corner) ++moves;
    corner = c;
  };
  e.host.set_grace_ticks(kMinute + kTicksPerSecond);
  ASSERT_EQ(e.run().kind, Outcome::script_end);
  ASSERT_GE(minute.sleeps, 0);
  // Sixteen polls and pauses of 10000 steps: 160480 ticks a place.
  EXPECT_EQ(moves, kMinute / (16 * (kTicksPerEmptyPoll + 10000)));
  EXPECT_LE(minute.sleeps, 61 + moves);
  EXPECT_LE(minute.sleeps, moves + 1);
  // Each place still has its 32 waits.
  EXPECT_GE(minute.waits, 32 * moves);
}

TEST(Wakes, InTheAwayMessageOnceForEachFrame) {
  Scenario s;
  s.write_lines("MAIN.MNU", {"A,Item,CMD", "1C,Away,X"});
  Engine e(s);
  e.host.ch(' ');
  e.host.key(KeyEvent::scan(scan::f(1)), 5);
  e.host.text("Gone fishing\r");
  MinuteCount minute;
  int frames = 0;
  e.host.on_time = [&](std::int64_t ticks, const Screen& screen) {
    // A frame's pause; the minute starts with the first frame, on row 5.
    const bool frame = ticks == 5 * 30000L;
    const bool on_row_5 = screen.row_text(5).find("Out Of The Office") != std::string::npos;
    if (minute.note(e.host, frame && on_row_5) && frame) ++frames;
  };
  e.host.set_grace_ticks(kMinute + 6 * kTicksPerSecond);
  ASSERT_EQ(e.run().kind, Outcome::script_end);
  ASSERT_GE(minute.sleeps, 0);
  EXPECT_EQ(frames, 12);
  EXPECT_LE(minute.sleeps, frames + 1);
}

}  // namespace
}  // namespace ms::test
