// The main cycle from start to end: start-up, submenus and back, the
// classification of the chosen item, the ends, and the failures of loading.

#include "engine.hpp"

namespace ms::test {
namespace {

constexpr char kEnter = key::kEnter;
constexpr char kEsc = key::kEsc;

// In these cases .MNU counts in either case when at most eight characters stand before it; those
// become the name in upper case, and text after it is ignored. ABCDEFGH passes with eight,
// ABCDEFGHI fails with nine, and C:\MENUS\X fails with ten. A bare .MNU still counts as a submenu,
// with an empty name, and fails later in loading.
TEST(Classify, SubmenuOrJob) {
  struct Case {
    std::string command;
    Next::Kind kind;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"SALES.MNU", Next::open_submenu, "SALES"},
      {"sales.mnu", Next::open_submenu, "SALES"},
      {"ABCDEFGH.MNU", Next::open_submenu, "ABCDEFGH"},
      {"ABCDEFGHI.MNU", Next::launch_selected, ""},
      {"C:\\MENUS\\X.MNU", Next::launch_selected, ""},
      {"SALES.MNU and more", Next::open_submenu, "SALES"},
      {"TYPE A.MNU", Next::open_submenu, "TYPE A"},
      {".MNU", Next::open_submenu, ""},
      {"X.MN", Next::launch_selected, ""},
      {"", Next::launch_selected, ""},
      {"CD \\WP+WP", Next::launch_selected, ""},
  };
  Scenario s;
  Engine e(s);
  for (const Case& c : cases) {
    e.shell.items[4].command = c.command;
    e.shell.selected_index = 4;
    const Next next = classify_selected(e.shell);
    EXPECT_EQ(next.kind, c.kind) << c.command;
    EXPECT_EQ(next.name, c.name) << c.command;
  }
  // The chosen item keeps its command as the file gave it.
  EXPECT_EQ(e.shell.items[4].command, "CD \\WP+WP");
}

TEST(MainCycle, TypicalRunHandsTheJobOff) {
  Scenario s;
  write_basic_menus(s);
  // Any key ends the idle screen; B opens UTIL; Down and Enter choose B.
  s.host.ch(' ').ch('b').ch(kEnter).scan(scan::kDown).ch(kEnter);
  const Outcome out = s.run();
  ASSERT_EQ(out.kind, Outcome::ended);
  // The job file is an ECHO OFF line, the item's command on its own line, and the end byte 26. The
  // screen keeps the item's label and command for the user to see.
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nFORMAT A:\r\n\x1a");
  EXPECT_EQ(s.text_at(1, 1, 6), "Format");
  EXPECT_EQ(s.text_at(3, 1, 19), "*** PLEASE WAIT ***");
  EXPECT_EQ(s.text_at(6, 1, 9), "FORMAT A:");
}

TEST(MainCycle, SubmenuAndBack) {
  Scenario s;
  write_basic_menus(s);
  Engine e(s);
  e.host.ch(' ').ch('b').ch(kEnter);
  // The script ends soon after its last key, so the checks see the submenu as first painted.
  e.host.set_grace_ticks(30);
  ASSERT_EQ(e.run().kind, Outcome::script_end);
  EXPECT_EQ(e.shell.menu_level, 2);
  EXPECT_EQ(e.shell.menu_name, "UTIL");
  // The stack is indexed by level: the top menu is level 1, so the first submenu lands in slot 2.
  EXPECT_EQ(e.shell.menu_stack[2], "UTIL");
  EXPECT_EQ(e.text_at(14, 3, 18), " A  ==> Disk Check");
  EXPECT_EQ(highlighted_letter(e.screen()), 'A');
  EXPECT_EQ(e.text_at(25, 8, 23), "to Back Up One Menu or ");
  // The parent menu's title is gone: UTIL sets none.
  EXPECT_EQ(e.text_at(1, 9, 62), std::string(62, ' '));

  Scenario t;
  write_basic_menus(t);
  Engine back(t);
  // B is chosen in MAIN and highlighted again in UTIL before Esc, so a highlight carried over from
  // either menu would show as B instead of A.
  back.host.ch(' ').ch('b').ch(kEnter).ch('b').ch(kEsc);
  back.host.set_grace_ticks(30);
  ASSERT_EQ(back.run().kind, Outcome::script_end);
  EXPECT_EQ(back.shell.menu_level, 1);
  EXPECT_EQ(back.shell.menu_name, "MAIN");
  EXPECT_EQ(highlighted_letter(back.screen()), 'A');  // not B, where we left
  // The text is 20 characters long; the four blanks after it cover columns 28 to 31, where the
  // deeper prompt had its "or".
  EXPECT_EQ(back.text_at(25, 8, 24), "to DOS Command Level    ");
  EXPECT_EQ(back.text_at(14, 3, 22), " A  ==> Word Processor");
}

TEST(MainCycle, EscAtTheTopQuits) {
  Scenario s;
  write_basic_menus(s);
  // A job left from an earlier run must not start again when the user quits. The first Esc goes
  // from UTIL to MAIN and the second quits, which cuts the file down to the end byte.
  s.write_file("NEXTJOB.BAT", "ECHO OFF\r\nOLD JOB\r\n\x1a");
  s.host.ch(' ').ch('b').ch(kEnter).ch(kEsc).ch(kEsc);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "\x1a");
}

// Esc climbs one level at a time, but one Ctrl-C ends the run from the submenu, with the same lone
// end byte and a cleared screen.
TEST(MainCycle, CtrlCQuitsFromAnyMenu) {
  Scenario s;
  write_basic_menus(s);
  s.host.ch(' ').ch('b').ch(kEnter).ch('b').ch(key::kCtrlC);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "\x1a");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row(r), std::string(80, ' ')) << r;
}

// The file sets a function key and a title but no item, so Enter finds an empty command. That
// classifies as a job, not a submenu, and gives a blank command line.
TEST(MainCycle, EnterWithoutItemsHandsOffAnEmptyJob) {
  Scenario s;
  s.write_lines("MAIN.MNU", {"1B,Key,K", "D2=Empty"});
  s.host.ch(' ').ch(kEnter);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\n\r\n\x1a");
}

TEST(MainCycle, DeepSubmenusAndAllTheWayBack) {
  Scenario s;
  s.write_lines("MAIN.MNU", {"A,Loop,LOOP.MNU", "B,Job,JOB"});
  // LOOP opens itself, and each opening adds a level even though the name stays the same.
  s.write_lines("LOOP.MNU", {"A,Again,loop.mnu", "B,Deep job,DEEP"});
  Engine e(s);
  int deepest = 0;  // as seen by every paint
  // The run ends back at level 1, so the greatest depth has to be noted while it goes on.
  e.host.on_clock = [&] { deepest = std::max(deepest, e.shell.menu_level); };
  e.host.ch(' ');
  for (int i = 0; i < 30; ++i) e.host.ch(kEnter);
  for (int i = 0; i < 30; ++i) e.host.ch(kEsc);
  e.host.ch('b').ch(kEnter);
  ASSERT_EQ(e.run().kind, Outcome::ended);
  // Level 1 and 30 Enters make 31; the 30 Escs then lead back to level 1.
  EXPECT_EQ(deepest, 31);
  EXPECT_EQ(e.shell.menu_level, 1);
  // B is JOB in MAIN but DEEP in LOOP, so this shows which menu the last Enter acted on.
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nJOB\r\n\x1a");
  // Going back lowers the level but leaves the old names in the stack, so slots above the current
  // level hold stale entries.
  for (int level = 2; level <= 31; ++level) EXPECT_EQ(e.shell.menu_stack[level], "LOOP");
}

TEST(MainCycle, Failures) {
  struct Case {
    const char* what;
    // No value means the file is not written at all, while an empty string writes a file of no
    // bytes; the two give different errors.
    std::optional<std::string> main;  // MAIN.MNU
    // A blank ends the idle screen and Enter chooses A. The cases without keys fail while MAIN.MNU
    // is loading, before a key is needed.
    std::string keys;
    Error error;
  };
  const std::vector<Case> cases = {
      {"no MAIN.MNU", std::nullopt, "", Error::file_not_found},
      {"empty MAIN.MNU", "", "", Error::input_past_end},
      {"MAIN.MNU ending at once", "\x1a\r\nA,x,y\r\n", "", Error::input_past_end},
      {"missing submenu", "A,Gone,GONE.MNU\r\n", " \r", Error::file_not_found},
      {"submenu without a name", "A,Nameless,.MNU\r\n", " \r", Error::bad_file_number},
  };
  for (const Case& c : cases) {
    Scenario s;
    if (c.main) s.write_file("MAIN.MNU", *c.main);
    s.host.text(c.keys);
    const Outcome out = s.run();
    EXPECT_EQ(out.kind, Outcome::failed) << c.what;
    EXPECT_EQ(out.error, c.error) << c.what;
    // A failed run leaves no job file, unlike a quit, which writes the end byte.
    EXPECT_FALSE(s.exists("NEXTJOB.BAT")) << c.what;
  }
}

TEST(MainCycle, ErrorReportShowsTheMessage) {
  Scenario s;
  s.host.set_grace_ticks(30);
  ASSERT_EQ(s.run().kind, Outcome::failed);
  std::string all;
  // The rows are joined without a break, so the message is found wherever it stands, even if it
  // runs over a row's end.
  for (int r = 1; r <= 25; ++r) all += s.row(r);
  EXPECT_NE(all.find("File not found at address "), std::string::npos);
}

TEST(MainCycle, ShownFunctionKeyActsInALaterIdleScreen) {
  Scenario s;
  write_basic_menus(s);
  // The first paint makes F1 live; X brings the idle screen back, and F1
  // there runs its action instead of ending the idle screen.
  s.host.ch(' ').ch('x').scan(scan::kF1, 20);
  ASSERT_EQ(s.run().kind, Outcome::ended);
  // F1 hands off just as a chosen item does: its command goes to the job file and its label to the
  // top of the screen.
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nDIR /P\r\n\x1a");
  EXPECT_EQ(s.text_at(1, 1, 9), "Directory");
}

TEST(MainCycle, TrapsAreNotLiveBeforeThePaint) {
  Scenario s;
  write_basic_menus(s);
  Engine e(s);
  e.host.set_grace_ticks(1000);
  ASSERT_EQ(e.run().kind, Outcome::script_end);  // in the first idle screen
  // MAIN.MNU defines function keys, but loading them does not arm them; the paint does.
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(e.con.keyboard().state(k), TrapState::disabled) << k;
  }
}

}  // namespace
}  // namespace ms::test
