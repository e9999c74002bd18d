#include "toolkit/snapshot.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ms {
namespace {

// Writes `text` at row, col in the given colours (fg 16-31 blinks).
void put(Screen& s, int row, int col, const std::string& text, int fg = 7, int bg = 0) {
  s.set_fg(fg);
  s.set_bg(bg);
  s.move_cursor(row, col);
  for (char c : text) s.write_glyph(static_cast<std::uint8_t>(c));
}

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(Snapshot, TextShowsGlyphsAndDropsTrailingBlanks) {
  Screen s;
  // NUL is a blank; control codes, box drawing and 255 have their PC glyphs
  // (255, the PC's no-break space, is no blank to be dropped).
  put(s, 1, 1, std::string("A\0\x01\xC9\xCD\xBB", 6));
  put(s, 2, 78, "end");
  s.put_cell(25, 80, 0xFF);  // in place: writing there would scroll
  const std::string txt = snapshot_txt(s);
  const std::string blank_rows(22, '\n');
  EXPECT_EQ(txt, "A \u263A\u2554\u2550\u2557\n" + std::string(77, ' ') + "end\n" + blank_rows +
                     std::string(79, ' ') + "\u00A0\n");
}

TEST(Snapshot, AnsiGivesEachRunItsColoursAndEndsEveryRow) {
  Screen s;
  put(s, 1, 1, "Hi", 14, 1);     // yellow on blue: bright, so 93
  put(s, 1, 3, "!", 6 + 16, 4);  // brown on red, blinking
  const std::string ansi = snapshot_ansi(s);
  const std::string row1 =
      "\x1b[0;93;44mHi\x1b[0;33;41;5m!\x1b[0;37;40m" + std::string(77, ' ') + "\x1b[0m\n";
  EXPECT_EQ(ansi.substr(0, row1.size()), row1);
  EXPECT_EQ(count(ansi, "\x1b[0m\n"), 25u);
  EXPECT_EQ(ansi.find('\r'), std::string::npos);
}

TEST(Snapshot, SvgUsesVgaColoursEscapesTextAndAnimatesBlinking) {
  Screen s;
  s.set_border(1);
  put(s, 3, 5, "a<&>b", 6, 0);     // brown is AA5500, not dark yellow
  put(s, 4, 1, "BL", 15 + 16, 2);  // white on green, blinking
  s.move_cursor(10, 20);
  const std::string svg = snapshot_svg(s);
  EXPECT_NE(svg.find("<tspan fill=\"#AA5500\">a&lt;&amp;&gt;b</tspan>"), std::string::npos);
  // The blinking run turns to its own background and back.
  EXPECT_NE(svg.find("<tspan fill=\"#FFFFFF\">BL<animate attributeName=\"fill\" "
                     "values=\"#FFFFFF;#00AA00\""),
            std::string::npos);
  EXPECT_EQ(count(svg, "<animate"), 1u);
  // The frame in the border colour, 80x25 cells of 10x19 inside it.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"816\" height=\"491\" fill=\"#0000AA\"/>"),
            std::string::npos);
  EXPECT_EQ(count(svg, "<text "), 25u);
  // A shown cursor mark blinks at its cell.
  s.set_cursor_visible(true);
  const std::string with_cursor = snapshot_svg(s);
  EXPECT_NE(with_cursor.find("<rect x=\"198\" y=\"195\" width=\"10\" height=\"2\""),
            std::string::npos);
  EXPECT_EQ(count(with_cursor, "<animate"), 2u);
}

TEST(Snapshot, HtmlIsOnePreOfTwentyFiveLinesWithColouredSpans) {
  Screen s;
  put(s, 1, 1, "x<y", 12, 1);
  put(s, 2, 1, "z", 9 + 16, 0);
  const std::string html = snapshot_html(s);
  const std::size_t pre = html.find("<pre class=\"menushell\">");
  const std::size_t end = html.find("</pre>");
  ASSERT_NE(pre, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(count(html.substr(pre, end - pre), "\n"), 24u);
  EXPECT_NE(html.find("<span style=\"color:#FF5555;background:#0000AA\">x&lt;y</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"blink\" style=\"color:#5555FF;background:#000000\">z</span>"),
            std::string::npos);
}

TEST(Snapshot, FormatNames) {
  EXPECT_EQ(parse_snapshot_format("svg"), SnapshotFormat::svg);
  EXPECT_EQ(parse_snapshot_format("ansi"), SnapshotFormat::ansi);
  EXPECT_EQ(parse_snapshot_format("SVG"), std::nullopt);
  EXPECT_EQ(parse_snapshot_format("png"), std::nullopt);
}

}  // namespace
}  // namespace ms
