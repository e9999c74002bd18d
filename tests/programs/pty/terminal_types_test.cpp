// Terminal types other than xterm, in a pseudo-terminal: each is told what
// to do in its own terminfo entry's words (a VT52's ESC Y, a VT100's reverse
// video for the highlight, no hidden cursor where the entry cannot show it
// again), is refused in one line when it cannot show the highlight or has a
// broken entry, and is asked to grow only when it is an xterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "private_terminfo.hpp"
#include "screen_checks.hpp"

namespace ms::test {
namespace {

constexpr const char* kNoTic = "tic could not compile the test's terminfo entries";

PtyProcess::Options menu_on(std::vector<std::string> env) {
  PtyProcess::Options o =
      with_files({{"MAIN.MNU", "A,First item,echo a\r\nB,Second item,echo b\r\n"}});
  o.env = std::move(env);
  return o;
}

TEST(TerminalTypes, AVt100ShowsTheHighlightInReverseVideoWithoutColours) {
  PtyProcess p(MENUSHELL_BINARY, {}, menu_on({"TERM=vt100", "LC_ALL=C"}));
  const Emulator& e = p.screen();
  ASSERT_TRUE(shows(p, [&] { return e.contains("Press any Key!"); })) << e.row_text(18);
  // The idle box is white on blue: reversed.
  EXPECT_TRUE(e.cell(18, 17).reverse);
  p.send(" ");
  ASSERT_TRUE(shows(p, [&] { return e.row_text(25).find("==>  A") != std::string::npos; }));
  auto reversed = [&](int row, int col, int n) {
    for (int c = col; c < col + n; ++c)
      if (!e.cell(row, c).reverse) return false;
    return true;
  };
  auto plain = [&](int row, int col, int n) {
    for (int c = col; c < col + n; ++c)
      if (e.cell(row, c).reverse) return false;
    return true;
  };
  // Item A's letter box and label on the white bar; item B plain.
  EXPECT_TRUE(reversed(14, 3, 3));
  EXPECT_TRUE(reversed(14, 11, 10));
  EXPECT_TRUE(plain(15, 3, 3) && plain(15, 11, 11));
  // The arrow of the highlighted item blinks, in light red: bold.
  EXPECT_TRUE(e.cell(14, 7).blink && e.cell(14, 7).bold);
  p.send(keys::kDown);
  ASSERT_TRUE(shows(p, [&] { return reversed(15, 11, 11); }));
  EXPECT_TRUE(plain(14, 3, 3) && plain(14, 11, 10));
  // No colour at all, and attributes go off only by a reset.
  EXPECT_FALSE(any_sgr_parameter(p.output(), colour_parameter));
  EXPECT_FALSE(any_sgr_parameter(p.output(), attribute_off));
  p.kill(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(e.pen_is_default());
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
}

TEST(TerminalTypes, AVt52WithReverseVideoIsAddressedInItsOwnSequences) {
  if (private_terminfo().empty()) FAIL() << kNoTic;
  PtyProcess p(MENUSHELL_BINARY, {},
               menu_on({"TERM=vt52rev", "TERMINFO=" + private_terminfo(), "LC_ALL=C"}));
  // libvterm knows no VT52: the bytes are the test.
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("Press any Key!") != std::string::npos; }));
  p.send(" ");
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("First item") != std::string::npos; }));
  p.pump(100);
  p.kill(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  const std::string& out = p.output();
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << "a CSI sequence";
  EXPECT_NE(out.find("\x1bY"), std::string::npos) << "no ESC Y address";
  EXPECT_NE(out.find("\x1bp"), std::string::npos) << "no reverse video";
  EXPECT_EQ(out.find('\x18'), std::string::npos) << "a CAN";
  // Given back: the reset, then the cursor's address.
  EXPECT_NE(out.rfind("\x1bq\x1bY"), std::string::npos);
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
}

// A raw C1 byte is no UTF-8 and shows on a Latin-1 terminal: its 7-bit
// form goes out instead, and the emulator reads the screen from that.
TEST(TerminalTypes, EightBitControlsGoOutInTheirSevenBitForm) {
  if (private_terminfo().empty()) FAIL() << kNoTic;
  PtyProcess p(MENUSHELL_BINARY, {},
               menu_on({"TERM=csi8", "TERMINFO=" + private_terminfo(), "LC_ALL=C"}));
  const Emulator& e = p.screen();
  ASSERT_TRUE(shows(p, [&] { return e.contains("Press any Key!"); }));
  p.send(" ");
  ASSERT_TRUE(shows(p, [&] { return e.row_text(14).find("First item") != std::string::npos; }));
  p.kill(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  for (unsigned char b : p.output()) ASSERT_LT(b, 0x80) << "a byte above 0x7F in the C locale";
}

TEST(TerminalTypes, ATerminalThatCannotShowTheHighlightOrHasABrokenEntryIsRefused) {
  struct Case {
    const char* term;
    bool private_entry;
    std::string why;
  };
  const Case cases[] = {
      {"vt52", false,
       "shows neither colours nor reverse video; menushell needs one of them for the highlight"},
      // A 4 KB cursor address counts as none.
      {"absurd", true, "cannot move the cursor; menushell needs a full-screen terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    if (c.private_entry && private_terminfo().empty()) FAIL() << kNoTic;
    PtyProcess::Options o;
    o.env = {std::string("TERM=") + c.term};
    if (c.private_entry) o.env.push_back("TERMINFO=" + private_terminfo());
    PtyProcess p(MENUSHELL_BINARY, {}, o);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 1) << p.status();
    EXPECT_EQ(p.output(),
              "menushell: the terminal type '" + std::string(c.term) + "' " + c.why + "\r\n");
    EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  }
}

TEST(TerminalTypes, WithoutAWayToShowTheCursorAgainItIsNeverHidden) {
  // cons25 has cnorm but no civis; the mark stays shown all along.
  PtyProcess p(MENUSHELL_BINARY, {}, menu_on({"TERM=cons25", "LC_ALL=C"}));
  const Emulator& e = p.screen();
  ASSERT_TRUE(shows(p, [&] { return e.contains("Press any Key!"); })) << e.row_text(18);
  EXPECT_TRUE(e.cursor_visible());
  p.send(" ");
  ASSERT_TRUE(shows(p, [&] { return e.row_text(25).find("==>  A") != std::string::npos; }));
  EXPECT_TRUE(e.cursor_visible());
  EXPECT_EQ(p.output().find("\x1b[?25l"), std::string::npos);
  // Its eight colours: the highlight bar is a white background.
  EXPECT_EQ(e.cell(14, 11).bg, 7);
  p.kill(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(e.cursor_visible());
}

TEST(TerminalTypes, OnlyAnXtermIsAskedToGrow) {
  struct Case {
    const char* term;
    bool asked;
  };
  const Case cases[] = {{"xterm", true},   {"xterm-256color", true}, {"linux", false},
                        {"screen", false}, {"vt100", false},         {"no-such-type", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PtyProcess::Options o;
    o.rows = 24;
    o.env = {std::string("TERM=") + c.term};
    PtyProcess p(DRAW_CHECK_BINARY, {}, o);
    ASSERT_TRUE(p.wait_until([&] { return p.screen().contains("this one is 80x24"); }));
    p.pump(100);
    EXPECT_EQ(p.output().find("\x1b[8;25;80t") != std::string::npos, c.asked);
    p.kill(SIGTERM);
    ASSERT_TRUE(p.wait_exit());
  }
}

}  // namespace
}  // namespace ms::test
