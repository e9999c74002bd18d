#include "term/terminfo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace ms {
namespace {

// Each case sets TERM, so it runs in a fresh process of its own.
class TerminfoTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TerminfoTest, ReadsTheKeysAndTheOutputOfTheEntry) {
  EXPECT_EXIT(
      {
        setenv("TERM", "xterm", 1);
        unsetenv("COLORTERM");
        const Terminfo info = read_terminfo(STDOUT_FILENO);
        bool ok = !info.keys.empty() && info.addressable && info.caps.auto_margins &&
                  !info.caps.cnorm.empty() && !info.caps.truecolour;
        bool has_f1 = false;
        for (const auto& [seq, key] : info.keys) {
          ok = ok && seq.size() >= 2 && seq[0] == '\x1b';
          has_f1 = has_f1 || (seq == "\x1bOP" && key == KeyEvent::scan(scan::kF1));
        }
        // A second reading gives the same: nothing is kept from the first.
        const Terminfo again = read_terminfo(STDOUT_FILENO);
        ok = ok && again.keys == info.keys && again.caps.cnorm == info.caps.cnorm;
        std::exit(ok && has_f1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(TerminfoTest, UnknownTerminalGivesTheLeastAndSaysNothing) {
  EXPECT_EXIT(
      {
        setenv("TERM", "no-such-terminal-type", 1);
        unsetenv("TERMINFO");
        const Terminfo info = read_terminfo(STDOUT_FILENO);
        std::exit(info.keys.empty() && info.addressable && info.caps.colours == 8 &&
                          !info.caps.newline_glitch
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace ms
