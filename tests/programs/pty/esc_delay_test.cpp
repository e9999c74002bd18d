// ESCDELAY in a real terminal: a user on a slow link sets a longer lone-ESC
// wait, and the program holds an ESC that long for the rest of a sequence; a
// value it cannot use leaves the usual 25 ms.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "pty_harness.hpp"

namespace ms::test {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The letter the selection loop echoes for the highlighted item.
char32_t echoed_letter(const Emulator& e) {
  return e.cell(25, 70).glyph;
}

// The program at its top menu, item A highlighted, with ESCDELAY set as
// given (unset when empty).
struct AtTopMenu {
  explicit AtTopMenu(std::optional<std::string> escdelay)
      : p(MENUSHELL_BINARY, {}, options(escdelay)) {
    ready = p.wait_until([&] { return p.screen().contains("Press any Key!"); });
    if (!ready) return;
    p.send(" ");
    ready = p.wait_until([&] { return echoed_letter(p.screen()) == U'A'; });
  }
  static PtyProcess::Options options(const std::optional<std::string>& escdelay) {
    PtyProcess::Options o;
    o.env = {escdelay ? "ESCDELAY=" + *escdelay : "ESCDELAY"};
    o.prepare = [](const std::string& dir) {
      std::ofstream(dir + "/MAIN.MNU", std::ios::binary) << "A,First,echo a\r\nB,Second,echo b\r\n";
    };
    return o;
  }

  // Sends a lone Esc, which quits at the top menu, and returns how many ms
  // the program took to end (-1 when it did not end within 3 s).
  std::int64_t ms_to_quit_on_esc() {
    const Clock::time_point sent = Clock::now();
    p.send("\x1b");
    if (!p.wait_exit(3000)) return -1;
    return ms_since(sent);
  }

  std::string job() const {
    std::ifstream f(p.dir() + "/NEXTJOB.BAT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  PtyProcess p;
  bool ready = false;
};

TEST(EscDelayInTerminal, LongerWaitKeepsSplitSequencesAndDelaysALoneEsc) {
  AtTopMenu m("400");
  ASSERT_TRUE(m.ready) << m.p.screen().row_text(25);

  // Down whose last two bytes come 200 ms after its ESC: still Down.
  m.p.send("\x1b");
  m.p.pump(200);
  m.p.send("[B");
  ASSERT_TRUE(m.p.wait_until([&] { return echoed_letter(m.p.screen()) == U'B'; }, 2000))
      << m.p.screen().row_text(25);

  // A lone Esc quits, but only once the 400 ms are up.
  std::int64_t took = m.ms_to_quit_on_esc();
  EXPECT_GE(took, 390);
  EXPECT_LT(took, 1000);
  EXPECT_TRUE(WIFEXITED(m.p.status()) && WEXITSTATUS(m.p.status()) == 0);
  EXPECT_EQ(m.job(), "\x1a");
}

TEST(EscDelayInTerminal, UnusableValuesKeepTheUsualWait) {
  // Each of these, if misread as 2000 or more, would hold the Esc that long:
  // far above what a loaded machine adds to the quit (its job file is
  // synced to the disk before the program ends).
  const std::optional<std::string> values[] = {std::nullopt, "",      "2000ms", "-2000",
                                               "+2000",      "10001", "2e3",    " 2000"};
  for (const auto& v : values) {
    SCOPED_TRACE(v ? "ESCDELAY='" + *v + "'" : "ESCDELAY unset");
    AtTopMenu m(v);
    ASSERT_TRUE(m.ready) << m.p.screen().row_text(25);
    std::int64_t took = m.ms_to_quit_on_esc();
    EXPECT_GE(took, 20);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(m.job(), "\x1a");
  }
}

}  // namespace
}  // namespace ms::test
