#include "term/terminfo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
        unsetenv("TERMINFO");
        const Terminfo info = read_terminfo(STDOUT_FILENO);
        ChildChecks check;
        check("no keys", info.keys.empty());
        check("addressable", info.addressable);
        check("8 colours", info.caps.colours == 8);
        check("no newline glitch", !info.caps.newline_glitch);
        check.end();
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace ms
