// The help viewer on the whole program: MENU.HLP on a blue screen with the
// end-of-file rule of text files, a key back to a fresh menu, and function
// keys that come in while the file is open.

#include "engine.hpp"

namespace ms::test {
namespace {

// Program time the program may go on after the script has run out: longer
// than any pause, so a script never ends inside one.
constexpr std::int64_t kGrace = 200000;

KeyEvent fk(int k) {
  return KeyEvent::scan(scan::f(k));
}

std::string crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The colours of the help screen: the text in white, the prompt in yellow,
// all on blue.
const Legend kHelpColours = {
    {' ', {kAnyFg, 1}},
    {'W', {15, 1}},
    {'y', {14, 1}},
};

// The main menu as it comes back after the help screen, item A highlighted.
constexpr std::string_view kMainMenu = R"(
09:07:09                                                              03-05-2024
                        Quennrivald Menu - Version 3.0

   F1   Away                               F2   Utility









   A  ==> First
   B  ==> Second









 (Esc) to DOS Command Level                                     ==>  A
)";
constexpr std::string_view kMainMenuColours = R"(
RRRRRRRR                                                              RRRRRRRRRR
                        gggggggggggggggggggggggggggggg

  bbbb  WWWW                              bbbb  WWWWWWW









  hhh*****lllll
   W  ggg WWWWWW









 RRRRR gggggggggggggggggggg    bbbbbbbbbb                       RRR
)";

// The submenu that F2 opens.
constexpr std::string_view kUtilMenu = R"(
09:07:09                                                              03-05-2024
                        Quennrivald Menu - Version 3.0











   A  ==> Disk Check










 (Esc) to Back Up One Menu or                                   ==>  A
)";

class HelpTest : public ::testing::Test {
 protected:
  HelpTest() {
    s.write_lines("MAIN.MNU", {"A,First,ONE", "B,Second,TWO", "1C,Away,AWAY", "2U,Utility,UTIL"});
    s.write_lines("UTIL.MNU", {"A,Disk Check,CHKDSK"});
  }
  // Shows MENU.HLP holding `bytes`; the script ends while the viewer waits
  // for its key, unless `after` queues more keys.
  Outcome view(const std::string& bytes, const std::string& after = "") {
    s.write_file("MENU.HLP", bytes);
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    e->host.ch(' ').ch('?').text(after);
    return e->run();
  }
  std::string row(int r) const { return e->screen().row_text(r); }

  Scenario s;
  std::unique_ptr<Engine> e;
};

TEST_F(HelpTest, ShowsEveryLineOfAFileWithoutEndMark) {
  EXPECT_EQ(view(crlf({"Line one", "Line two", "Line three"})).kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
Line one
Line two
Line three

   Press Any Key to Continue ...




















)",
                kHelpColours, R"(
WWWWWWWW
WWWWWWWW
WWWWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy




















)");
}

// Where the file ends right after its last line, that line is dropped.
TEST_F(HelpTest, LastLineIsDroppedAtAnEndMarkRightAfterIt) {
  EXPECT_EQ(view(crlf({"Line one", "Line two", "Line three"}) + "\x1a").kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
Line one
Line two

   Press Any Key to Continue ...





















)",
                kHelpColours, R"(
WWWWWWWW
WWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy





















)");
}

TEST_F(HelpTest, LastLineIsDroppedInAFileOfExactly128Bytes) {
  // 62 and 66 bytes with the line ends.
  EXPECT_EQ(view(crlf({std::string(60, 'a'), std::string(64, 'b')})).kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa

   Press Any Key to Continue ...






















)",
                kHelpColours, R"(
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy






















)");
}

TEST_F(HelpTest, LastLineIsDroppedWithoutAFinalLineEnd) {
  // The read of the last line also takes the filler of the last block.
  EXPECT_EQ(view("Line one\r\nLine two").kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
Line one

   Press Any Key to Continue ...






















)",
                kHelpColours, R"(
WWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy






















)");
}

TEST_F(HelpTest, LongTextRunsUpTheScreen) {
  std::string bytes;
  for (int i = 1; i <= 30; ++i) bytes += "Help line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(view(bytes).kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
Help line 9
Help line 10
Help line 11
Help line 12
Help line 13
Help line 14
Help line 15
Help line 16
Help line 17
Help line 18
Help line 19
Help line 20
Help line 21
Help line 22
Help line 23
Help line 24
Help line 25
Help line 26
Help line 27
Help line 28
Help line 29
Help line 30

   Press Any Key to Continue ...

)",
                kHelpColours, R"(
WWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW
WWWWWWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy

)");
}

TEST_F(HelpTest, TabAndWideLines) {
  const std::string eighty(80, 'w');
  EXPECT_EQ(view(crlf({"\tIndented", eighty, "after"})).kind, Outcome::script_end);
  // A line of exactly 80 is followed by a blank row.
  expect_screen(e->screen(), R"(
        Indented
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww

after

   Press Any Key to Continue ...



















)",
                kHelpColours, R"(
        WWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW

WWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy



















)");
}

TEST_F(HelpTest, HundredKilobyteLineIsShownInPieces) {
  // 100000 bytes without a line end: lines of 255 (four rows each, the
  // last holding 15), and a last one of 40 that reaches the end and is
  // dropped.
  EXPECT_EQ(view(std::string(100000, 'x')).kind, Outcome::script_end);
  expect_screen(e->screen(), R"(
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
xxxxxxxxxxxxxxx

   Press Any Key to Continue ...

)",
                kHelpColours, R"(
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
WWWWWWWWWWWWWWW

   yyyyyyyyyyyyyyyyyyyyyyyyyyyyy

)");
}

TEST_F(HelpTest, BinaryFileIsShownAndClosed) {
  // Every byte but the end mark, control codes included (a form feed
  // clears the screen, a bell beeps): the viewer still ends on its prompt,
  // and a key brings the menu back.
  std::string bytes;
  for (int round = 0; round < 8; ++round)
    for (int b = 0; b < 256; ++b)
      if (b != 26) bytes.push_back(static_cast<char>((b * 37 + round) & 0xff));
  EXPECT_EQ(view(bytes).kind, Outcome::script_end);
  const int r = e->screen().cursor_row();
  EXPECT_EQ(row(r).substr(0, 32), "   Press Any Key to Continue ...");
  EXPECT_EQ(view(bytes, "k").kind, Outcome::script_end);
  expect_screen(e->screen(), kMainMenu, kMenuColours, kMainMenuColours);
}

TEST_F(HelpTest, ClosingKeyIsDroppedAndTheMenuStartsAtItemA) {
  const std::vector<KeyEvent> keys = {KeyEvent::ch(key::kEsc),   KeyEvent::ch(key::kCtrlC),
                                      KeyEvent::ch(key::kEnter), KeyEvent::ch('x'),
                                      KeyEvent::scan(scan::kUp), fk(5)};
  for (const KeyEvent& k : keys) {
    SCOPED_TRACE(static_cast<int>(k.code));
    s.write_lines("MENU.HLP", {"Help"});
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    e->host.ch(' ').scan(scan::kDown).ch('?').key(k);
    EXPECT_EQ(e->run().kind, Outcome::script_end);  // Ctrl-C does not end it here
    expect_screen(e->screen(), kMainMenu, kMenuColours, kMainMenuColours);
    EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  }
}

TEST_F(HelpTest, MissingOrEmptyFileEndsWithTheErrorReport) {
  e = std::make_unique<Engine>(s);
  e->host.ch(' ').ch('?');
  Outcome out = e->run();
  EXPECT_EQ(out.kind, Outcome::failed);
  EXPECT_EQ(out.error, Error::file_not_found);
  EXPECT_FALSE(s.exists("NEXTJOB.BAT"));

  for (const std::string& bytes : {std::string(), std::string("\x1a")}) {
    out = view(bytes);
    EXPECT_EQ(out.kind, Outcome::failed);
    EXPECT_EQ(out.error, Error::input_past_end);
  }
}

TEST_F(HelpTest, FunctionKeyDuringTheWaitActsAfterTheClose) {
  // F2 opens UTIL: served once the key has ended the wait and MENU.HLP is
  // closed, so the submenu loads.
  s.write_lines("MENU.HLP", {"Help"});
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').ch('?').key(fk(2), 20).ch('k', 20);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(e->shell.menu_name, "UTIL");
  expect_screen(e->screen(), kUtilMenu);
}

// A scripted host that hands the program one extra key the first time a
// condition holds at a step boundary.
class PressHost : public ScriptedHost {
 public:
  std::function<bool()> when;
  KeyEvent press{};
  void poll_keys(std::vector<KeyEvent>& out) override {
    ScriptedHost::poll_keys(out);
    if (!pressed_ && when && when()) {
      out.push_back(press);
      pressed_ = true;
    }
  }

 private:
  bool pressed_ = false;
};

// The program on a PressHost, wired as the real program is.
struct PressedRun {
  explicit PressedRun(Scenario& s) : con(host, s.dir()), shell(con) {
    wire_actions(shell);
    host.set_grace_ticks(kGrace);
  }
  Outcome run() {
    Outcome out = outcome(run_to_end([this] { run_shell(shell); }));
    // Every end of the program counts as ended here.
    if (out.kind == Outcome::exec) {
      out.kind = Outcome::ended;
      out.exec_path.reset();
    }
    return out;
  }
  PressHost host;
  Console con;
  Shell shell;
};

TEST_F(HelpTest, FunctionKeyWhileTheFileIsOpenLeavesItClosed) {
  // A help text long enough that the viewer is still reading when F2
  // comes in: the press abandons it with MENU.HLP open, and the menu load
  // of the action must still work.
  std::string bytes;
  for (int i = 1; i <= 10; ++i) bytes += "Help line " + std::to_string(i) + "\r\n";
  s.write_file("MENU.HLP", bytes);
  PressedRun p(s);
  p.host.press = fk(2);
  bool seen_open = false;
  p.host.when = [&] {
    // Three lines shown, the file still open.
    if (p.con.files().is_open(1) && p.con.screen().row_text(3).starts_with("Help line 3")) {
      seen_open = true;
      return true;
    }
    return false;
  };
  p.host.ch(' ').ch('?');
  EXPECT_EQ(p.run().kind, Outcome::script_end);
  EXPECT_TRUE(seen_open);
  EXPECT_FALSE(p.con.files().is_open(1));
  EXPECT_EQ(p.shell.menu_name, "UTIL");
  expect_screen(p.con.screen(), kUtilMenu);
}

TEST_F(HelpTest, PressPendingOnEntryAbandonsTheViewerBeforeItOpensTheFile) {
  // No MENU.HLP at all: F2, pending when "?" has been taken, opens UTIL
  // before the viewer looks for its file.
  PressedRun p(s);
  p.host.press = fk(2);
  p.host.when = [&] {
    return p.host.script_done() && !p.con.keyboard().has_key() &&
           p.con.screen().row_text(25).substr(1, 6) == "(Esc) " && p.shell.menu_name == "MAIN";
  };
  p.host.ch(' ').ch('?');
  EXPECT_EQ(p.run().kind, Outcome::script_end);
  EXPECT_EQ(p.shell.menu_name, "UTIL");
}

}  // namespace
}  // namespace ms::test
