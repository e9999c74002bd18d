// What the user sees of time, in real time on a real terminal: messages stay
// up for their pause, a burst of keys is worked off at once, the idle box and
// the away screen rest where they are, a terminal too small for the screen
// takes no keys but Ctrl-C, and a stop gives the terminal back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "screen_checks.hpp"

namespace ms::test {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kThreeItems =
    "A,First item,echo a\r\n"
    "B,Second item,echo b\r\n"
    "C,Third item,echo c\r\n"
    "1C,Away,AWAY\r\n";

long ms_since(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Reads output until `ms` milliseconds after `t` have passed.
void pump_until(PtyProcess& p, Clock::time_point t, long ms) {
  const long left = ms - ms_since(t);
  if (left > 0) p.pump(static_cast<int>(left));
}

bool item_highlighted(const Emulator& e, char letter) {
  const int row = 14 + (letter - 'A');
  return span(e, row, 3, " "s + letter + " ", kDarkGrey, kWhite).empty();
}

// A message typed into the menu stays up for its second: on screen 0.3 s
// and 0.8 s after the key, gone by 1.5 s.
TEST(Timing, MessagesStayUpForTheirSecond) {
  struct Case {
    const char* keys;
    int col;
    const char* text;
  } cases[] = {{"f", 34, "Invalid Key - Try Again"},        // a letter past the items
               {"\x1b[5~", 34, "Invalid Key - Try Again"},  // PgUp
               {"=B1\r", 46, "Invalid Command .."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
    ASSERT_TRUE(reach_menu(p));
    const Emulator& e = p.screen();
    auto shown = [&] {
      return text_at(e, c.col > 40 ? 25 : 24, c.col, 18) == std::string(c.text).substr(0, 18);
    };
    const Clock::time_point sent = Clock::now();
    p.send(c.keys);
    ASSERT_TRUE(p.wait_until(shown, 300)) << e.row_text(24) << "|" << e.row_text(25);
    pump_until(p, sent, 300);
    EXPECT_TRUE(shown()) << "at 0.3 s";
    pump_until(p, sent, 800);
    EXPECT_TRUE(shown()) << "at 0.8 s";
    EXPECT_TRUE(p.wait_until([&] { return !shown(); }, 1500 - static_cast<int>(ms_since(sent))))
        << "still up at 1.5 s";
    EXPECT_GE(ms_since(sent), 900);
    // Back at the menu: the highlight follows a key at once.
    p.send(keys::kDown);
    EXPECT_TRUE(p.wait_until([&] { return item_highlighted(e, 'B'); }, 300));
  }
}

// Wrong keys typed ahead do not hold up what follows them: each message
// that would be gone before anyone saw it is skipped.
TEST(Timing, KeysTypedAheadAreWorkedOffAtOnce) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  ASSERT_TRUE(reach_menu(p));
  const Emulator& e = p.screen();
  p.send("qqqqqqqqqq"s + std::string(keys::kDown));
  const Clock::time_point sent = Clock::now();
  EXPECT_TRUE(p.wait_until([&] { return item_highlighted(e, 'B'); }, 300))
      << "after " << ms_since(sent) << " ms";

  // A paste of 5000 wrong keys, then Esc at the top menu: the program quits.
  const std::string wrong(500, 'q');
  for (int i = 0; i < 10; ++i) {
    p.send(wrong);
    p.pump(1);
  }
  const Clock::time_point esc = Clock::now();
  p.send(keys::kEsc);
  ASSERT_TRUE(p.wait_exit(2000)) << "still running " << ms_since(esc) << " ms after Esc";
  EXPECT_TRUE(exited_normally(p));
  EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), "\x1a"s);
}

// A key typed shortly after a move is handled in the state the move left:
// the clock is not rewritten (in its own colour) until its second is up.
TEST(Timing, AKeySoonAfterAMoveFindsTheColoursTheMoveLeft) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  ASSERT_TRUE(reach_menu(p));
  const Emulator& e = p.screen();
  p.send(keys::kDown);
  ASSERT_TRUE(p.wait_until([&] { return item_highlighted(e, 'B'); }));
  p.pump(30);
  p.send(keys::kF1);  // the away key: its prompt takes the colour in force
  ASSERT_TRUE(shows(p, [&] { return text_at(e, 6, 1, 2) == "? "; })) << e.row_text(6);
  EXPECT_EQ(colours_at(e, 6, 1, 1, kYellow, kBlack), "");
}

// The idle box stays at least 4 s in one place before it jumps.
TEST(Timing, TheIdleBoxRestsBeforeItJumps) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  const Emulator& e = p.screen();
  ASSERT_TRUE(p.wait_until([&] { return idle_box_at(e, 16, 17); }));
  const Clock::time_point up = Clock::now();
  ASSERT_TRUE(p.wait_until([&] { return !idle_box_at(e, 16, 17); }, 8000));
  EXPECT_GE(ms_since(up), 4000);
  EXPECT_LE(ms_since(up), 7000);
}

// The idle box's rest is slept through in one wait: a key in the middle of
// it ends it at once all the same, and is dropped; an arrow key sent byte by
// byte is one key still.
TEST(Timing, AKeyInTheMiddleOfTheIdleBoxsRestEndsItAtOnce) {
  for (const char* key : {" ", "\x1b[B"}) {
    SCOPED_TRACE(key[0] == ' ' ? "space" : "Down");
    PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
    const Emulator& e = p.screen();
    ASSERT_TRUE(p.wait_until([&] { return idle_box_at(e, 16, 17); }));
    p.pump(2500);
    const Clock::time_point sent = Clock::now();
    for (const char* b = key; *b; ++b) p.send(std::string(1, *b));
    EXPECT_TRUE(p.wait_until([&] { return menu_with_a_highlighted(e); }, 300))
        << "after " << ms_since(sent) << " ms";
    // The key ended the idle screen and did not reach the menu.
    p.pump(100);
    EXPECT_TRUE(item_highlighted(e, 'A'));
    // The menu's clock goes on being rewritten, once a second.
    const std::string clock = text_at(e, 1, 1, 8);
    EXPECT_TRUE(p.wait_until([&] { return text_at(e, 1, 1, 8) != clock; }, 1500)) << clock;
  }
}

// An away frame stays at least 4 s before it moves down.
TEST(Timing, AnAwayFrameRestsBeforeItMoves) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  ASSERT_TRUE(reach_menu(p));
  const Emulator& e = p.screen();
  p.send(keys::kF1);
  ASSERT_TRUE(p.wait_until([&] { return e.contains("? "); }));
  p.send("back at noon\r");
  const std::string header = "********** I Am Currently Out Of The Office **********";
  auto header_row = [&] {
    for (int r = 1; r <= 25; ++r)
      if (e.row_text(r).find(header) != std::string::npos) return r;
    return 0;
  };
  ASSERT_TRUE(p.wait_until([&] { return header_row() > 0; }));
  const int first = header_row();
  const Clock::time_point up = Clock::now();
  ASSERT_TRUE(p.wait_until([&] { return header_row() != first; }, 8000));
  EXPECT_GE(ms_since(up), 4000);
  EXPECT_EQ(header_row(), first + 5);
  p.send(" ");
  EXPECT_TRUE(p.wait_until([&] { return e.contains("Press any Key!"); }));
}

// 80x24: the notice only. Keys are dropped with the bell, the terminal is
// asked once to grow, and Ctrl-C quits as Esc at the top menu does.
TEST(Timing, ATerminalTooSmallTakesNoKeysButCtrlC) {
  PtyProcess::Options o = with_files({{"MAIN.MNU", kThreeItems}});
  o.rows = 24;
  PtyProcess p(MENUSHELL_BINARY, {}, o);
  const Emulator& e = p.screen();
  ASSERT_TRUE(p.wait_until([&] { return e.contains("this one is 80x24."); }));
  // The notice may show before the request to grow has come.
  EXPECT_TRUE(p.wait_until([&] { return p.output().find("\x1b[8;25;80t") != std::string::npos; }));
  p.pump(100);
  const std::string notice = "menushell needs a terminal";
  const std::size_t first = p.output().find(notice);
  EXPECT_EQ(p.output().find(notice, first + 1), std::string::npos) << "the notice is drawn once";
  const int bells = e.bells();
  p.send(" ");  // would end the idle box
  p.send("\r");
  EXPECT_TRUE(p.wait_until([&] { return e.bells() > bells; }, 3000));
  p.pump(100);
  EXPECT_TRUE(e.contains("press Ctrl-C to quit"));
  p.send(keys::kCtrlC);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(exited_normally(p)) << p.status();
  EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), "\x1a"s);
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
}

// Growing the terminal shows the screen as it stands by then, and the keys
// dropped meanwhile never reach it.
TEST(Timing, GrowingTheTerminalShowsTheScreenAsItNowStands) {
  PtyProcess::Options o = with_files({{"MAIN.MNU", kThreeItems}});
  o.rows = 24;
  PtyProcess p(MENUSHELL_BINARY, {}, o);
  const Emulator& e = p.screen();
  ASSERT_TRUE(p.wait_until([&] { return e.contains("this one is 80x24."); }));
  p.send(" ");
  p.pump(100);
  p.resize(25, 80);
  ASSERT_TRUE(shows(p, [&] { return idle_box_at(e, 16, 17); }));
  EXPECT_FALSE(e.contains("80x25"));
  p.send(" ");
  EXPECT_TRUE(shows(p, [&] { return menu_with_a_highlighted(e); }));
}

// A storm of resizes during a message's pause neither cuts the pause short
// nor stretches it, and the screen comes out whole.
TEST(Timing, AResizeStormDuringAPause) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  ASSERT_TRUE(reach_menu(p));
  const Emulator& e = p.screen();
  const Clock::time_point sent = Clock::now();
  p.send("f");
  ASSERT_TRUE(p.wait_until([&] { return e.contains("Invalid Key"); }));
  for (int i = 0; i < 300; ++i) {
    p.resize(i % 2 ? 30 : 25, i % 2 ? 100 : 80);
    if (i % 10 == 0) p.pump(1);
  }
  p.resize(25, 80);
  pump_until(p, sent, 800);
  EXPECT_TRUE(e.contains("Invalid Key")) << "at 0.8 s";
  EXPECT_TRUE(p.wait_until([&] { return !e.contains("Invalid Key"); },
                           1500 - static_cast<int>(ms_since(sent))));
  ASSERT_TRUE(shows(p, [&] { return menu_with_a_highlighted(e); }));
  EXPECT_EQ(span(e, 15, 11, "Second item", kWhite, kBlack), "");
}

// Time spent stopped is not program time: a message stopped in its pause
// is still up after the continue, and the screen is drawn again.
TEST(Timing, TimeStoppedDoesNotCountForAPause) {
  PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
  ASSERT_TRUE(reach_menu(p));
  const Emulator& e = p.screen();
  p.send("f");
  ASSERT_TRUE(p.wait_until([&] { return e.contains("Invalid Key"); }));
  p.kill(SIGSTOP);
  p.pump(1500);
  const std::size_t before = p.output().size();
  const Clock::time_point continued = Clock::now();
  p.kill(SIGCONT);
  ASSERT_TRUE(
      p.wait_until([&] { return p.output().find("\x1b[2J", before) != std::string::npos; }));
  pump_until(p, continued, 300);
  EXPECT_TRUE(e.contains("Invalid Key")) << "0.3 s after the continue";
  EXPECT_TRUE(p.wait_until([&] { return !e.contains("Invalid Key"); }, 2000));
}

// The terminal closing while a message is up or the notice shows ends the
// program at once; it never spins on a terminal that is gone.
TEST(Timing, TheTerminalClosingDuringAPauseOrTheNoticeEndsTheProgram) {
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    PtyProcess::Options o = with_files({{"MAIN.MNU", kThreeItems}});
    o.rows = rows;
    PtyProcess p(MENUSHELL_BINARY, {}, o);
    const Emulator& e = p.screen();
    if (rows == 25) {
      ASSERT_TRUE(reach_menu(p));
      p.send("f");
      ASSERT_TRUE(p.wait_until([&] { return e.contains("Invalid Key"); }));
    } else {
      ASSERT_TRUE(p.wait_until([&] { return e.contains("this one is 80x24."); }));
    }
    const Clock::time_point closed = Clock::now();
    p.hang_up();
    ASSERT_TRUE(p.wait_exit(2000));
    EXPECT_LT(ms_since(closed), 1000);
    EXPECT_FALSE(exited_normally(p));
  }
}

// A stop gives the terminal back; the continue takes it again and redraws
// the whole screen, at the menu and during a message's pause.
TEST(Timing, StopAndContinueGiveTheTerminalBackAndRedraw) {
  for (bool in_pause : {false, true}) {
    SCOPED_TRACE(in_pause ? "during a pause" : "at the menu");
    PtyProcess p(MENUSHELL_BINARY, {}, with_files({{"MAIN.MNU", kThreeItems}}));
    ASSERT_TRUE(reach_menu(p));
    const Emulator& e = p.screen();
    if (in_pause) {
      p.send("f");
      ASSERT_TRUE(p.wait_until([&] { return e.contains("Invalid Key"); }));
    }
    // Run as it is here, without a job-control shell, the stop itself is
    // discarded; the terminal is given back and taken again all the same.
    const std::size_t before = p.output().size();
    p.kill(SIGTSTP);
    ASSERT_TRUE(shows(p, [&] {
      const std::size_t shown = p.output().find("\x1b[?25h", before);
      return shown != std::string::npos && p.output().find("\x1b[2J", shown) != std::string::npos &&
             span(e, 14, 11, "First item", kBlack, kWhite).empty();
    }));
    EXPECT_FALSE(same_modes(p.modes_now(), p.modes_at_start()));
    EXPECT_FALSE(e.cursor_visible());
    p.send(keys::kDown);
    EXPECT_TRUE(p.wait_until([&] { return item_highlighted(e, 'B'); }, 1500));
  }
}

}  // namespace
}  // namespace ms::test
