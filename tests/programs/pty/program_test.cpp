// The built program in a pseudo-terminal, read back through libvterm: the
// idle box, the menu screen, the hand-off of a job, function keys as real
// terminals send them, the help screen and a directory search with a pause,
// checked cell by cell (glyph, colour, blink) as a user would see them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "screen_checks.hpp"

namespace ms::test {
namespace {

using namespace std::string_literals;

TEST(ProgramInTerminal, IdleBoxMenuHighlightAndJobHandOff) {
  PtyProcess p(MENUSHELL_BINARY, {},
               with_files({{"MAIN.MNU",
                            "A,First item,echo a\r\n"
                            "B,Second item,echo b\r\n"
                            "C,Word processing,CD \\WP+WP+CD \\\r\n"
                            "1B,Directory,DIR /P\r\n"}}));
  ASSERT_TRUE(shows(p, [&] { return idle_box_at(p.screen(), 16, 17); })) << p.screen().row_text(18);
  {
    const Emulator& e = p.screen();
    EXPECT_EQ(text_at(e, 16, 17, 3), "   ");
    EXPECT_TRUE(shaped(text_at(e, 16, 20, 8), kTime)) << text_at(e, 16, 17, 14);
    EXPECT_EQ(text_at(e, 16, 28, 3), "   ");
    EXPECT_EQ(span(e, 17, 17, std::string(14, ' '), kWhite, kBlue), "");
    EXPECT_EQ(span(e, 19, 17, std::string(14, ' '), kWhite, kBlue), "");
    EXPECT_EQ(text_at(e, 20, 17, 2), "  ");
    EXPECT_TRUE(shaped(text_at(e, 20, 19, 10), kDate)) << text_at(e, 20, 17, 14);
    EXPECT_EQ(text_at(e, 20, 29, 2), "  ");
    EXPECT_EQ(colours_at(e, 20, 17, 14, kLightRed, kBlue), "");
    // Black all around the box.
    for (auto [r, c] : {std::pair{15, 17}, {16, 16}, {16, 31}, {21, 30}, {1, 1}, {25, 80}}) {
      EXPECT_EQ(text_at(e, r, c, 1), " ") << r << "," << c;
      EXPECT_EQ(backgrounds_at(e, r, c, 1, kBlack), "");
    }
  }

  p.send(" ");
  ASSERT_TRUE(shows(p, [&] { return menu_with_a_highlighted(p.screen()); }));
  {
    const Emulator& e = p.screen();
    // Header: time and date in light red.
    EXPECT_TRUE(shaped(text_at(e, 1, 1, 8), kTime)) << e.row_text(1);
    EXPECT_EQ(colours_at(e, 1, 1, 8, kLightRed, kBlack), "");
    EXPECT_TRUE(shaped(text_at(e, 1, 71, 10), kDate)) << e.row_text(1);
    EXPECT_EQ(colours_at(e, 1, 71, 10, kLightRed, kBlack), "");
    // The function-key box and its label.
    EXPECT_EQ(span(e, 4, 3, " F1 ", kWhite, kBlue), "");
    EXPECT_EQ(span(e, 4, 9, "Directory", kWhite, kBlack), "");
    // Item A highlighted: the letter box dark grey on white (shown as light
    // grey), the arrow blinking light red, the label black on white.
    EXPECT_EQ(span(e, 14, 3, " A ", kDarkGrey, kWhite), "");
    EXPECT_EQ(span(e, 14, 6, " ==> ", kLightRed, kBlack, true), "");
    EXPECT_EQ(span(e, 14, 11, "First item", kBlack, kWhite), "");
    // Item B as painted.
    EXPECT_EQ(span(e, 15, 3, " B ", kWhite, kBlack), "");
    EXPECT_EQ(span(e, 15, 6, " ==> ", kGreen, kBlack), "");
    EXPECT_EQ(span(e, 15, 11, "Second item", kWhite, kBlack), "");
    // The prompt line at the top menu.
    EXPECT_EQ(span(e, 25, 2, "(Esc) ", kLightRed, kBlack), "");
    EXPECT_EQ(span(e, 25, 8, "to DOS Command Level    ", kGreen, kBlack), "");
    EXPECT_EQ(span(e, 25, 32, std::string(10, ' '), kWhite, kBlue), "");
    EXPECT_EQ(backgrounds_at(e, 25, 42, 1, kBlack), "");
    EXPECT_EQ(span(e, 25, 65, "==> ", kLightRed, kBlack), "");
    EXPECT_EQ(span(e, 25, 70, "A", kYellow, kBlack), "");
  }

  // The letter moves the highlight and is echoed; A becomes a normal line.
  p.send("c");
  ASSERT_TRUE(shows(p, [&] { return span(p.screen(), 16, 3, " C ", kDarkGrey, kWhite).empty(); }));
  {
    const Emulator& e = p.screen();
    EXPECT_EQ(span(e, 16, 6, " ==> ", kLightRed, kBlack, true), "");
    EXPECT_EQ(span(e, 16, 11, "Word processing", kBlack, kWhite), "");
    EXPECT_EQ(span(e, 14, 3, " A ", kWhite, kBlack), "");
    EXPECT_EQ(span(e, 14, 6, " ==> ", kGreen, kBlack), "");
    EXPECT_EQ(span(e, 14, 11, "First item", kWhite, kBlack), "");
    EXPECT_EQ(span(e, 25, 70, "C", kYellow, kBlack), "");
  }

  p.send(keys::kEnter);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(exited_normally(p)) << p.status();
  const Emulator& e = p.screen();
  EXPECT_EQ(span(e, 1, 1, "Word processing", kLightGrey, kBlack), "");
  EXPECT_EQ(span(e, 3, 1, "*** PLEASE WAIT ***", kCyan, kBlack), "");
  EXPECT_EQ(span(e, 6, 1, "CD \\WP", kBlue, kBlack), "");
  EXPECT_EQ(span(e, 7, 1, "WP", kBlue, kBlack), "");
  EXPECT_EQ(span(e, 8, 1, "CD \\", kBlue, kBlack), "");
  for (auto [r, from] : {std::pair{1, 16}, {2, 1}, {3, 20}, {4, 1}, {5, 1}, {7, 3}, {9, 1}})
    EXPECT_EQ(text_at(e, r, from, 81 - from), std::string(81 - from, ' ')) << r;
  EXPECT_EQ(text_at(e, 14, 1, 80), std::string(80, ' '));  // the menu is gone
  EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), "ECHO OFF\r\nCD \\WP\r\nWP\r\nCD \\\r\n\x1a"s);
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
}

// ---------------------------------------------------------------------------
// Function keys, in the encodings of the terminal families.

enum class Action { job, submenu, program, rolvek };

struct FkeyCase {
  const char* name;
  std::string_view bytes;
  Action action;
};

// A stand-in for a program started in the menu's place: records the
// terminal modes it finds, leaves a marker and says it ran.
std::string stand_in(const std::string& name) {
  return "#!/bin/sh\n"
         "stty -a > STTY.TXT\n"
         "echo ran > " +
         name + ".RAN\n" + "echo '" + name + " has run'\n";
}

const std::string kOldJob = "ECHO OFF\r\necho old job\r\n\x1a";

// True when `stty -a` output shows line mode with echo (not raw).
bool line_mode_with_echo(const std::string& stty) {
  std::istringstream words(stty);
  bool icanon = false;
  bool echo = false;
  for (std::string w; words >> w;) {
    if (!w.empty() && w.back() == ';') w.pop_back();
    if (w == "icanon") icanon = true;
    if (w == "echo") echo = true;
    if (w == "-icanon" || w == "-echo") return false;
  }
  return icanon && echo;
}

void PrintTo(const FkeyCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramFunctionKey : public ::testing::TestWithParam<FkeyCase> {};

TEST_P(ProgramFunctionKey, RunsItsActionFromTheMenu) {
  const FkeyCase& fc = GetParam();
  PtyProcess p(MENUSHELL_BINARY, {},
               with_files({{"MAIN.MNU",
                            "A,First item,echo a\r\n"
                            "B,Second item,echo b\r\n"
                            "1B,Job,echo one+echo two\r\n"
                            "2U,Tools,TOOLS\r\n"
                            "3E,Show the files,SHOW\r\n"
                            "4D,Rolling display,ignored\r\n"},
                           {"TOOLS.MNU", "A,Tool one,echo t\r\n"},
                           {"SHOW.EXE", stand_in("SHOW")},
                           {"ROLVEK.EXE", stand_in("ROLVEK")},
                           {"NEXTJOB.BAT", kOldJob}}));
  ASSERT_TRUE(reach_menu(p));
  p.send(fc.bytes);
  const Emulator& e = p.screen();
  switch (fc.action) {
    case Action::job:
      ASSERT_TRUE(p.wait_exit());
      EXPECT_TRUE(exited_normally(p)) << p.status();
      EXPECT_EQ(span(e, 1, 1, "Job ", kLightGrey, kBlack), "");
      EXPECT_EQ(span(e, 6, 1, "echo one", kBlue, kBlack), "");
      EXPECT_EQ(span(e, 7, 1, "echo two", kBlue, kBlack), "");
      EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), "ECHO OFF\r\necho one\r\necho two\r\n\x1a"s);
      break;
    case Action::submenu:
      ASSERT_TRUE(shows(p, [&] {
        return span(e, 14, 3, " A ", kDarkGrey, kWhite).empty() &&
               span(e, 14, 11, "Tool one", kBlack, kWhite).empty();
      })) << e.row_text(14);
      EXPECT_EQ(span(e, 25, 8, "to Back Up One Menu or ", kGreen, kBlack), "");
      EXPECT_EQ(span(e, 25, 31, std::string(10, ' '), kWhite, kBlue), "");
      EXPECT_EQ(text_at(e, 15, 1, 80), std::string(80, ' '));  // one item only
      EXPECT_EQ(text_at(e, 4, 1, 80), std::string(80, ' '));   // no function keys
      p.send(keys::kEsc);
      ASSERT_TRUE(shows(p, [&] {
        return span(e, 14, 11, "First item", kBlack, kWhite).empty() &&
               span(e, 25, 8, "to DOS Command Level", kGreen, kBlack).empty();
      })) << e.row_text(14);
      EXPECT_EQ(span(e, 15, 11, "Second item", kWhite, kBlack), "");
      EXPECT_EQ(span(e, 4, 43, " F2 ", kWhite, kBlue), "");
      EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), kOldJob);
      break;
    case Action::program:
    case Action::rolvek: {
      const std::string name = fc.action == Action::program ? "SHOW" : "ROLVEK";
      ASSERT_TRUE(p.wait_exit());
      EXPECT_TRUE(exited_normally(p)) << p.status();
      EXPECT_TRUE(e.contains(name + " has run"));
      if (fc.action == Action::program) {
        // Cleared, the label on row 4; the start makes a line break, so the
        // program's output stands on row 6.
        EXPECT_EQ(span(e, 4, 1, "Show the files", kLightGrey, kBlack), "");
        EXPECT_EQ(text_at(e, 5, 1, 80), std::string(80, ' '));
        EXPECT_EQ(text_at(e, 6, 1, 16), "SHOW has run    ");
        for (int r : {1, 2, 3, 14, 25}) EXPECT_EQ(text_at(e, r, 1, 80), std::string(80, ' ')) << r;
      } else {
        // Nothing is drawn before ROLVEK starts: the menu is still there.
        EXPECT_TRUE(e.contains("Rolling display"));
        EXPECT_TRUE(e.contains(" ==> First item"));
      }
      EXPECT_EQ(read_file(p.dir() + "/" + name + ".RAN"), "ran\n");
      EXPECT_EQ(read_file(p.dir() + "/NEXTJOB.BAT"), kOldJob);
      std::string stty = read_file(p.dir() + "/STTY.TXT").value_or("");
      EXPECT_TRUE(line_mode_with_echo(stty)) << stty;
      EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
      EXPECT_TRUE(e.cursor_visible());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProgramFunctionKey,
                         ::testing::Values(FkeyCase{"F1_ss3", "\x1bOP", Action::job},
                                           FkeyCase{"F1_vt220", "\x1b[11~", Action::job},
                                           FkeyCase{"F1_linux_console", "\x1b[[A", Action::job},
                                           FkeyCase{"ShiftF1_xterm", "\x1b[1;2P", Action::job},
                                           FkeyCase{"F2_vt220", "\x1b[12~", Action::submenu},
                                           FkeyCase{"ShiftF2_xterm", "\x1b[1;2Q", Action::submenu},
                                           FkeyCase{"F3_ss3", "\x1bOR", Action::program},
                                           FkeyCase{"CtrlF3_xterm", "\x1b[1;5R", Action::program},
                                           FkeyCase{"F4_vt220", "\x1b[14~", Action::rolvek},
                                           FkeyCase{"ShiftF4_rxvt", "\x1b[26~", Action::rolvek}),
                         [](const ::testing::TestParamInfo<FkeyCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------

TEST(ProgramInTerminal, HelpScreenAndBackToTheMenu) {
  PtyProcess p(MENUSHELL_BINARY, {},
               with_files({{"MAIN.MNU", "A,First item,echo a\r\nB,Second item,echo b\r\n"},
                           {"MENU.HLP", "Line one\r\nLine two, with a comma\r\nLine three\r\n"}}));
  ASSERT_TRUE(reach_menu(p));
  p.send("b?");  // the help resets the highlight to A afterwards
  const Emulator& e = p.screen();
  ASSERT_TRUE(shows(p, [&] { return row_starting(e, "   Press Any Key to Continue ...") == 5; }))
      << e.row_text(5);
  const std::string pad(80, ' ');
  EXPECT_EQ(span(e, 1, 1, ("Line one" + pad).substr(0, 80), kWhite, kBlue), "");
  EXPECT_EQ(span(e, 2, 1, ("Line two, with a comma" + pad).substr(0, 80), kWhite, kBlue), "");
  EXPECT_EQ(span(e, 3, 1, ("Line three" + pad).substr(0, 80), kWhite, kBlue), "");
  EXPECT_EQ(span(e, 4, 1, pad, kWhite, kBlue), "");
  EXPECT_EQ(span(e, 5, 1, "   Press Any Key to Continue ...", kYellow, kBlue), "");
  EXPECT_EQ(colours_at(e, 25, 1, 80, kWhite, kBlue), "");  // the whole screen is blue

  // The key is dropped: X would otherwise show the idle screen.
  p.send("x");
  ASSERT_TRUE(shows(p, [&] { return menu_with_a_highlighted(e); })) << e.row_text(14);
  EXPECT_EQ(span(e, 15, 3, " B ", kWhite, kBlack), "");
  EXPECT_EQ(span(e, 25, 70, "A", kYellow, kBlack), "");
  for (int r : {1, 2, 24, 25})
    EXPECT_EQ(backgrounds_at(e, r, 1, 30, kBlack), "");  // no blue left behind
}

// ---------------------------------------------------------------------------

// A 176-byte directory record: nine fields of widths 6, 30, 30, 30, 20, 2,
// 10, 18 and 30, side by side, each padded with blanks.
std::string record(const std::array<std::string, 9>& fields) {
  constexpr std::array<std::size_t, 9> kWidths = {6, 30, 30, 30, 20, 2, 10, 18, 30};
  std::string r;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string f = fields[i].substr(0, kWidths[i]);
    f.resize(kWidths[i], ' ');
    r += f;
  }
  return r;
}

TEST(ProgramInTerminal, DirectorySearchPausesAfterTheSeventhMatchAndEndsAtTheIdleBox) {
  // Ten records; the 4th and 9th do not hold the search text.
  std::string file;
  for (int i = 1; i <= 10; ++i) {
    const std::string num = i == 10 ? "R00010" : "R0000" + std::to_string(i);
    const bool other = i == 4 || i == 9;
    file +=
        record({num, (other ? "JONES KIM " : "SMITH PAT ") + std::to_string(i), "12 HIGH STREET",
                "not shown", "SPRINGFIELD", "IL", "62701", "555-0101", "pat@example.com"});
  }
  ASSERT_EQ(file.size(), 10u * 176u);
  PtyProcess p(MENUSHELL_BINARY, {},
               with_files({{"MAIN.MNU", "A,First item,echo a\r\n1S,Phone list,PHONES.DIR\r\n"},
                           {"PHONES.DIR", file}}));
  ASSERT_TRUE(reach_menu(p));
  p.send(keys::kF1);
  const Emulator& e = p.screen();
  ASSERT_TRUE(shows(p, [&] {
    return span(e, 3, 1, "Phone list --- ENTER SEARCH STRING ? ", kCyan, kBlack).empty();
  })) << e.row_text(3);
  p.send("smith\r");

  const std::string kPause = "*** Press RETURN to Continue or ESC to end";
  ASSERT_TRUE(shows(p, [&] { return row_starting(e, kPause) > 0; }));
  const int pause = row_starting(e, kPause);
  ASSERT_GE(pause, 4);
  EXPECT_EQ(colours_at(e, pause, 1, static_cast<int>(kPause.size()), kCyan, kBlack), "");
  EXPECT_EQ(text_at(e, pause - 1, 1, 80), std::string(80, ' '));
  // The seventh match (record 8) right above, field by field in its colours.
  const int first = pause - 3;
  EXPECT_EQ(span(e, first, 1, "R00008", kLightRed, kBlack), "");
  EXPECT_EQ(span(e, first, 9, ("SMITH PAT 8" + std::string(30, ' ')).substr(0, 30), kWhite, kBlack),
            "");
  EXPECT_EQ(span(e, first, 41, "IL", kBrown, kBlack), "");
  EXPECT_EQ(span(e, first, 44, ("12 HIGH STREET" + std::string(30, ' ')).substr(0, 30), kLightGrey,
                 kBlack),
            "");
  EXPECT_EQ(span(e, first + 1, 1, "SPRINGFIELD         ", kLightGrey, kBlack), "");
  EXPECT_EQ(span(e, first + 1, 22, "62701     ", kLightGrey, kBlack), "");
  EXPECT_EQ(span(e, first + 1, 33, "555-0101          ", kLightCyan, kBlack), "");
  EXPECT_EQ(span(e, first + 1, 51, ("pat@example.com" + std::string(30, ' ')).substr(0, 30),
                 kLightBlue, kBlack),
            "");
  EXPECT_EQ(text_at(e, first - 3, 1, 6), "R00007");
  EXPECT_FALSE(e.contains("R00010"));  // the eighth match waits for the key
  EXPECT_FALSE(e.contains("JONES"));
  EXPECT_FALSE(e.contains("not shown"));

  p.send(keys::kEnter);
  const std::string kEnd =
      "All occurences found -- Press RETURN to end -- or any other key to search again";
  ASSERT_TRUE(shows(p, [&] { return row_starting(e, kEnd) > 0; }));
  const int end = row_starting(e, kEnd);
  EXPECT_EQ(text_at(e, end - 3, 1, 6), "R00010");
  EXPECT_EQ(colours_at(e, end - 3, 1, 6, kLightRed, kBlack), "");
  EXPECT_FALSE(e.contains("JONES"));

  // Enter ends the search at the idle screen; its box takes the second place
  // of the sequence (the first box stood at row 16, column 17).
  p.send(keys::kEnter);
  ASSERT_TRUE(shows(p, [&] { return idle_box_at(e, 18, 30); })) << e.row_text(20);
  EXPECT_FALSE(e.contains("R000"));
  EXPECT_EQ(read_file(p.dir() + "/PHONES.DIR"), file);  // only read
  EXPECT_FALSE(read_file(p.dir() + "/NEXTJOB.BAT").has_value());
}

// Every signal whose default action ends the program, at the menu and in
// the middle of a pause: the terminal modes come back as `stty -g` saw them
// before the start, the cursor shows, the screen stays as it was, and the
// parent sees the program end by that signal.
struct EndSignalCase {
  int sig;
  const char* name;
};
constexpr EndSignalCase kEndSignals[] = {
    {SIGABRT, "ABRT"}, {SIGSEGV, "SEGV"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},   {SIGILL, "ILL"},
    {SIGPIPE, "PIPE"}, {SIGXCPU, "XCPU"}, {SIGALRM, "ALRM"}, {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"},
    {SIGTERM, "TERM"}, {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"},
};

void PrintTo(const EndSignalCase& c, std::ostream* os) {
  *os << "SIG" << c.name;
}

class EndBySignal : public ::testing::TestWithParam<std::tuple<EndSignalCase, bool>> {};

TEST_P(EndBySignal, GivesTheTerminalBackAndEndsByTheSameSignal) {
  const auto [c, in_pause] = GetParam();
  PtyProcess p(MENUSHELL_BINARY, {},
               with_files({{"MAIN.MNU", "A,First item,echo a\r\n1C,Away,x\r\n"}}));
  ASSERT_NE(p.stty_at_start(), "stty failed");
  ASSERT_TRUE(reach_menu(p));
  EXPECT_NE(p.stty_settings(), p.stty_at_start());  // keys come raw while it runs
  const std::string kAway = "I Am Currently Out Of The Office";
  if (in_pause) {
    // The away screen holds each of its frames for a pause of seconds.
    p.send(keys::kF1);
    ASSERT_TRUE(shows(p, [&] { return p.screen().contains("Input the Message"); }));
    p.send("gone\r");
    ASSERT_TRUE(shows(p, [&] { return p.screen().contains(kAway); }));
  }
  p.kill(c.sig);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFSIGNALED(p.status()) && WTERMSIG(p.status()) == c.sig) << p.status();
  EXPECT_EQ(p.stty_settings(), p.stty_at_start());
  EXPECT_TRUE(p.screen().cursor_visible());
  EXPECT_TRUE(p.screen().pen_is_default());
  // The screen stays as the program left it.
  EXPECT_EQ(p.screen().contains(kAway), in_pause);
  EXPECT_EQ(menu_with_a_highlighted(p.screen()), !in_pause);
  EXPECT_FALSE(read_file(p.dir() + "/NEXTJOB.BAT").has_value());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndBySignal,
                         ::testing::Combine(::testing::ValuesIn(kEndSignals), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<EndSignalCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_InAPause" : "_AtTheMenu");
                         });

}  // namespace
}  // namespace ms::test
