#include "toolkit/snapshot.hpp"

#include <cstdio>

#include "model/cp437.hpp"
#include "model/palette.hpp"

namespace ms {

namespace {

constexpr int kCellWidth = 10;   // px
constexpr int kCellHeight = 19;  // px
constexpr int kMargin = 8;       // px of border colour around the grid
// Every character has its own x position, but some renderers take only the
// first of a list: at this size the usual monospace fonts (advance 0.6 em)
// step 10 px a character by themselves, so their rows stay on the grid too.
// The font then fills a 19 px row from descent to ascent, and box drawing
// characters join from row to row.
constexpr const char* kFontSize = "16.6";
constexpr int kBaseline = 15;  // px below the top of a row
// A PC text screen blinks at about two cycles a second; one second a cycle
// is close and easy on the eye.
constexpr const char* kBlinkCycle = "1s";
constexpr const char* kFonts =
    "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, 'Courier New', monospace";

std::string hex_colour(int colour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", kVga[colour][0], kVga[colour][1],
                kVga[colour][2]);
  return buf;
}

// The glyph of a cell as UTF-8, escaped for XML text.
void append_glyph_xml(std::string& out, std::uint8_t code) {
  const char32_t cp = kCp437[code];
  switch (cp) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      append_utf8(out, cp);
  }
}

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

std::string svg_rect(int x, int y, int w, int h, const std::string& fill) {
  std::string s = "<rect x=\"";
  append_number(s, x);
  s += "\" y=\"";
  append_number(s, y);
  s += "\" width=\"";
  append_number(s, w);
  s += "\" height=\"";
  append_number(s, h);
  s += "\" fill=\"" + fill + "\"/>";
  return s;
}

std::string blink_animation(const std::string& attribute, const std::string& on,
                            const std::string& off) {
  return "<animate attributeName=\"" + attribute + "\" values=\"" + on + ";" + off +
         "\" keyTimes=\"0;0.5\" dur=\"" + kBlinkCycle +
         "\" calcMode=\"discrete\" repeatCount=\"indefinite\"/>";
}

// Backgrounds: one rectangle per run of equal colour in a row.
void append_svg_backgrounds(std::string& out, const Screen& screen) {
  out += "<g shape-rendering=\"crispEdges\">\n";
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols;) {
      const int bg = screen.cell(r, c).bg & 7;
      int end = c;
      while (end <= Screen::kCols && (screen.cell(r, end).bg & 7) == bg) ++end;
      out += svg_rect(kMargin + (c - 1) * kCellWidth, kMargin + (r - 1) * kCellHeight,
                      (end - c) * kCellWidth, kCellHeight, hex_colour(bg));
      c = end;
    }
    out += "\n";
  }
  out += "</g>\n";
}

// Row `r`'s characters, one span per run of equal foreground and blink.
void append_svg_text_runs(std::string& out, const Screen& screen, int r) {
  for (int c = 1; c <= Screen::kCols;) {
    const Cell& first = screen.cell(r, c);
    // A blinking run alternates between its foreground and its own
    // background, so it must not span two backgrounds.
    auto same = [&](const Cell& o) {
      return o.fg == first.fg && o.blink == first.blink &&
             (!first.blink || (o.bg & 7) == (first.bg & 7));
    };
    int end = c;
    while (end <= Screen::kCols && same(screen.cell(r, end))) ++end;
    const std::string fg = hex_colour(first.fg & 15);
    out += "<tspan fill=\"" + fg + "\">";
    for (int k = c; k < end; ++k) append_glyph_xml(out, screen.cell(r, k).code);
    if (first.blink) out += blink_animation("fill", fg, hex_colour(first.bg & 7));
    out += "</tspan>";
    c = end;
  }
}

// The characters: every cell of a row has its own x position, so the
// grid holds whatever the font's advance width.
void append_svg_characters(std::string& out, const Screen& screen) {
  std::string xs;
  for (int c = 1; c <= Screen::kCols; ++c) {
    if (c > 1) xs += ' ';
    append_number(xs, kMargin + (c - 1) * kCellWidth);
  }
  out += "<g font-family=\"" + std::string(kFonts) + "\" font-size=\"" + std::string(kFontSize) +
         "\" style=\"font-variant-ligatures:none;white-space:pre\">\n";
  for (int r = 1; r <= Screen::kRows; ++r) {
    out += "<text xml:space=\"preserve\" x=\"" + xs + "\" y=\"" +
           std::to_string(kMargin + (r - 1) * kCellHeight + kBaseline) + "\">";
    append_svg_text_runs(out, screen, r);
    out += "</text>\n";
  }
  out += "</g>\n";
}

// The cursor: a blinking bar under its cell, in the cell's foreground.
void append_svg_cursor(std::string& out, const Screen& screen) {
  const int r = screen.cursor_row();
  const int c = screen.cursor_col();
  std::string mark =
      svg_rect(kMargin + (c - 1) * kCellWidth, kMargin + (r - 1) * kCellHeight + kCellHeight - 3,
               kCellWidth, 2, hex_colour(screen.cell(r, c).fg & 15));
  mark.resize(mark.size() - 2);  // open the element for its animation
  out += mark + ">" + blink_animation("opacity", "1", "0") + "</rect>\n";
}

}  // namespace

std::optional<SnapshotFormat> parse_snapshot_format(std::string_view name) {
  for (const SnapshotFormatInfo& row : kSnapshotFormats)
    if (row.name == name) return row.format;
  return std::nullopt;
}

std::string snapshot_svg(const Screen& screen) {
  const int width = Screen::kCols * kCellWidth + 2 * kMargin;
  const int height = Screen::kRows * kCellHeight + 2 * kMargin;
  std::string out;
  out.reserve(96 * 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  out += svg_rect(0, 0, width, height, hex_colour(screen.border() & 15)) + "\n";
  append_svg_backgrounds(out, screen);
  append_svg_characters(out, screen);
  if (screen.cursor_visible()) append_svg_cursor(out, screen);
  out += "</svg>\n";
  return out;
}

std::string snapshot_html(const Screen& screen) {
  std::string out;
  out.reserve(64 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>menushell</title>\n<style>\n"
      "pre.menushell{display:inline-block;margin:0;padding:8px;background:" +
      hex_colour(screen.border() & 15) + ";font-family:" + kFonts +
      ";font-size:16px;line-height:18px;font-variant-ligatures:none}\n"
      "pre.menushell .blink{animation:menushell-blink " +
      kBlinkCycle +
      " step-end infinite}\n"
      "@keyframes menushell-blink{50%{color:transparent}}\n"
      "</style>\n</head>\n<body>\n<pre class=\"menushell\">";
  for (int r = 1; r <= Screen::kRows; ++r) {
    if (r > 1) out += '\n';
    for (int c = 1; c <= Screen::kCols;) {
      const Cell& first = screen.cell(r, c);
      auto same = [&](const Cell& o) {
        return o.fg == first.fg && (o.bg & 7) == (first.bg & 7) && o.blink == first.blink;
      };
      int end = c;
      while (end <= Screen::kCols && same(screen.cell(r, end))) ++end;
      out += "<span";
      if (first.blink) out += " class=\"blink\"";
      out += " style=\"color:" + hex_colour(first.fg & 15) +
             ";background:" + hex_colour(first.bg & 7) + "\">";
      for (int k = c; k < end; ++k) append_glyph_xml(out, screen.cell(r, k).code);
      out += "</span>";
      c = end;
    }
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

std::string snapshot_txt(const Screen& screen) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    std::string line;
    std::size_t kept = 0;
    for (int c = 1; c <= Screen::kCols; ++c) {
      append_utf8(line, kCp437[screen.cell(r, c).code]);
      if (line.back() != ' ') kept = line.size();
    }
    line.resize(kept);
    out += line;
    out += '\n';
  }
  return out;
}

std::string snapshot_ansi(const Screen& screen) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    bool have_pen = false;
    Cell pen;
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell& cell = screen.cell(r, c);
      if (!have_pen || cell.fg != pen.fg || (cell.bg & 7) != (pen.bg & 7) ||
          cell.blink != pen.blink) {
        const int fg = cell.fg & 15;
        out += "\x1b[0;";
        append_number(out, fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
        out += ';';
        append_number(out, 40 + kAnsiColour[cell.bg & 7]);
        if (cell.blink) out += ";5";
        out += 'm';
        pen = cell;
        have_pen = true;
      }
      append_utf8(out, kCp437[cell.code]);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

std::string snapshot(const Screen& screen, SnapshotFormat format) {
  for (const SnapshotFormatInfo& row : kSnapshotFormats)
    if (row.format == format) return row.write(screen);
  return {};
}

}  // namespace ms
