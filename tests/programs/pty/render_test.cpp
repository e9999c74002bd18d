// The renderer and the terminal host against libvterm: what a terminal
// shows must equal the model cell by cell (glyph, colours, blink), the
// terminal must never scroll, and every end must give the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "model/cp437.hpp"
#include "model/screen.hpp"
#include "private_terminfo.hpp"
#include "pty_harness.hpp"
#include "screen_checks.hpp"
#include "term/renderer.hpp"

namespace ms::test {
namespace {

using Cells = std::array<Cell, Screen::kRows * Screen::kCols>;

// Up to five differences between the emulator and the cells, described;
// empty when they agree everywhere.
std::string differences(const Emulator& e, const Cells& cells, Colours mode) {
  std::ostringstream out;
  int found = 0;
  for (int r = 1; r <= Screen::kRows && found < 5; ++r) {
    for (int c = 1; c <= Screen::kCols && found < 5; ++c) {
      std::string d = cell_difference(e.cell(r, c), cells[(r - 1) * Screen::kCols + c - 1], mode);
      if (d.empty()) continue;
      out << "(" << r << "," << c << "):" << d << "\n";
      ++found;
    }
  }
  return out.str();
}

Cells cells_of(const Screen& s) {
  Cells cells;
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kCols; ++c) cells[(r - 1) * Screen::kCols + c - 1] = s.cell(r, c);
  return cells;
}

// The model draw_check wrote before a wait.
struct Model {
  int row = 1;
  int col = 1;
  bool cursor_visible = false;
  Cells cells;
};

std::optional<Model> load_model(const std::string& path) {
  std::ifstream f(path);
  std::string word;
  Model m;
  int visible = 0;
  if (!(f >> word >> m.row >> m.col >> visible) || word != "cursor") return std::nullopt;
  m.cursor_visible = visible != 0;
  for (int r = 0; r < Screen::kRows; ++r) {
    std::string line;
    if (!(f >> line) || line.size() != Screen::kCols * 5) return std::nullopt;
    for (int c = 0; c < Screen::kCols; ++c) {
      const std::string cell = line.substr(static_cast<std::size_t>(c) * 5, 5);
      Cell& x = m.cells[r * Screen::kCols + c];
      x.code = static_cast<std::uint8_t>(std::stoi(cell.substr(0, 2), nullptr, 16));
      x.fg = static_cast<std::uint8_t>(std::stoi(cell.substr(2, 1), nullptr, 16));
      x.bg = static_cast<std::uint8_t>(std::stoi(cell.substr(3, 1), nullptr, 16));
      x.blink = cell[4] == '1';
    }
  }
  return m;
}

// Waits until draw_check has written model-<stage>.txt and the terminal
// shows it; `m` receives the model, `why` the differences left on time-out.
bool stage_shown(PtyProcess& p, int stage, Colours mode, Model& m, std::string& why) {
  const std::string path = p.dir() + "/model-" + std::to_string(stage) + ".txt";
  bool ok = p.wait_until([&] {
    std::optional<Model> loaded = load_model(path);
    if (!loaded) {
      why = "no model written";
      return false;
    }
    m = *loaded;
    why = differences(p.screen(), m.cells, mode);
    return why.empty();
  });
  return ok;
}

// ---------------------------------------------------------------------------
// The renderer alone, its frames fed straight into the emulator.

struct RendererVariant {
  const char* name;
  TermCaps caps;
  Colours mode;
};

std::vector<RendererVariant> renderer_variants() {
  RendererVariant plain{"xterm", {}, Colours::sixteen};
  RendererVariant no_glitch{"no_newline_glitch", {}, Colours::sixteen};
  no_glitch.caps.newline_glitch = false;
  RendererVariant eight{"eight_colours", {}, Colours::bold_for_bright};
  eight.caps.colours = 8;
  RendererVariant rgb{"truecolour", {}, Colours::truecolour};
  rgb.caps.truecolour = true;
  RendererVariant mono{"monochrome", {}, Colours::monochrome};
  mono.caps.colours = 0;
  // Every move from tables as an entry gives them (hpa among them), and a
  // reset in two parts, so that no attribute is joined with another.
  RendererVariant entry{"entry_strings", {}, Colours::bold_for_bright};
  entry.caps.colours = 8;
  entry.caps.sgr0 = "\x1b[m\x1b[10m";
  CursorMoves& m = entry.caps.moves;
  m.cup = "\x1b[%i%p1%d;%p2%dH";
  m.hpa = "\x1b[%i%p1%dG";
  m.cuf = "\x1b[%p1%dC";
  m.cub1 = "\b";
  m.cuu = "\x1b[%p1%dA";
  m.cud1 = "\n";
  m.cr = "\r";
  return {plain, no_glitch, eight, rgb, mono, entry};
}

TEST(RendererInEmulator, RandomChangesAlwaysLeaveTheTerminalEqualToTheModel) {
  for (const RendererVariant& v : renderer_variants()) {
    SCOPED_TRACE(v.name);
    Emulator emu(25, 80);
    Renderer r(v.caps);
    Screen s;
    std::mt19937 rng(1234);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int frame = 0; frame < 600; ++frame) {
      int ops = pick(0, 9) < 7 ? pick(1, 3) : pick(4, 40);
      for (int i = 0; i < ops; ++i) {
        int op = pick(0, 99);
        if (op < 50) {
          // A few cells anywhere, any code, any colours.
          s.set_fg(pick(0, 31));
          s.set_bg(pick(0, 15));
          s.move_cursor(pick(1, 25), pick(1, 80));
          for (int n = pick(1, 6); n > 0; --n)
            s.write_glyph(static_cast<std::uint8_t>(pick(0, 255)));
        } else if (op < 75) {
          // Text through the output rules: wraps, scrolls, control codes.
          std::string text;
          for (int n = pick(1, 120); n > 0; --n)
            text += pick(0, 9) == 0 ? "\x07\x09\x0a\x0d\x1c\x1d"[pick(0, 5)]
                                    : static_cast<char>(pick(32, 255));
          s.move_cursor(pick(1, 25), pick(1, 80));
          s.put_text(text);
          s.take_beeps();
        } else if (op < 80) {
          s.move_cursor(pick(23, 25), pick(78, 80));
          s.write_glyph(static_cast<std::uint8_t>(pick(33, 126)));
        } else if (op < 83) {
          s.set_bg(pick(0, 7));
          s.clear();
        } else if (op < 93) {
          s.set_cursor_visible(!s.cursor_visible());
        } else {
          s.move_cursor(pick(1, 25), pick(1, 80));
        }
      }
      emu.feed(r.frame(s));
      std::string diff = differences(emu, cells_of(s), v.mode);
      ASSERT_EQ(diff, "") << "frame " << frame;
      ASSERT_EQ(emu.scrolled_lines(), 0) << "frame " << frame;
      ASSERT_EQ(emu.cursor_visible(), s.cursor_visible()) << "frame " << frame;
      if (s.cursor_visible()) {
        ASSERT_EQ(emu.cursor_row(), s.cursor_row()) << "frame " << frame;
        ASSERT_EQ(emu.cursor_col(), s.cursor_col()) << "frame " << frame;
      }
    }
    emu.feed(r.release(s.cursor_row(), s.cursor_col()));
    EXPECT_TRUE(emu.pen_is_default());
    EXPECT_TRUE(emu.cursor_visible());
  }
}

// ---------------------------------------------------------------------------
// The real host in a pty, with draw_check.

struct TerminalCase {
  const char* name;
  std::vector<std::string> env;
  Colours mode;
  bool private_entry = false;  // TERM is one of private_terminfo()'s
  bool hides_cursor = true;    // the entry has civis
};

class DrawCheck : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(DrawCheck, ShowsEveryStageExactlyAndGivesTheTerminalBack) {
  const TerminalCase& tc = GetParam();
  std::vector<std::string> env = tc.env;
  if (tc.private_entry) {
    if (private_terminfo().empty()) FAIL() << "tic could not compile the test's entries";
    env.push_back("TERMINFO=" + private_terminfo());
  }
  PtyProcess p(DRAW_CHECK_BINARY, {}, {25, 80, env});
  Model m;
  std::string why;

  ASSERT_TRUE(stage_shown(p, 1, tc.mode, m, why)) << why;
  EXPECT_EQ(p.screen().cursor_visible(), !tc.hides_cursor);
  if (tc.mode == Colours::monochrome || tc.mode == Colours::monochrome_no_blink) {
    EXPECT_FALSE(any_sgr_parameter(p.output(), colour_parameter))
        << "a colour sent to a terminal without colours";
  }

  // A diff update, including the bottom-right cell (its write scrolls rows
  // 1 to 24 of the model, but the terminal itself must never scroll).
  p.send("x");
  ASSERT_TRUE(stage_shown(p, 2, tc.mode, m, why)) << why;
  EXPECT_EQ(p.screen().scrolled_lines(), 0);

  // A line entry shows the cursor mark where the typing goes.
  p.send("x");
  ASSERT_TRUE(p.wait_until([&] {
    const Emulator& e = p.screen();
    return e.cursor_visible() && e.cursor_row() == 12 && e.cursor_col() == 30;
  }));
  p.send("hi");
  ASSERT_TRUE(p.wait_until([&] {
    const Emulator& e = p.screen();
    return e.cell(12, 30).glyph == U'h' && e.cell(12, 31).glyph == U'i' && e.cursor_col() == 32;
  }));
  // A refused key sounds the bell.
  p.send(keys::kUp);
  EXPECT_TRUE(p.wait_until([&] { return p.screen().bells() > 0; }));
  p.send(keys::kEnter);

  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0) << p.status();
  std::optional<Model> last = load_model(p.dir() + "/model-3.txt");
  ASSERT_TRUE(last);
  EXPECT_EQ(differences(p.screen(), last->cells, tc.mode), "");
  EXPECT_TRUE(p.screen().cursor_visible());
  EXPECT_EQ(p.screen().cursor_row(), last->row);
  EXPECT_EQ(p.screen().cursor_col(), last->col);
  EXPECT_TRUE(p.screen().pen_is_default());
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  EXPECT_EQ(p.screen().scrolled_lines(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, DrawCheck,
    ::testing::Values(
        TerminalCase{"xterm_256color", {}, Colours::sixteen},
        TerminalCase{"xterm_8_colours", {"TERM=xterm"}, Colours::bold_for_bright},
        TerminalCase{"truecolor", {"COLORTERM=truecolor"}, Colours::truecolour},
        TerminalCase{"no_terminfo", {"TERM"}, Colours::bold_for_bright},
        TerminalCase{"linux", {"TERM=linux"}, Colours::bold_for_bright},
        // Colours and attributes that cannot be joined into
        // one SGR: each string as the entry has it.
        TerminalCase{"setf_8_colours", {"TERM=setf8"}, Colours::bold_for_bright, true},
        TerminalCase{"setaf_16_colours", {"TERM=setaf16"}, Colours::sixteen, true},
        // No colours: an entry without them turns COLORTERM off.
        TerminalCase{
            "vt100", {"TERM=vt100", "COLORTERM=truecolor"}, Colours::monochrome, false, false},
        TerminalCase{
            "xterm_mono", {"TERM=xterm-mono"}, Colours::monochrome_no_blink, false, false}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, GivesTheTerminalBackAndDiesOfTheSignal) {
  PtyProcess p(DRAW_CHECK_BINARY);
  Model m;
  std::string why;
  ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  EXPECT_FALSE(same_modes(p.modes_now(), p.modes_at_start()));  // raw while it runs
  p.kill(GetParam());
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFSIGNALED(p.status()) && WTERMSIG(p.status()) == GetParam()) << p.status();
  // Frames go out whole: nothing needs cutting off (a VT100 shows CAN).
  EXPECT_EQ(p.output().find('\x18'), std::string::npos);
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  EXPECT_TRUE(p.screen().cursor_visible());
  EXPECT_TRUE(p.screen().pen_is_default());
  EXPECT_EQ(p.screen().cursor_row(), m.row);
  EXPECT_EQ(p.screen().cursor_col(), m.col);
  EXPECT_EQ(differences(p.screen(), m.cells, Colours::sixteen), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "SIG" + std::string(sigabbrev_np(info.param));
                         });

TEST(TerminalHost, ASignalWhileAJobFileIsWrittenLeavesNoFileOfIt) {
  PtyProcess p(DRAW_CHECK_BINARY, {"output"}, {});
  Model m;
  std::string why;
  ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(p.dir()))
      out.push_back(e.path().filename().string());
    return out;
  };
  ASSERT_EQ(names().size(), 2u);  // the model and the job file being written
  p.kill(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFSIGNALED(p.status()) && WTERMSIG(p.status()) == SIGTERM) << p.status();
  EXPECT_EQ(names(), std::vector<std::string>{"model-1.txt"});
}

TEST(TerminalHost, TerminateGivesTheTerminalBackAndEndsByAbort) {
  PtyProcess p(DRAW_CHECK_BINARY, {"terminate"}, {});
  Model m;
  std::string why;
  ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  p.send("x");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFSIGNALED(p.status()) && WTERMSIG(p.status()) == SIGABRT) << p.status();
  EXPECT_EQ(p.stty_settings(), p.stty_at_start());
  EXPECT_TRUE(p.screen().cursor_visible());
  EXPECT_TRUE(p.screen().pen_is_default());
  EXPECT_EQ(p.screen().cursor_row(), m.row);
  EXPECT_EQ(p.screen().cursor_col(), m.col);
}

TEST(TerminalHost, AnotherProgramStartsOnTheTerminalAsTheShellLeftIt) {
  PtyProcess p(DRAW_CHECK_BINARY, {"exec", "./next.sh"}, {});
  Model m;
  std::string why;
  ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  {
    std::ofstream script(p.dir() + "/next.sh");
    script << "#!/bin/sh\necho started; read line\n";
  }
  chmod((p.dir() + "/next.sh").c_str(), 0755);
  p.send("x");
  ASSERT_TRUE(p.wait_until([&] { return p.screen().contains("started"); }));
  // The program sees the modes the shell had, the cursor shown, plain
  // attributes; it writes below what the menu left on the screen.
  EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  EXPECT_TRUE(p.screen().cursor_visible());
  EXPECT_TRUE(p.screen().pen_is_default());
  EXPECT_EQ(p.screen().cell(1, 2).glyph, kCp437[1]);
  EXPECT_EQ(p.screen().cell(2, 1).glyph, U'@');
  EXPECT_EQ(p.screen().cursor_row(), 25);  // "started" went out at row 24
  p.send("\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0) << p.status();
}

TEST(TerminalHost, AProgramThatCannotStartEndsWithAMessageAndStatus127) {
  // A name that would clear the screen, and a byte that is no character:
  // shown, never acted on.
  const std::pair<std::string, std::string> names[] = {
      {"./missing", "./missing"}, {"./mi\x1b[2J\x81ssing", "./mi\\033[2J\\201ssing"}};
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(shown);
    PtyProcess p(DRAW_CHECK_BINARY, {"exec", name}, {});
    Model m;
    std::string why;
    ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
    p.send("x");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 127) << p.status();
    EXPECT_TRUE(p.screen().contains("cannot start " + shown)) << p.screen().row_text(25);
    if (name != shown) {
      EXPECT_EQ(p.output().find(name), std::string::npos);
    }
    EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  }
}

TEST(TerminalHost, TooSmallATerminalShowsANoticeUntilItGrows) {
  // Shrinking while running, then growing again: redrawn in full.
  {
    PtyProcess p(DRAW_CHECK_BINARY);
    Model m;
    std::string why;
    ASSERT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
    p.resize(20, 60);
    EXPECT_TRUE(p.wait_until([&] {
      return p.screen().contains("menushell needs a terminal of at least 80x25;") &&
             p.screen().contains("this one is 60x20.") &&
             p.screen().contains("press Ctrl-C to quit");
    }));
    p.resize(25, 80);
    EXPECT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  }
  // Starting small.
  {
    PtyProcess p(DRAW_CHECK_BINARY, {}, {24, 80, {}});
    EXPECT_TRUE(p.wait_until([&] { return p.screen().contains("this one is 80x24"); }));
    p.resize(25, 80);
    Model m;
    std::string why;
    EXPECT_TRUE(stage_shown(p, 1, Colours::sixteen, m, why)) << why;
  }
}

// Runs `program` with no terminal at all: stdin /dev/null, stdout and
// stderr pipes, a new session without a controlling terminal.
struct Detached {
  bool ended = false;
  int status = 0;
  std::string out;
  std::string err;
};

Detached run_detached(const std::string& program) {
  Detached d;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return d;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  close(out[1]);
  close(err[1]);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_pipes = 2;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < end) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[512];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? d.out : d.err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &d.status, WNOHANG) == pid) {
      d.ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!d.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &d.status, 0);
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  return d;
}

TEST(TerminalHost, WithoutATerminalEndsAtOnceWithOneLineOnStderr) {
  for (const char* program : {DRAW_CHECK_BINARY, MENUSHELL_BINARY}) {
    SCOPED_TRACE(program);
    Detached d = run_detached(program);
    ASSERT_TRUE(d.ended);
    EXPECT_TRUE(WIFEXITED(d.status) && WEXITSTATUS(d.status) != 0) << d.status;
    EXPECT_EQ(d.out, "");
    ASSERT_GT(d.err.size(), 1u);
    EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << d.err;
    EXPECT_EQ(d.err.back(), '\n') << d.err;
  }
}

}  // namespace
}  // namespace ms::test
