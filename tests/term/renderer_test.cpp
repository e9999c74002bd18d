#include "term/renderer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model/cp437.hpp"

namespace ms {
namespace {

// Writes one cell of the model: `fg` may be 16-31 for blinking.
void put(Screen& s, int row, int col, std::uint8_t code, int fg = 7, int bg = 0) {
  s.set_fg(fg);
  s.set_bg(bg);
  s.move_cursor(row, col);
  s.write_glyph(code);
}

// A renderer that has already shown `s` as it stands.
struct Shown {
  explicit Shown(const Screen& s, TermCaps caps = {}) : r(std::move(caps)) { r.frame(s); }
  Renderer r;
};

std::string utf8(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

TEST(Renderer, FirstFrameClearsAndDrawsEveryCellWithTheCursorHidden) {
  Screen s;
  Renderer r;
  std::string f = r.frame(s);
  EXPECT_EQ(f.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[0;37;40m", 0), 0u) << f;
  // 2000 blanks in one pen, and a fresh line by absolute moves after column 80.
  EXPECT_EQ(std::count(f.begin(), f.end(), ' '), 2000);
  EXPECT_NE(f.find("\x1b[25H"), std::string::npos);
}

TEST(Renderer, UnchangedScreenCostsNothing) {
  Screen s;
  Shown sh(s);
  EXPECT_EQ(sh.r.frame(s), "");
  s.move_cursor(10, 10);  // the cursor mark is hidden: its place does not matter
  EXPECT_EQ(sh.r.frame(s), "");
}

TEST(Renderer, OnlyChangedCellsAreSentWithTheCheapestMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // written with 'X' in the start pen
    std::string want;
  };
  const Case cases[] = {
      {"one cell", {{5, 10}}, "\x1b[5;10HX"},
      {"a run", {{5, 10}, {5, 11}, {5, 12}}, "\x1b[5;10HXXX"},
      // A one-cell gap in the same pen is cheaper to write again than to skip.
      {"short gap", {{5, 10}, {5, 12}}, "\x1b[5;10HX X"},
      {"long gap", {{5, 10}, {5, 30}}, "\x1b[5;10HX\x1b[19CX"},
      {"next row start", {{5, 10}, {6, 1}}, "\x1b[5;10HX\r\nX"},
      {"straight down", {{5, 10}, {6, 11}}, "\x1b[5;10HX\nX"},
      {"back one", {{5, 10}, {6, 10}}, "\x1b[5;10HX\n\bX"},
      {"row start", {{1, 1}}, "\x1b[HX"},
      {"column one", {{12, 1}}, "\x1b[12HX"},
      // After column 80 the cursor's place depends on the terminal: absolute.
      {"after last column", {{5, 80}, {6, 1}}, "\x1b[5;80HX\x1b[6HX"},
  };
  for (const Case& c : cases) {
    Screen s;
    Shown sh(s);
    for (auto [row, col] : c.cells) put(s, row, col, 'X');
    EXPECT_EQ(sh.r.frame(s), c.want) << c.name;
    EXPECT_EQ(sh.r.frame(s), "") << c.name;
  }
}

TEST(Renderer, SgrOnlyForWhatChanges) {
  struct Case {
    const char* name;
    TermCaps caps;
    int fg1, bg1, fg2, bg2;
    std::string sgr1, sgr2;  // for the first and second changed cell
  };
  TermCaps eight;
  eight.colours = 8;
  TermCaps rgb;
  rgb.truecolour = true;
  const Case cases[] = {
      {"fg only", {}, 4, 0, 4, 1, "\x1b[31m", "\x1b[44m"},
      {"bright fg", {}, 12, 0, 14, 0, "\x1b[91m", "\x1b[93m"},
      {"fg and bg", {}, 9, 6, 7, 0, "\x1b[94;43m", "\x1b[37;40m"},
      // Attributes go off only by a reset (never SGR 22, 25 or 27: a VT100
      // ignores 22), and what stays is set again.
      {"blink on and off", {}, 16 + 7, 0, 7, 0, "\x1b[5m", "\x1b[0;37;40m"},
      {"blink with colour", {}, 16 + 12, 1, 12, 1, "\x1b[5;91;44m", "\x1b[0;91;44m"},
      {"bold for bright", eight, 14, 0, 6, 0, "\x1b[1;33m", "\x1b[0;33;40m"},
      {"bold stays", eight, 9, 0, 10, 0, "\x1b[1;34m", "\x1b[32m"},
      {"vga brown", rgb, 6, 0, 6, 1, "\x1b[38;2;170;85;0m", "\x1b[48;2;0;0;170m"},
  };
  for (const Case& c : cases) {
    Screen s;
    Shown sh(s, c.caps);
    put(s, 3, 1, 'A', c.fg1, c.bg1);
    EXPECT_EQ(sh.r.frame(s), "\x1b[3H" + c.sgr1 + "A") << c.name;
    put(s, 3, 2, 'B', c.fg2, c.bg2);
    EXPECT_EQ(sh.r.frame(s), c.sgr2 + "B") << c.name;
  }
}

TEST(Renderer, WithoutColoursTheCellsColoursBecomeAttributes) {
  TermCaps mono;
  mono.colours = 0;
  struct Step {
    int fg, bg;
    std::uint8_t code;
    std::string want;
  };
  const Step steps[] = {
      // The highlight bar (black on white) and any other background: reverse.
      {0, 7, 'A', "\x1b[7mA"},
      {15, 1, 'B', "B"},
      // Back to a black background: only a reset turns reverse video off.
      {7, 0, 'C', "\x1b[0mC"},
      // A bright foreground: bold; blinking too.
      {14, 0, 'D', "\x1b[1mD"},
      {16 + 12, 0, 'E', "\x1b[5mE"},
      // Text in its background's colour stays unseen.
      {4, 4, 'F', "\x1b[0;7m "},
      {0, 0, 'G', "\x1b[0m "},
  };
  Screen s;
  Shown sh(s, mono);
  int col = 1;
  for (const Step& st : steps) {
    put(s, 3, col, st.code, st.fg, st.bg);
    EXPECT_EQ(sh.r.frame(s), (col == 1 ? "\x1b[3H" : "") + st.want) << st.code;
    ++col;
  }
}

TEST(Renderer, StringsThatAreNotPlainSgrGoOutEachAsTheEntryHasThem) {
  // A VT52 with reverse video and a private colour scheme: nothing of it may
  // become an ANSI sequence.
  TermCaps caps;
  caps.colours = 8;
  caps.sgr0 = "\x1bq";
  caps.bold = "\x1b!";
  caps.blink.clear();
  caps.rev = "\x1bp";
  for (int n = 0; n < 16; ++n)
    caps.fg.push_back(
        "\x1b"
        "f" +
        std::to_string(n & 7));
  for (int n = 0; n < 8; ++n)
    caps.bg.push_back(
        "\x1b"
        "b" +
        std::to_string(n));
  caps.clear = "\x1bH\x1bJ";
  caps.civis.clear();
  caps.cnorm.clear();
  caps.rmam.clear();
  caps.smam.clear();
  caps.auto_margins = false;
  CursorMoves& m = caps.moves;
  m.cup = "\x1bY%p1%' '%+%c%p2%' '%+%c";
  m.cuf1 =
      "\x1b"
      "C";
  m.cub1 =
      "\x1b"
      "D";
  m.cud1 =
      "\x1b"
      "B";
  m.cr = "\r";

  Screen s;
  s.set_cursor_visible(true);
  Renderer r(caps);
  const std::string first = r.frame(s);
  EXPECT_EQ(first.rfind("\x1bq\x1bH\x1bJ\x1bq\x1b"
                        "f7\x1b"
                        "b0 ",
                        0),
            0u)
      << first;
  EXPECT_EQ(first.find("\x1b["), std::string::npos);
  // A bright colour on blue: bold, colour and background, each on its own.
  put(s, 5, 10, 'X', 9, 1);
  EXPECT_EQ(r.frame(s),
            "\x1bY$)\x1b!\x1b"
            "f1\x1b"
            "b1X");
  // Bold off: a reset, and what stays set again.
  put(s, 5, 11, 'Y', 1, 1);
  EXPECT_EQ(r.frame(s),
            "\x1bq\x1b"
            "f1\x1b"
            "b1Y");
  // A move to the start of the next row: CR and one row down.
  put(s, 6, 1, 'Z', 1, 1);
  s.move_cursor(6, 2);
  EXPECT_EQ(r.frame(s),
            "\r\x1b"
            "BZ");
  EXPECT_EQ(r.release(25, 80), "\x1bq\x1bY8o");
}

TEST(Renderer, EveryCodeIsItsGlyphAndNeverAControlByte) {
  for (int code = 0; code < 256; ++code) {
    Screen s;
    put(s, 7, 7, static_cast<std::uint8_t>(code + 1));
    Shown sh(s);
    put(s, 7, 7, static_cast<std::uint8_t>(code));
    std::string got = sh.r.frame(s);
    EXPECT_EQ(got, "\x1b[7;7H" + utf8(code == 0 ? U' ' : kCp437[code])) << "code " << code;
    for (std::size_t i = 6; i < got.size(); ++i) {
      auto b = static_cast<unsigned char>(got[i]);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "code " << code << " sends byte " << int(b);
    }
  }
  EXPECT_EQ(utf8(kCp437[1]), "\u263A");
  EXPECT_EQ(utf8(kCp437[219]), "\u2588");
}

TEST(Renderer, BottomRightCellNeverScrolls) {
  // With the newline glitch the cell is written plainly; the next move must
  // then be absolute whatever the terminal did.
  {
    Screen s;
    Shown sh(s);
    put(s, 25, 80, 'Z');
    EXPECT_EQ(sh.r.frame(s), "\x1b[25;80HZ");
    put(s, 25, 79, 'Y');
    EXPECT_EQ(sh.r.frame(s), "\x1b[25;79HY");
  }
  // Without it, auto margins go off around the one cell.
  {
    TermCaps caps;
    caps.newline_glitch = false;
    Screen s;
    Shown sh(s, caps);
    put(s, 25, 80, 'Z');
    EXPECT_EQ(sh.r.frame(s), "\x1b[25;80H\x1b[?7lZ\x1b[?7h");
  }
  // No auto margins at all: nothing to guard against.
  {
    TermCaps caps;
    caps.auto_margins = false;
    caps.newline_glitch = false;
    Screen s;
    Shown sh(s, caps);
    put(s, 25, 80, 'Z');
    EXPECT_EQ(sh.r.frame(s), "\x1b[25;80HZ");
  }
}

TEST(Renderer, CursorMarkFollowsTheModel) {
  Screen s;
  Shown sh(s);
  s.set_cursor_visible(true);
  s.move_cursor(10, 5);
  EXPECT_EQ(sh.r.frame(s), "\x1b[10;5H\x1b[?25h");
  // Typing one character: the cell, and the cursor is where it should be.
  s.write_glyph('a');
  EXPECT_EQ(sh.r.frame(s), "a");
  s.move_cursor(10, 5);
  EXPECT_EQ(sh.r.frame(s), "\b");
  s.set_cursor_visible(false);
  EXPECT_EQ(sh.r.frame(s), "\x1b[?25l");
}

TEST(Renderer, InvalidateRedrawsEverything) {
  Screen s;
  Shown sh(s);
  sh.r.invalidate();
  std::string f = sh.r.frame(s);
  // Whatever drew over the terminal may have shown the cursor: it is set
  // again first.
  EXPECT_EQ(f.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(std::count(f.begin(), f.end(), ' '), 2000);
  EXPECT_EQ(sh.r.frame(s), "");
}

TEST(Renderer, ReleaseResetsAttributesAndShowsTheCursor) {
  Screen s;
  Shown sh(s);
  EXPECT_EQ(sh.r.release(24, 1), "\x1b[0m\x1b[24H\x1b[?25h");
  EXPECT_EQ(sh.r.release(3, 7), "\x1b[0m\x1b[3;7H\x1b[?25h");
}

}  // namespace
}  // namespace ms
