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
  static std::string padded(const std::string& t) { return t + std::string(80 - t.size(), ' '); }
  // Row r is blank and blue from end to end.
  bool blue_blank(int r) const {
    for (int c = 1; c <= 80; ++c) {
      const Cell& cell = e->screen().cell(r, c);
      if (cell.code != ' ' || cell.bg != 1) return false;
    }
    return true;
  }
  void expect_prompt_on(int r) const {
    EXPECT_EQ(row(r), padded("   Press Any Key to Continue ..."));
    EXPECT_EQ(e->screen().cell(r, 4).fg, 14);
    EXPECT_EQ(e->screen().cell(r, 4).bg, 1);
    EXPECT_TRUE(blue_blank(r - 1));
  }

  Scenario s;
  std::unique_ptr<Engine> e;
};

TEST_F(HelpTest, ShowsEveryLineOfAFileWithoutEndMark) {
  EXPECT_EQ(view(crlf({"Line one", "Line two", "Line three"})).kind, Outcome::script_end);
  EXPECT_EQ(row(1), padded("Line one"));
  EXPECT_EQ(row(2), padded("Line two"));
  EXPECT_EQ(row(3), padded("Line three"));
  EXPECT_EQ(e->screen().cell(1, 1).fg, 15);
  EXPECT_EQ(e->screen().cell(1, 1).bg, 1);
  expect_prompt_on(5);
  EXPECT_TRUE(blue_blank(25));
}

TEST_F(HelpTest, LastLineIsDroppedWhereTheFileEndsRightAfterIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> shown;
  };
  const std::string line1(60, 'a');
  const std::string line2(64, 'b');  // 62 + 66 = 128 bytes with the line ends
  const std::vector<Case> cases = {
      {"end mark", crlf({"Line one", "Line two", "Line three"}) + "\x1a", {"Line one", "Line two"}},
      {"exactly 128 bytes", crlf({line1, line2}), {line1}},
      // The read of the last line also takes the filler of the last block.
      {"no final line end", "Line one\r\nLine two", {"Line one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(view(c.bytes).kind, Outcome::script_end);
    for (std::size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_EQ(row(static_cast<int>(i) + 1), padded(c.shown[i]));
    expect_prompt_on(static_cast<int>(c.shown.size()) + 2);
  }
}

TEST_F(HelpTest, LongTextRunsUpTheScreen) {
  std::string bytes;
  for (int i = 1; i <= 30; ++i) bytes += "Help line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(view(bytes).kind, Outcome::script_end);
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(row(r), padded("Help line " + std::to_string(r + 8)));
  expect_prompt_on(24);
  EXPECT_TRUE(blue_blank(25));
}

TEST_F(HelpTest, TabAndWideLines) {
  const std::string eighty(80, 'w');
  EXPECT_EQ(view(crlf({"\tIndented", eighty, "after"})).kind, Outcome::script_end);
  EXPECT_EQ(row(1), padded(std::string(8, ' ') + "Indented"));
  EXPECT_EQ(row(2), eighty);
  EXPECT_TRUE(blue_blank(3));  // a line of exactly 80 is followed by a blank row
  EXPECT_EQ(row(4), padded("after"));
  expect_prompt_on(6);
}

TEST_F(HelpTest, HundredKilobyteLineIsShownInPieces) {
  // 100000 bytes without a line end: lines of 255 (four rows each, the
  // last holding 15), and a last one of 40 that reaches the end and is
  // dropped.
  EXPECT_EQ(view(std::string(100000, 'x')).kind, Outcome::script_end);
  expect_prompt_on(24);
  EXPECT_EQ(row(22), padded(std::string(15, 'x')));
  EXPECT_EQ(row(21), std::string(80, 'x'));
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
  EXPECT_EQ(e->text_at(25, 2, 6), "(Esc) ");
  EXPECT_EQ(highlighted_letter(e->screen()), 'A');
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
    EXPECT_EQ(e->text_at(25, 2, 6), "(Esc) ");
    EXPECT_EQ(highlighted_letter(e->screen()), 'A');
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
  EXPECT_EQ(e->text_at(14, 11, 10), "Disk Check");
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
    Outcome out;
    try {
      run_shell(shell);
    } catch (const ProgramEnd&) {
      out.kind = Outcome::ended;
    } catch (const Failure& f) {
      out.kind = Outcome::failed;
      out.error = f.error;
    } catch (const ScriptEnd&) {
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
  EXPECT_EQ(p.con.screen().row_text(14).substr(10, 10), "Disk Check");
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
