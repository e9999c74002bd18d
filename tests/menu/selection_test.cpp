// The selection loop on a painted menu: highlight moves, item letters, the
// keys that leave it, the invalid-key message and the counted idle time.

#include "menu/selection.hpp"

#include "engine.hpp"

namespace ms::test {
namespace {

// KeyEvent::scan() makes an extended key and KeyEvent::ch() a plain character. The two are told
// apart by the extended flag, so equal code values can still stand for different keys.
constexpr KeyEvent kDown = KeyEvent::scan(scan::kDown);
constexpr KeyEvent kUp = KeyEvent::scan(scan::kUp);
constexpr KeyEvent kLeft = KeyEvent::scan(scan::kLeft);
constexpr KeyEvent kRight = KeyEvent::scan(scan::kRight);
constexpr KeyEvent kHome = KeyEvent::scan(scan::kHome);
constexpr KeyEvent kEnd = KeyEvent::scan(scan::kEnd);
constexpr KeyEvent kPgUp = KeyEvent::scan(scan::kPgUp);
constexpr KeyEvent kEnter = KeyEvent::ch(key::kEnter);
constexpr KeyEvent kEsc = KeyEvent::ch(key::kEsc);
constexpr KeyEvent kBackspace = KeyEvent::ch(key::kBackspace);
constexpr KeyEvent kCtrlC = KeyEvent::ch(key::kCtrlC);
KeyEvent key(char c) {
  return KeyEvent::ch(static_cast<std::uint8_t>(c));
}

// menu() has to come before run(), echo() and screen(), which dereference the engine it makes.
// menu() leaves grace alone, so a test that lowers it keeps the lower value for its later menus.
class SelectionTest : public ::testing::Test {
 protected:
  // A fresh program with `bytes` as its painted MAIN.MNU.
  void menu(const std::string& bytes) {
    // The old engine goes before the scenario it was built on is replaced, so it never outlives
    // its files.
    engine_.reset();
    scenario_ = std::make_unique<Scenario>();
    scenario_->write_file("MAIN.MNU", bytes);
    engine_ = std::make_unique<Engine>(*scenario_);
    engine_->show();
  }
  // Runs the loop on the keys; nullopt when it was still waiting when the
  // keys ran out.
  std::optional<Next> run(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& k : keys) e().host.key(k);
    // The default grace of 300000 ticks is ten seconds, well short of the idle limits: the shorter
    // one takes 32000 polls of 1 ms. With a grace beyond them the loop would return by itself
    // instead of giving nullopt.
    e().host.set_grace_ticks(grace);
    std::optional<Next> next;
    const RunEnd end = run_to_end([&] { next = selection_loop(e().shell); });
    // Both a normal return and a script that ran out are expected here. Another ending fails the
    // test at this point, as its nullopt would otherwise look like a loop that was still waiting.
    if (end.kind != RunEnd::Kind::returned && end.kind != RunEnd::Kind::script_end)
      ADD_FAILURE() << "the selection loop ended the program as " << kind_name(outcome(end).kind);
    return next;
  }
  Engine& e() { return *engine_; }
  // Row 25, column 70 repeats the letter of the highlighted item, or is blank when there is none
  // or Backspace took it back.
  char echo() { return e().text_at(25, 70, 1)[0]; }
  const Screen& screen() { return e().screen(); }

  // Program time the loop may go on waiting after the last key.
  std::int64_t grace = 300000;

 private:
  // Declared before the engine so that it is destroyed after it, in the same order as in menu().
  std::unique_ptr<Scenario> scenario_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(SelectionTest, CursorKeysFollowTheColumns) {
  struct Case {
    int count;
    std::vector<KeyEvent> keys;
    char expected;
  };
  // Items fill two columns of ten, A to J and K to T, so Right adds 10 and Left subtracts 10. With
  // 15 items, E (5) goes to O (15), but G (7) would reach 17, so it goes to the top of the second
  // column, K. With 10 items there is no second column and Right on J goes to A.
  const std::vector<Case> cases = {
      {1, {kDown}, 'A'},
      {1, {kUp}, 'A'},
      {1, {kLeft}, 'A'},
      {1, {kRight}, 'A'},
      {1, {kHome}, 'A'},
      {1, {kEnd}, 'A'},
      {3, {kUp}, 'A'},  // no wrap upwards
      {3, {kDown, kDown, kDown}, 'A'},
      {3, {key(' '), key(' ')}, 'C'},  // space acts as Down
      {10, {key('j'), kDown}, 'A'},
      {10, {key('j'), kRight}, 'A'},
      {10, {key('j'), kUp}, 'I'},
      {11, {key('j'), kDown}, 'K'},
      {11, {key('k'), kDown}, 'A'},
      {11, {key('k'), kUp}, 'J'},
      {11, {key('k'), kLeft}, 'A'},
      {15, {key('g'), kRight}, 'K'},
      {15, {key('e'), kRight}, 'O'},
      {15, {key('o'), kLeft}, 'E'},
      {20, {key('t'), kDown}, 'A'},
      {20, {key('t'), kLeft}, 'J'},
      {20, {kEnd}, 'T'},
      {20, {kEnd, kHome}, 'A'},
      {20, {key('C'), key('q')}, 'Q'},
  };
  for (const Case& c : cases) {
    menu(items_menu(c.count));
    std::string trace;
    // Extended keys are written as their code in angle brackets, which keeps them distinct from
    // typed characters in a failure message.
    for (const KeyEvent& k : c.keys) {
      if (k.extended) {
        trace += '<';
        trace += std::to_string(k.code);
        trace += '>';
      } else {
        trace += char(k.code);
      }
    }
    SCOPED_TRACE(std::to_string(c.count) + " items, keys " + trace);
    std::vector<KeyEvent> keys = c.keys;
    // Enter makes the loop return, so that selected_index can be checked as the caller would
    // receive it.
    keys.push_back(kEnter);
    const std::optional<Next> next = run(keys);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, Next::launch_selected);
    // selected_index counts from 1, and 'A' is 65: 'K' (75) gives item 11.
    EXPECT_EQ(e().shell.selected_index, c.expected - 64);
    EXPECT_EQ(highlighted_letter(screen()), c.expected);
    EXPECT_EQ(echo(), c.expected);
    // A cursor key that cannot move, such as Up on A, is still a valid key and must not ring.
    EXPECT_EQ(e().host.bells(), 0);
  }
}

TEST_F(SelectionTest, DownFromBeyondTheItemCountStepsOnDownTheTable) {
  // Items A, B and D: a typed path can leave the highlight on D, past the
  // item count of 3. Only the step past T starts again at A.
  for (auto [from, to] : {std::pair{4, 5}, {5, 6}, {20, 1}}) {
    menu("A,One,echo 1\r\nB,Two,echo 2\r\nD,Four,echo 4\r\n");
    ASSERT_EQ(e().shell.item_count, 3);
    e().shell.selected_index = from;
    e().host.key(kDown);
    e().host.set_grace_ticks(grace);
    // resume_selection() starts from the index set above. Down does not leave the loop, so the end
    // of the script comes out as an exception, which run() would have absorbed.
    EXPECT_THROW(resume_selection(e().shell), ScriptEnd);
    EXPECT_EQ(e().shell.selected_index, to) << "from " << from;
  }
}

TEST_F(SelectionTest, HighlightedAndRedrawnLines) {
  menu(items_menu(20));
  // End moves the highlight from A to T, which leaves one highlighted and one restored line to
  // compare.
  ASSERT_FALSE(run({kEnd}));
  // T highlighted at row 23, column 43.
  EXPECT_EQ(e().text_at(23, 43, 14), " T  ==> Item T");
  // The line starts at column 43, so the letter is at 44, the arrow at 47 and the label at 51. The
  // first column has the same layout 40 columns to the left: 4, 7 and 11.
  const Cell& letter = screen().cell(23, 44);
  EXPECT_EQ(letter.fg, 8);
  EXPECT_EQ(letter.bg, 7);  // 15 shows as light grey
  const Cell& arrow = screen().cell(23, 47);
  EXPECT_EQ(arrow.fg, 12);
  EXPECT_TRUE(arrow.blink);
  EXPECT_EQ(arrow.bg, 0);
  const Cell& label = screen().cell(23, 51);
  EXPECT_EQ(label.fg, 0);
  EXPECT_EQ(label.bg, 7);
  // A went back to a normal line.
  EXPECT_EQ(e().text_at(14, 3, 14), " A  ==> Item A");
  EXPECT_EQ(screen().cell(14, 4).fg, 15);
  EXPECT_EQ(screen().cell(14, 4).bg, 0);
  EXPECT_EQ(screen().cell(14, 7).fg, 2);
  EXPECT_FALSE(screen().cell(14, 7).blink);
  EXPECT_EQ(screen().cell(14, 11).fg, 15);
  const Cell& echo_cell = screen().cell(25, 70);
  EXPECT_EQ(echo_cell.code, 'T');
  EXPECT_EQ(echo_cell.fg, 14);
}

TEST_F(SelectionTest, ItemLettersInEitherCase) {
  menu(items_menu(5));
  ASSERT_FALSE(run({key('c')}));
  EXPECT_EQ(highlighted_letter(screen()), 'C');
  EXPECT_EQ(echo(), 'C');
  EXPECT_EQ(e().host.bells(), 0);
  menu(items_menu(5));
  grace = 200000;
  // With five items F is just out of reach in either case, while '@' and '[' are the neighbours of
  // 'A' and 'Z' in ASCII and catch a range check that is off by one.
  ASSERT_FALSE(run({key('f'), key('F'), key('@'), key('[')}));
  EXPECT_EQ(e().host.bells(), 4);
  EXPECT_EQ(highlighted_letter(screen()), 'A');
}

TEST_F(SelectionTest, KeysThatLeaveTheLoop) {
  struct Case {
    KeyEvent key;
    Next::Kind kind;
  };
  const std::vector<Case> cases = {
      {key('X'), Next::show_idle_then_menu},
      {key('x'), Next::show_idle_then_menu},
      {kEsc, Next::menu_back},
      {kCtrlC, Next::quit_to_dos},
      {key('='), Next::path_command},
      {key('?'), Next::show_help},
      {kEnter, Next::launch_selected},
  };
  for (bool typed : {false, true}) {
    for (const Case& c : cases) {
      std::vector<KeyEvent> keys;
      // A letter puts the loop into its typed state, so each leaving key is tried there as well as
      // while browsing.
      if (typed) keys.push_back(key('b'));
      keys.push_back(c.key);
      menu(items_menu(3));
      const std::optional<Next> next = run(keys);
      ASSERT_TRUE(next) << int(c.key.code) << (typed ? " typed" : "");
      EXPECT_EQ(next->kind, c.kind) << int(c.key.code) << (typed ? " typed" : "");
      EXPECT_EQ(e().host.bells(), 0);
    }
  }
}

TEST_F(SelectionTest, EnterOnASubmenuItemOpensIt) {
  menu("A,Job,RUN\r\nB,Sales,sales.mnu more\r\n");
  const std::optional<Next> next = run({kDown, kEnter});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->kind, Next::open_submenu);
  // The name is in upper case and ends before the extension; the text after the file name is
  // dropped.
  EXPECT_EQ(next->name, "SALES");
}

TEST_F(SelectionTest, BackspaceTakesTheTypedLetterBack) {
  menu(items_menu(3));
  ASSERT_FALSE(run({key('b'), kBackspace}));
  EXPECT_EQ(e().host.bells(), 0);
  EXPECT_EQ(echo(), ' ');
  // Backspace clears the echo and returns to browsing, but the highlight stays on the item that
  // was typed.
  EXPECT_EQ(highlighted_letter(screen()), 'B');
  menu(items_menu(3));
  ASSERT_FALSE(run({key('b'), kBackspace, kBackspace}));
  EXPECT_EQ(e().host.bells(), 1);  // the second one is invalid
  menu(items_menu(3));
  ASSERT_FALSE(run({kBackspace}));
  EXPECT_EQ(e().host.bells(), 1);  // invalid in the browsing state
}

TEST_F(SelectionTest, InvalidKeyInTheTypedStateKeepsTheEcho) {
  menu(items_menu(3));
  grace = 40000;
  ASSERT_FALSE(run({key('b'), key('Q'), kBackspace}));
  EXPECT_EQ(e().host.bells(), 2);  // Q, then Backspace in the browsing state
  // Had Backspace still been handled in the typed state, it would have blanked the echo.
  EXPECT_EQ(echo(), 'B');
  EXPECT_EQ(highlighted_letter(screen()), 'B');
}

TEST_F(SelectionTest, OtherExtendedKeysAreInvalid) {
  menu(items_menu(3) + "1B,One,X\r\n3B,Three,Y\r\n");
  ASSERT_EQ(e().shell.fkey_count, 2);
  // PgUp and F3 ring once each, and Down moves silently to B.
  ASSERT_FALSE(run({kDown, kPgUp, KeyEvent::scan(scan::kF3)}));  // F3 is not trapped
  EXPECT_EQ(e().host.bells(), 2);
  EXPECT_EQ(highlighted_letter(screen()), 'B');
}

TEST_F(SelectionTest, AnExtendedKeyIsNeverTheCharacterOfItsScanCode) {
  // Alt-] has the scan code of Esc, Ctrl-2 that of Ctrl-C; the others share
  // theirs with Enter, Backspace, X, "=", "?", space and a valid letter.
  for (std::uint8_t code :
       {scan::kAltRightBracket, scan::kCtrl2, key::kEnter, key::kBackspace, std::uint8_t{'X'},
        std::uint8_t{'='}, std::uint8_t{'?'}, key::kSpace, std::uint8_t{'b'}}) {
    SCOPED_TRACE(int{code});
    menu(items_menu(3));
    grace = 40000;
    // Typing C first gives a highlight and an echo that a misread code would disturb: Esc would
    // leave the loop, Backspace would blank the echo and 'b' would move the highlight to B.
    ASSERT_FALSE(run({key('c'), KeyEvent::scan(code)}));
    EXPECT_EQ(e().host.bells(), 1);
    EXPECT_EQ(highlighted_letter(screen()), 'C');
    EXPECT_EQ(echo(), 'C');
  }
}

TEST_F(SelectionTest, InvalidKeyMessageAndPause) {
  // The message holds for the pause's second; a key typed meanwhile ends
  // the pause at once and is then handled.
  struct Case {
    long key_after_polls;
    std::int64_t pause_ticks;
  } cases[] = {{1500, 30000}, {100, 100 * kTicksPerEmptyPoll}};
  // A second is 1000 polls of 1 ms. A key due after 1500 polls therefore lets the pause run its
  // full 30000 ticks, while one due after 100 cuts it short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_after_polls);
    menu(items_menu(3));
    std::string shown;
    Cell colours;
    std::int64_t pause_started = -1, pause_ended = -1;
    // menu() has just made a new engine, so the hook is installed again for each case. The -1
    // values mean "not seen yet" and make it record just the first sight of the message and the
    // first moment without it.
    e().host.on_time = [&](std::int64_t ticks, const Screen& screen) {
      const bool message = screen.row_text(24).find("Invalid") != std::string::npos;
      if (message && pause_started < 0) {
        // row_text() is indexed from 0 and cell() from 1: offset 29 is column 30, and column 35
        // lies within the message.
        shown = screen.row_text(24).substr(29, 32);
        colours = screen.cell(24, 35);
        pause_started = e().host.now_ticks();
        // The hook receives the length the pause asks for, which is 30000 even when a key ends it
        // early. The real length comes from the difference of the two now_ticks() readings.
        EXPECT_EQ(ticks, 30000);
      } else if (!message && pause_started >= 0 && pause_ended < 0) {
        pause_ended = e().host.now_ticks();
      }
    };
    e().host.key(key('Q')).key(key('c'), c.key_after_polls);
    grace = 60000;
    // The keys are already queued, with a delay that run() has no way to pass on.
    ASSERT_FALSE(run({}));
    EXPECT_EQ(shown, "    Invalid Key - Try Again     ");
    EXPECT_EQ(colours.fg, 7);
    EXPECT_EQ(colours.bg, 1);
    EXPECT_EQ(e().host.bells(), 1);
    EXPECT_EQ(pause_ended - pause_started, c.pause_ticks);
    EXPECT_EQ(screen().row_text(24).substr(29, 32), std::string(32, ' '));
    EXPECT_EQ(screen().cell(24, 35).bg, 0);
    EXPECT_EQ(highlighted_letter(screen()), 'C');
  }
}

TEST_F(SelectionTest, MenuWithoutItems) {
  menu("1B,Key,K\r\nD2=Nothing here\r\n");
  ASSERT_EQ(e().shell.item_count, 0);
  // A leftover index from elsewhere: it must neither produce a highlight nor survive the loop.
  e().shell.selected_index = 7;
  grace = 40000;
  ASSERT_FALSE(run({kDown, key(' '), kEnd}));
  EXPECT_EQ(e().host.bells(), 0);
  EXPECT_EQ(highlighted_letter(screen()), '\0');
  EXPECT_EQ(echo(), ' ');
  const std::string no_items = "1B,Key,K\r\n";
  menu(no_items);
  ASSERT_FALSE(run({key('a')}));
  EXPECT_EQ(e().host.bells(), 1);
  menu(no_items);
  ASSERT_FALSE(run({kPgUp}));
  EXPECT_EQ(e().host.bells(), 1);
  menu(no_items);
  e().shell.selected_index = 7;
  const std::optional<Next> next = run({kEnter});
  ASSERT_TRUE(next);
  // Enter leaves the loop even without items, so the caller must expect launch_selected with index
  // 0, meaning no item.
  EXPECT_EQ(next->kind, Next::launch_selected);
  EXPECT_EQ(e().shell.selected_index, 0);
}

TEST_F(SelectionTest, ItemCountLimitsTheReach) {
  menu("A,One,1\r\nB,Two,2\r\nD,Four,4\r\n");
  ASSERT_EQ(e().shell.item_count, 3);
  // D is item 4 and exceeds the count of 3, so its letter rings although the menu defines it. End
  // then goes to item 3.
  const std::optional<Next> next = run({key('d'), kEnd, kEnter});
  ASSERT_TRUE(next);
  EXPECT_EQ(e().host.bells(), 1);
  EXPECT_EQ(e().shell.selected_index, 3);  // C, with its empty label
}

TEST_F(SelectionTest, ResumeDrawsTheHighlightWhereTheCallerSetIt) {
  menu(items_menu(12));
  e().shell.selected_index = 12;
  e().host.key(kEnter);
  // Called directly, because the index set by the test is the starting point here.
  const Next next = resume_selection(e().shell);
  EXPECT_EQ(next.kind, Next::launch_selected);
  EXPECT_EQ(e().shell.selected_index, 12);
  EXPECT_EQ(highlighted_letter(screen()), 'L');
}

// Counts the empty polls of a run of the loop and the polls after which the
// clock was read (only the clock refresh reads it here).
struct PollLog {
  std::vector<long> refreshes;
};

class IdleCounterTest : public SelectionTest {
 protected:
  // Call this after menu(), which replaces the engine and its hooks. The grace far exceeds the
  // longest idle wait, 64000 polls, so the loop's own limit ends it and not the script.
  void watch() {
    e().host.set_grace_ticks(1000000000);
    e().host.on_clock = [this] { log.refreshes.push_back(polls()); };
  }
  Next run_watched(const std::vector<KeyEvent>& keys) {
    watch();
    for (const KeyEvent& k : keys) e().host.key(k);
    return selection_loop(e().shell);
  }
  long polls() { return static_cast<long>(e().con.empty_polls()); }
  PollLog log;
};

TEST_F(IdleCounterTest, BrowsingTimesOutAfterTwice32000Polls) {
  menu(items_menu(3));
  const Next next = run_watched({});
  EXPECT_EQ(next.kind, Next::show_idle_then_menu);
  // While browsing, each step of the idle count takes two empty polls, so 32000 steps make 64000
  // polls.
  EXPECT_EQ(polls(), 64000);
  std::vector<long> expected;
  for (long k = 1000; k <= 64000; k += 1000) {
    // The clock is refreshed after both polls of a step, hence the pairs 999 and 1000, 1999 and
    // 2000, and so on.
    expected.push_back(k - 1);
    expected.push_back(k);
  }
  EXPECT_EQ(log.refreshes, expected);
  EXPECT_EQ(e().text_at(1, 1, 8), "09:08:07");  // 64000 polls of 1 ms
  EXPECT_EQ(screen().cell(1, 1).fg, 12);
}

TEST_F(IdleCounterTest, TypedTimesOutAfter32000Polls) {
  menu(items_menu(3));
  const Next next = run_watched({key('b')});
  EXPECT_EQ(next.kind, Next::show_idle_then_menu);
  // In the typed state a step takes a single poll, so the same limit is reached in half the polls
  // and the refreshes come singly.
  EXPECT_EQ(polls(), 32000);
  std::vector<long> expected;
  for (long k = 1000; k <= 32000; k += 1000) expected.push_back(k);
  EXPECT_EQ(log.refreshes, expected);
}

TEST_F(IdleCounterTest, BackspaceKeepsTheCount) {
  menu(items_menu(3));
  watch();
  e().host.key(key('b')).key(kBackspace, 31999);
  const Next next = selection_loop(e().shell);
  EXPECT_EQ(next.kind, Next::show_idle_then_menu);
  // The typed state has counted 31999 when Backspace arrives. One browsing step of two polls
  // brings the count to 32000, so the total is 31999 + 2, with a refresh after each of the last
  // two polls.
  EXPECT_EQ(polls(), 32001);
  ASSERT_EQ(log.refreshes.size(), 33u);
  EXPECT_EQ(log.refreshes[30], 31000);
  EXPECT_EQ(log.refreshes[31], 32000);
  EXPECT_EQ(log.refreshes[32], 32001);
}

TEST_F(IdleCounterTest, InvalidKeyKeepsTheCount) {
  menu(items_menu(3));
  watch();
  e().host.key(key('Q'), 1000);
  EXPECT_EQ(selection_loop(e().shell).kind, Next::show_idle_then_menu);
  // The 1000 polls before Q still count and 63000 follow; a restarted count would end at 65000.
  // The message pause adds no empty polls.
  EXPECT_EQ(polls(), 64000);
}

TEST_F(IdleCounterTest, LetterRestartsTheCount) {
  menu(items_menu(3));
  watch();
  e().host.key(key('c'), 500);
  EXPECT_EQ(selection_loop(e().shell).kind, Next::show_idle_then_menu);
  // 500 polls of browsing, then a full typed wait of 32000. Had the 250 steps already counted been
  // kept, the loop would have ended at 32250.
  EXPECT_EQ(polls(), 32500);
}

TEST_F(IdleCounterTest, CursorKeyRestartsTheCount) {
  menu(items_menu(3));
  watch();
  // Each wait is below the limit of 64000 polls but together they exceed it, so Enter is reached
  // only if Down restarted the count.
  e().host.key(kDown, 63000).key(kEnter, 63000);
  const Next next = selection_loop(e().shell);
  EXPECT_EQ(next.kind, Next::launch_selected);
  EXPECT_EQ(e().shell.selected_index, 2);
}

}  // namespace
}  // namespace ms::test
