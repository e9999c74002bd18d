#include "term/terminfo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "term/renderer.hpp"

namespace ms {
namespace {

// Each case sets TERM, so it runs in a fresh process of its own.
class TerminfoTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The checks of a case in its own process, where a failed EXPECT never
// reaches the report: every check that fails is named on standard error,
// which the failed test shows, and the process ends with status 1 when one
// did.
class ChildChecks {
 public:
  void operator()(const char* what, bool ok) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    failed_ = true;
  }
  [[noreturn]] void end() const { std::exit(failed_ ? 1 : 0); }

 private:
  bool failed_ = false;
};

TEST_F(TerminfoTest, ReadsTheKeysAndTheOutputOfTheEntry) {
  EXPECT_EXIT(
      {
        setenv("TERM", "xterm", 1);
        unsetenv("COLORTERM");
        const Terminfo info = read_terminfo(STDOUT_FILENO);
        ChildChecks check;
        check("the entry names keys", !info.keys.empty());
        check("the terminal is addressable", info.addressable);
        check("the terminal has automatic margins", info.caps.auto_margins);
        check("the entry shows the cursor (cnorm)", !info.caps.cnorm.empty());
        check("no true colour without COLORTERM", !info.caps.truecolour);
        bool escapes = true;
        bool has_f1 = false;
        for (const auto& [seq, key] : info.keys) {
          escapes = escapes && seq.size() >= 2 && seq[0] == '\x1b';
          has_f1 = has_f1 || (seq == "\x1bOP" && key == KeyEvent::scan(scan::kF1));
        }
        check("every key sequence is ESC and more", escapes);
        check("F1 is ESC O P", has_f1);
        // A second reading gives the same: nothing is kept from the first.
        const Terminfo again = read_terminfo(STDOUT_FILENO);
        check("a second reading gives the same keys", again.keys == info.keys);
        check("a second reading gives the same cnorm", again.caps.cnorm == info.caps.cnorm);
        check.end();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(TerminfoTest, UnknownTerminalGivesTheLeastAndSaysNothing) {
  EXPECT_EXIT(
      {
        setenv("TERM", "no-such-terminal-type", 1);
        setenv("COLORTERM", "truecolor", 1);
        unsetenv("TERMINFO");
        const Terminfo info = read_terminfo(STDOUT_FILENO);
        ChildChecks check;
        check("no keys", info.keys.empty());
        check("addressable", info.addressable);
        check("8 colours", info.caps.colours == 8);
        check("no newline glitch", !info.caps.newline_glitch);
        check("the built-in tables", info.caps.moves.cup.empty() && info.caps.fg.empty() &&
                                         info.caps.civis == TermCaps{}.civis);
        check("COLORTERM is honoured", info.caps.truecolour);
        check.end();
      },
      testing::ExitedWithCode(0), "^$");
}

// A screen with a bit of everything: colours, bright ones, blink, a
// background, box lines; then a change like a highlight move.
std::string sample_frames(Renderer& r) {
  Screen s;
  std::string out = r.frame(s);
  for (int i = 0; i < 40; ++i) {
    s.set_fg(i % 32);
    s.set_bg(i % 8);
    s.move_cursor(1 + i % 24, 1 + (i * 7) % 79);
    s.put_text("Item \xC9\xCD\xBB");
  }
  out += r.frame(s);
  s.set_fg(0);
  s.set_bg(7);
  s.move_cursor(14, 3);
  s.put_text(" J ==> Invoices");
  out += r.frame(s);
  return out;
}

TEST_F(TerminfoTest, EachEntryGivesWhatItSaysAndNoMore) {
  struct Case {
    const char* term;
    const char* colorterm;
    void (*checks)(const Terminfo&, ChildChecks&);
  };
  const Case cases[] = {
      // xterm-256color is what the built-in tables are: every frame the same.
      {"xterm-256color", nullptr,
       [](const Terminfo& info, ChildChecks& check) {
         check("the ANSI cursor address", info.caps.moves.cup.empty());
         check("sixteen colours", info.caps.colours >= 16 && info.caps.fg.size() == 16);
         Renderer read(info.caps);
         Renderer built_in;
         check("the same frames as the built-in tables",
               sample_frames(read) == sample_frames(built_in));
       }},
      // No colours: COLORTERM is off; no civis, so none.
      {"vt100", "truecolor",
       [](const Terminfo& info, ChildChecks& check) {
         check("no colours", info.caps.colours == 0 && info.caps.fg.empty());
         check("no true colour", !info.caps.truecolour);
         check("reverse video", info.caps.rev == "\x1b[7m");
         check("no civis", info.caps.civis.empty());
         check("shows the highlight", info.shows_highlight);
       }},
      // Addressed by ESC Y, but without a way to show the highlight.
      {"vt52", nullptr,
       [](const Terminfo& info, ChildChecks& check) {
         check("addressable", info.addressable);
         const MoveTable moves(info.caps.moves);
         check("ESC Y row col",
               moves.address(1, 1) == "\x1bY  " && moves.address(25, 80) == "\x1bY8o");
         check("right by ESC C", moves.right(2) ==
                                     "\x1b"
                                     "C\x1b"
                                     "C");
         check("cannot show the highlight", !info.shows_highlight);
       }},
      // am without xenl or rmam, and no civis.
      {"cons25", nullptr,
       [](const Terminfo& info, ChildChecks& check) {
         check("no civis", info.caps.civis.empty() && !info.caps.cnorm.empty());
         check("no rmam", info.caps.rmam.empty() && info.caps.auto_margins);
         check("eight colours", info.caps.colours == 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EXIT(
        {
          setenv("TERM", c.term, 1);
          if (c.colorterm != nullptr)
            setenv("COLORTERM", c.colorterm, 1);
          else
            unsetenv("COLORTERM");
          unsetenv("TERMINFO");
          ChildChecks check;
          c.checks(read_terminfo(STDOUT_FILENO), check);
          check.end();
        },
        testing::ExitedWithCode(0), "");
  }
}

// Entries of our own for the bell, compiled with tic into a directory that
// is removed when the tests end.
const std::string& bell_entries() {
  struct Compiled {
    Compiled() {
      char tmpl[] = "/tmp/menushell-bell-terminfo-XXXXXX";
      if (mkdtemp(tmpl) == nullptr) return;
      dir = tmpl;
      std::ofstream(dir + "/entries.src")
          // A visual bell with a delay in it, as some entries give it.
          << "flashbel|a bell that flashes the screen,\n"
             "\tbel=\\E[?5h$<100/>\\E[?5l, use=xterm-256color,\n"
             // No bel at all.
             "nobel|an xterm without a bell,\n\tbel@, use=xterm,\n"
             // A bel longer than any real one: a broken entry.
             "longbel|a bell of 100 bytes,\n\tbel="
          << std::string(100, 'x') << ", use=vt100,\n";
      const std::string tic = "tic -x -o '" + dir + "' '" + dir + "/entries.src' 2>&1";
      EXPECT_EQ(std::system(tic.c_str()), 0);
    }
    ~Compiled() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
  };
  static const Compiled compiled;
  EXPECT_TRUE(std::filesystem::exists(compiled.dir + "/n/nobel"));
  return compiled.dir;
}

// The bell is the entry's own, padding left out, and BEL where it has none
// (or none that is usable); the request to grow goes to an xterm only,
// whether terminfo knows the name or not.
TEST_F(TerminfoTest, TheBellIsTheEntrysAndTheSizeRequestGoesToXtermsOnly) {
  const struct Case {
    const char* term;
    bool own;  // one of bell_entries()
    const char* bel;
    const char* grow;  // the request for 25x80
  } cases[] = {
      {"xterm-256color", false, "\a", "\x1b[8;25;80t"},
      {"xterm", false, "\a", "\x1b[8;25;80t"},
      {"linux", false, "\a", ""},
      {"vt100", false, "\a", ""},
      {"screen", false, "\a", ""},
      {"screen-256color", false, "\a", ""},
      {"vt52", false, "\a", ""},
      {"no-such-terminal-type", false, "\a", ""},
      {"xterm-no-such-type", false, "\a", "\x1b[8;25;80t"},
      {"flashbel", true, "\x1b[?5h\x1b[?5l", ""},
      {"nobel", true, "\a", ""},
      {"longbel", true, "\a", ""},
  };
  const std::string own = bell_entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EXIT(
        {
          setenv("TERM", c.term, 1);
          if (c.own)
            setenv("TERMINFO", own.c_str(), 1);
          else
            unsetenv("TERMINFO");
          const TermCaps caps = read_terminfo(STDOUT_FILENO).caps;
          ChildChecks check;
          check("the bell", caps.bel == c.bel);
          check("the request to grow", expand_cap(caps.resize, 25, 80) == c.grow);
          check.end();
        },
        testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(expand_cap(size_request("xterm"), 30, 132), "\x1b[8;30;132t");
  EXPECT_EQ(size_request(nullptr), "");
  EXPECT_EQ(TermCaps{}.bel, "\a");
  EXPECT_EQ(TermCaps{}.resize, "");
}

}  // namespace
}  // namespace ms
