// The renderer on a screen that scrolls by turning its ring of rows and
// holds whole lines as text until they are drawn: the bytes of every frame
// are those for the same screen written one character at a time.
#include <gtest/gtest.h>

#include <string>

#include "model/screen.hpp"
#include "term/renderer.hpp"

namespace ms {
namespace {

// The same output twice: `lines` through put_line, `chars` one byte at a
// time through put_char (no whole-line path, no row held as text).
struct Pair {
  Screen lines, chars;
  void colours(int fg, int bg) {
    lines.set_fg(fg);
    lines.set_bg(bg);
    chars.set_fg(fg);
    chars.set_bg(bg);
  }
  void clear() {
    lines.clear();
    chars.clear();
  }
  void put_line(const std::string& text) {
    lines.put_line(text);
    for (char c : text) chars.put_char(static_cast<std::uint8_t>(c));
    chars.line_break();
  }
};

TEST(RendererRows, AScrollingHelpTextSendsTheSameBytesAsOneWrittenByCharacters) {
  TermCaps eight;  // bright colours as bold
  eight.colours = 8;
  for (const TermCaps& caps : {TermCaps{}, eight}) {
    Pair p;
    Renderer by_lines(caps), by_chars(caps);
    EXPECT_EQ(by_lines.frame(p.lines), by_chars.frame(p.chars));
    p.colours(15, 1);
    p.clear();
    for (int i = 1; i <= 400; ++i) {
      p.put_line(i % 7 == 0 ? "" : "Line " + std::to_string(i) + " of the help, with some words");
      // A frame now and then, as the host presents when it waits.
      if (i % 37 == 0 || i < 30) {
        SCOPED_TRACE(i);
        ASSERT_EQ(by_lines.frame(p.lines), by_chars.frame(p.chars));
      }
    }
    p.colours(14, 1);
    p.put_line("");
    p.lines.put_text("   Press Any Key to Continue ...");
    p.chars.put_text("   Press Any Key to Continue ...");
    EXPECT_EQ(by_lines.frame(p.lines), by_chars.frame(p.chars));
    // Back to a cleared screen.
    p.colours(7, 0);
    p.clear();
    EXPECT_EQ(by_lines.frame(p.lines), by_chars.frame(p.chars));
  }
}

}  // namespace
}  // namespace ms
