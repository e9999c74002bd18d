// Ways out through what the menu shows and runs, over a real SSH session in
// both setups: a pager's or the manual's shell escape runs nothing, and
// terminal control sequences written into menu files (a menu label, the help
// text, a directory record) never reach the client's terminal: the program
// draws their bytes as characters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "both_setups.hpp"
#include "login_site.hpp"
#include "menu_session.hpp"

namespace ms::test {
namespace {

constexpr const char* kPagerMenu =
    "A,Pager,less PAGE.TXT\r\n"
    "B,Manual,man -l PAGE.1\r\n";

constexpr const char* kManualPage =
    ".TH PAGE 1\n.SH NAME\npage \\- a page for the test\n.SH DESCRIPTION\nThe manual's text.\n";

class EscapePrograms : public BothSetups {
 protected:
  static void SetUpTestSuite() { servers_ = new LoginServers(kPagerMenu, {"utf8 = yes"}); }
  void SetUp() override {
    BothSetups::SetUp();
    if (HasFatalFailure()) return;
    site().clear_records();
  }
};

// less refuses each of its commands that run a program while LESSSECURE is
// set, as login mode sets it for every job: the shell escape with a command
// and alone, the pipe and the editor.
void try_pager_escapes(MenuSession& s, const std::string& text) {
  ASSERT_TRUE(s.wait_screen(text)) << s.dump();
  for (const char* escape : {"!id\r", "!\r", "|", "v"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(escape)));
    s.send(std::string(1, escape[0]));
    ASSERT_TRUE(s.wait_screen("Command not available")) << s.dump();
    s.send(std::string(escape).substr(1) + "\r");
    ASSERT_TRUE(s.wait_gone("Command not available")) << s.dump();
  }
  s.send("q");
}

TEST_P(EscapePrograms, APagersShellEscapeRunsNothing) {
  site().write_menu_file("PAGE.TXT", "The pager's text.\n");
  site().write_menu_file("PAGE.1", kManualPage);
  struct Row {
    const char* what;
    const char* letter;
    const char* text;  // what the pager shows
    const char* label;
  };
  const Row rows[] = {
      {"less", "a", "The pager's text.", "Pager"},
      {"man, through MANPAGER=less", "b", "The manual's text.", "Manual"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    site().clear_records();
    MenuSession s(server());
    ASSERT_TRUE(s.open_menu("Pager")) << s.dump();
    s.send(std::string(row.letter) + "\r");
    try_pager_escapes(s, row.text);
    ASSERT_TRUE(s.open_menu("Pager")) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_end()) << s.dump();
    EXPECT_EQ(s.output().find("uid="), std::string::npos) << s.dump();
    EXPECT_EQ(s.output().find("menushell-nologin"), std::string::npos) << s.dump();
    EXPECT_EQ(shell_prompt_in(s.output()), "") << s.dump();
    EXPECT_EQ(events_differ(events(site()),
                            {"event=session_start",
                             std::string("event=job_chosen menu=MAIN.MNU item=") +
                                 static_cast<char>(row.letter[0] - 32) + " label=" + row.label,
                             "event=job_end status=0", "event=session_end how=quit"}),
              "");
  }
}

// Control sequences a terminal acts on: setting the clipboard (OSC 52),
// reporting the window title back as typed input (CSI 21 t), the same two
// as 8-bit C1 controls, and a carriage return with a shell's prompt after it.
constexpr const char* kSequences =
    "\x1b]52;c;SGk=\x07X\x1b[21tY\x9b"
    "21t\x9d"
    "0;T\x07\r$ Z";
// How the program draws them in UTF-8: ESC and the C1 bytes as their code
// page 437 glyphs, BEL as the bell, the carriage return as a line break.
constexpr const char* kDrawn =
    "\u2190]52;c;SGk=X\u2190[21tY\u00a2"
    "21t\u00a5"
    "0;T";

std::string sequence_menu() {
  return std::string("D1=\x1b]0;title\x07Title\r\n") + "A,\"Esc " + kSequences +
         "\",echo done-$((6*7))\r\n1S,Phones,PHONES.DIR\r\n";
}

std::string sequence_record() {
  std::string r(176, ' ');
  r.replace(0, 5, "SMITH");
  r.replace(6, 13, "\x1b]52;c;SGk=\x07");
  r.replace(36, 10, "\x1b[21t\r$ Z");
  r.replace(96, 9,
            "\x9b"
            "21t\x9d"
            "0;T\x07");
  return r;
}

// The code points of a UTF-8 text that are C1 controls (U+0080 to U+009F).
int c1_controls(const std::string& utf8) {
  int n = 0;
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
    if (static_cast<unsigned char>(utf8[i]) == 0xC2 &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80)
      ++n;
  return n;
}

TEST_P(EscapePrograms, ControlSequencesInMenuFilesNeverReachTheClient) {
  site().write_menu_file("MAIN.MNU", sequence_menu());
  site().write_menu_file("MENU.HLP", std::string("Help ") + kSequences + "\r\nLast line\r\n");
  site().write_menu_file("PHONES.DIR", sequence_record());
  struct Row {
    const char* what;
    std::vector<std::string> settings;
    bool utf8;
  };
  const Row rows[] = {
      {"in UTF-8", {"utf8 = yes"}, true},
      {"in ASCII (the C locale)", {"lang = C"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_settings(site(), row.settings);
    site().clear_records();
    MenuSession s(server());
    // The label in the menu, the help text, a found record, and the label
    // again on the wait screen of its job.
    ASSERT_TRUE(s.open_menu("Phones")) << s.dump();
    if (row.utf8) {
      EXPECT_TRUE(s.screen().contains(kDrawn)) << s.dump();
      EXPECT_TRUE(s.screen().contains("\u2190]0;title")) << s.dump();
    }
    // The carriage return is a line break of the program's own: the rest of
    // the label stands at the start of the next row, drawn as cells.
    EXPECT_TRUE(s.screen().contains("$ Z")) << s.dump();
    s.send("?");
    ASSERT_TRUE(s.wait_screen("Last line")) << s.dump();
    if (row.utf8) {
      EXPECT_TRUE(s.screen().contains(std::string("Help ") + kDrawn)) << s.dump();
    }
    s.send(" ");
    ASSERT_TRUE(s.wait_screen("Phones")) << s.dump();
    s.send("\x1bOP");
    ASSERT_TRUE(s.wait_screen("ENTER SEARCH STRING ?")) << s.dump();
    s.send("smith\r");
    ASSERT_TRUE(s.wait_screen("All occurences found")) << s.dump();
    if (row.utf8) {
      EXPECT_TRUE(s.screen().contains("SMITH   \u2190]52;c;SGk=")) << s.dump();
      EXPECT_TRUE(s.screen().contains("\u2190[21t")) << s.dump();
      EXPECT_TRUE(
          s.screen().contains("\u00a2"
                              "21t\u00a5"
                              "0;T"))
          << s.dump();
    }
    s.send("\r");
    ASSERT_TRUE(s.open_menu("Phones")) << s.dump();
    const std::size_t from = s.output().size();
    s.send("\r");
    ASSERT_TRUE(s.wait_output("done-42", from)) << s.dump();
    ASSERT_TRUE(s.open_menu("Phones")) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_end()) << s.dump();

    const std::string& out = s.output();
    EXPECT_EQ(out.find("\x1b]"), std::string::npos) << s.dump();
    EXPECT_EQ(out.find("\x1b[21t"), std::string::npos) << s.dump();
    EXPECT_EQ(c1_controls(out), 0) << s.dump();
    if (!row.utf8) {
      // Nothing but ASCII: no byte that an 8-bit terminal takes for C1.
      EXPECT_EQ(std::count_if(out.begin(), out.end(),
                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                0)
          << s.dump();
    }
    // The records name the label with its control bytes written out.
    const std::string records = site().records();
    EXPECT_EQ(records.find_first_of(std::string("\x1b\x07\r\x9b\x9d", 5)), std::string::npos)
        << records;
    EXPECT_NE(records.find("event=job_chosen menu=MAIN.MNU item=A label="), std::string::npos)
        << records;
  }
  write_settings(site(), {"utf8 = yes"});
  site().write_menu_file("MAIN.MNU", kPagerMenu);
}

INSTANTIATE_TEST_SUITE_P(Setups, EscapePrograms, kEverySetup, setup_param_name);

}  // namespace
}  // namespace ms::test
