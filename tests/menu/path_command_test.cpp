// The path command on the whole program: "=" and item letters jump from
// MAIN through submenus to an item, which is only highlighted; bad paths
// leave the user where "=" was typed.

#include "engine.hpp"

namespace ms::test {
namespace {

// Program time the program may go on after the script has run out: longer
// than any pause, so a script never ends inside one.
constexpr std::int64_t kGrace = 200000;

KeyEvent fk(int k) {
  return KeyEvent::scan(scan::f(k));
}

constexpr std::uint8_t kBackspace = key::kBackspace;

// MAIN -> UTIL -> DEEP, plus items whose commands break a walk.
void write_tree(Scenario& s) {
  s.write_lines("MAIN.MNU", {"A,Word,WP", "B,Utilities,util.mnu", "C,Calc,CALC", "D,Nameless,XMNU",
                             "E,Mnu first,MNU.X", "1B,Directory,DIR /P"});
  s.write_lines("UTIL.MNU", {"A,Disk Check,CHKDSK", "B,Format,FORMAT", "C,Deeper,DEEP.MNU"});
  s.write_lines("DEEP.MNU", {"A,Bottom,BOTTOM"});
}

// The label of item A as painted: tells which menu the screen shows.
std::string first_label(const Engine& e) {
  return e.text_at(14, 11, 10);
}

class PathTest : public ::testing::Test {
 protected:
  PathTest() {
    write_tree(s);
    fresh();
  }
  // A new program on the files as they now stand.
  void fresh() {
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    notice.reset();
    // Row 25 during the first pause of the invalid-command notice, as the
    // user sees it.
    e->host.on_time = [this](std::int64_t ticks, const Screen& screen) {
      if (ticks == 30000 && !notice) notice = screen.row_text(25);
    };
  }
  // Ends the idle screen and opens UTIL with its item B highlighted.
  void into_util() { e->host.ch(' ').ch('B').ch('\r').scan(scan::kDown); }
  Outcome run(const std::string& keys) {
    e->host.text(keys);
    return e->run();
  }

  Scenario s;
  std::unique_ptr<Engine> e;
  std::optional<std::string> notice;
};

TEST_F(PathTest, ReachesTheItemFromMain) {
  struct Case {
    std::string keys;
    std::string menu;  // label of item A on the screen afterwards
    char highlight;
    std::vector<Text> stack;
  };
  const std::vector<Case> cases = {
      {"=C\r", "Word      ", 'C', {"MAIN"}},
      {"=B.C\r", "Disk Check", 'C', {"MAIN", "UTIL"}},
      {"=BC\r", "Disk Check", 'C', {"MAIN", "UTIL"}},
      {"=b.c\r", "Disk Check", 'C', {"MAIN", "UTIL"}},
      {"=.B..C.\r", "Disk Check", 'C', {"MAIN", "UTIL"}},
      {"=B.C.A\r", "Bottom    ", 'A', {"MAIN", "UTIL", "DEEP"}},
      // The final item is highlighted, never opened.
      {"=B\r", "Word      ", 'B', {"MAIN"}},
      // No letters: the open menu stays, with item A.
      {"=\r", "Disk Check", 'A', {"MAIN", "UTIL"}},
      {"=..\r", "Disk Check", 'A', {"MAIN", "UTIL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh();
    into_util();
    EXPECT_EQ(run(c.keys).kind, Outcome::script_end);
    EXPECT_EQ(first_label(*e), c.menu);
    EXPECT_EQ(highlighted_letter(e->screen()), c.highlight);
    EXPECT_EQ(e->text_at(25, 70, 10), std::string(1, c.highlight) + std::string(9, ' '));
    EXPECT_EQ(e->text_at(25, 46, 18), std::string(18, ' '));  // no notice left
    const Shell& sh = e->shell;
    ASSERT_EQ(sh.menu_level, static_cast<int>(c.stack.size()));
    for (std::size_t l = 0; l < c.stack.size(); ++l) EXPECT_EQ(sh.menu_stack[l + 1], c.stack[l]);
    EXPECT_EQ(sh.menu_name, c.stack.back());
    EXPECT_EQ(e->text_at(25, 8, 9), c.stack.size() > 1 ? "to Back U" : "to DOS Co");
  }
}

TEST_F(PathTest, BadPathLeavesTheUserWhereEqualsWasTyped) {
  const std::vector<std::string> paths = {
      // Refused by the check: nothing is loaded.
      "B1", "BU", "B ", "B\x1b", "x", "\x03", std::string(1, '\0'),
      // Refused during the walk, after other menus were loaded.
      "A.B",     // MAIN's A names no submenu
      "B.E",     // UTIL has no item E
      "E.A",     // "MNU" at the very start leaves no name
      "B.C.A.A"  // DEEP's A names no submenu
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    fresh();
    into_util();
    e->host.ch('=').text(path).ch('\r');
    EXPECT_EQ(e->run().kind, Outcome::script_end);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->substr(45, 18), "Invalid Command ..");
    EXPECT_EQ(notice->substr(69, 1), "=");
    // Afterwards: the notice and the entry are gone, UTIL is shown and
    // loaded with its item B highlighted, and the stack leads to it.
    EXPECT_EQ(e->text_at(25, 46, 18), std::string(18, ' '));
    EXPECT_EQ(e->text_at(25, 70, 10), "B" + std::string(9, ' '));
    EXPECT_EQ(first_label(*e), "Disk Check");
    EXPECT_EQ(highlighted_letter(e->screen()), 'B');
    const Shell& sh = e->shell;
    EXPECT_EQ(sh.items[1].label, "Disk Check");
    EXPECT_EQ(sh.menu_level, 2);
    EXPECT_EQ(sh.menu_name, "UTIL");
    EXPECT_EQ(sh.menu_stack[2], "UTIL");
    EXPECT_EQ(sh.selected_index, 2);
  }
}

TEST_F(PathTest, AfterAFailedWalkEscGoesBackFromTheRestoredMenu) {
  into_util();
  // A failed walk, then Esc: back to MAIN, whose items are shown.
  e->host.text("=B.E\r").ch(27, 2000);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(first_label(*e), "Word      ");
  EXPECT_EQ(e->shell.menu_level, 1);
}

TEST_F(PathTest, NoLettersInAMenuWithoutItemsIsInvalid) {
  s.write_lines("EMPTY.MNU", {"D1=Nothing here"});
  s.write_lines("MAIN.MNU", {"A,Empty,EMPTY.MNU"});
  fresh();
  e->host.ch(' ').ch('\r');
  EXPECT_EQ(run("=\r").kind, Outcome::script_end);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->substr(45, 18), "Invalid Command ..");
  EXPECT_EQ(e->shell.menu_name, "EMPTY");
  EXPECT_EQ(e->text_at(25, 70, 10), std::string(10, ' '));
}

TEST_F(PathTest, NineLettersReachTheNinthLevel) {
  s.write_lines("MAIN.MNU", {"A,Level 2,M2.MNU"});
  for (int level = 2; level <= 9; ++level) {
    const std::string next = level < 9 ? "M" + std::to_string(level + 1) + ".MNU" : "END";
    s.write_lines("M" + std::to_string(level) + ".MNU",
                  {"A,Level " + std::to_string(level + 1) + "," + next});
  }
  fresh();
  e->host.ch(' ');
  EXPECT_EQ(run("=AAAAAAAAA\r").kind, Outcome::script_end);
  EXPECT_EQ(e->shell.menu_level, 9);
  EXPECT_EQ(e->shell.menu_name, "M9");
  EXPECT_EQ(e->shell.menu_stack[9], "M9");
  EXPECT_EQ(e->shell.menu_stack[5], "M5");
  EXPECT_EQ(first_label(*e), "Level 10  ");
}

TEST_F(PathTest, EmptyNameBeforeMnuEndsWithTheErrorReport) {
  // "XMNU": the name is what stands before the character ahead of "MNU",
  // here nothing, and ".MNU" is no valid file name.
  e->host.ch(' ');
  const Outcome out = run("=D.A\r");
  EXPECT_EQ(out.kind, Outcome::failed);
  EXPECT_EQ(out.error, Error::bad_file_number);
  // The walk had put up its notice: blinking light grey on blue.
  EXPECT_EQ(e->text_at(25, 46, 15), "Please Wait ...");
  const Cell& c = e->screen().cell(25, 46);
  EXPECT_TRUE(c.blink);
  EXPECT_EQ(c.fg, 7);
  EXPECT_EQ(c.bg, 1);
  EXPECT_EQ(e->text_at(25, 70, 5), "=D.A ");
}

TEST_F(PathTest, EntryEditing) {
  struct Case {
    std::string keys;   // after "="; the script ends with the entry waiting
    std::string field;  // row 25, columns 70 to 79
  };
  const std::string bs(1, static_cast<char>(kBackspace));
  const std::vector<Case> cases = {
      {"AB" + bs, "=A        "},
      {"ABCDEFGHI", "=ABCDEFGHI"},
      {"ABCDEFGHIJ", "=ABCDEFGHI"},  // a tenth character is neither kept nor shown
      {"ABCDEFGHIJ" + bs, "=ABCDEFGH "},
      {"ABCDEFGHIJ" + bs + "K", "=ABCDEFGHK"},
      // Characters that would move the cursor off the field or clear the
      // screen are kept but shown as a blank.
      {"A\x0c", "=A        "},
      {"A\n\tB", "=A  B     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    fresh();
    e->host.ch(' ');
    EXPECT_EQ(run("=" + c.keys).kind, Outcome::script_end);
    EXPECT_EQ(e->text_at(25, 70, 10), c.field);
    EXPECT_EQ(first_label(*e), "Word      ");  // the menu is still on the screen
    EXPECT_EQ(e->text_at(25, 2, 6), "(Esc) ");
    const Cell& echo = e->screen().cell(25, 71);
    EXPECT_EQ(echo.fg, 14);
    EXPECT_EQ(echo.bg, 0);
  }
}

TEST_F(PathTest, AnExtendedKeyIsTakenAsTheCodeZero) {
  // Scan codes equal to Backspace and Enter neither erase nor end the entry.
  std::string typed = "=A";
  typed.append(3, '\0');
  into_util();
  e->host.ch('=').ch('A').scan(kBackspace).scan(key::kEnter).scan(scan::kUp);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(e->text_at(25, 70, 10), typed + "     ");
  // The zeros make the path invalid.
  fresh();
  into_util();
  e->host.ch('=').ch('A').scan(kBackspace).scan(key::kEnter).scan(scan::kUp).ch('\r');
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->substr(45, 18), "Invalid Command ..");
  EXPECT_EQ(notice->substr(69, 5), typed);
  EXPECT_EQ(e->shell.menu_name, "UTIL");
}

TEST_F(PathTest, BackspaceRightAfterEqualsCancels) {
  // In UTIL on item B: "=", Backspace, then Down proves the loop goes on
  // browsing from B.
  into_util();
  e->host.ch('=').ch(static_cast<char>(kBackspace)).scan(scan::kDown);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(highlighted_letter(e->screen()), 'C');
  EXPECT_EQ(e->text_at(25, 70, 2), "C ");
  EXPECT_EQ(e->shell.menu_name, "UTIL");
}

TEST_F(PathTest, FunctionKeyDuringTheEntryActsAfterTheNextKey) {
  // F1 (a job) pressed while the entry waits: the next key ends the wait
  // and is not acted upon; the job is handed off.
  e->host.ch(' ').ch('=', 5).ch('B').key(fk(1), 50).ch('C', 50);
  const Outcome out = e->run();
  EXPECT_EQ(out.kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nDIR /P\r\n\x1a");
}

}  // namespace
}  // namespace ms::test
