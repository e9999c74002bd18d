// The pictures of a screen and the key scripts of menushell-shot, on any
// input.
//
// Input: up to the first byte 0xFF, a key script; it either parses into
// keys or is refused with a message. The rest fills screen cells, three
// bytes a cell (code, colours, blink), then sets the border and the cursor.
//
// Checks: every picture holds all 2000 cells. txt has 25 lines that decode
// to the cells' glyphs (blanks at the end left out); svg has 25 rows whose
// text, with tags removed and entities resolved, is 80 characters each and
// those glyphs; ansi ends 25 lines with a reset; html has one <pre> of 25
// lines; no picture holds a control byte other than its line ends (and ESC
// in ansi).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/cp437.hpp"
#include "toolkit/key_script.hpp"
#include "toolkit/snapshot.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    check(i + static_cast<std::size_t>(len) <= s.size());
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::u32string row_glyphs(const ms::Screen& s, int r) {
  std::u32string g;
  for (int c = 1; c <= ms::Screen::kCols; ++c) g.push_back(ms::kCp437[s.cell(r, c).code]);
  return g;
}

void no_control_bytes(const std::string& s, bool esc_allowed) {
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    check(b >= 0x20 || b == '\n' || (esc_allowed && b == 0x1B));
  }
}

void check_txt(const ms::Screen& s, const std::string& txt) {
  no_control_bytes(txt, false);
  std::size_t pos = 0;
  for (int r = 1; r <= ms::Screen::kRows; ++r) {
    const std::size_t end = txt.find('\n', pos);
    check(end != std::string::npos);
    std::u32string want = row_glyphs(s, r);
    while (!want.empty() && want.back() == U' ') want.pop_back();
    check(decode_utf8(std::string_view(txt).substr(pos, end - pos)) == want);
    pos = end + 1;
  }
  check(pos == txt.size());
}

void check_svg(const ms::Screen& s, const std::string& svg) {
  no_control_bytes(svg, false);
  std::size_t pos = 0;
  for (int r = 1; r <= ms::Screen::kRows; ++r) {
    const std::size_t open = svg.find("<text ", pos);
    check(open != std::string::npos);
    const std::size_t close = svg.find("</text>", open);
    check(close != std::string::npos);
    std::string text;
    bool in_tag = false;
    for (std::size_t i = svg.find('>', open) + 1; i < close; ++i) {
      const char ch = svg[i];
      if (ch == '<') in_tag = true;
      if (!in_tag) text += ch;
      if (ch == '>') in_tag = false;
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      check(text[i] != '>');
      if (text[i] != '&') {
        plain += text[i];
        continue;
      }
      const std::string_view rest = std::string_view(text).substr(i);
      if (rest.starts_with("&lt;")) {
        plain += '<';
        i += 3;
      } else if (rest.starts_with("&gt;")) {
        plain += '>';
        i += 3;
      } else if (rest.starts_with("&amp;")) {
        plain += '&';
        i += 4;
      } else {
        check(false);
      }
    }
    check(decode_utf8(plain) == row_glyphs(s, r));
    pos = close;
  }
  check(svg.find("<text ", pos) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xFF');
  const std::string_view script = input.substr(0, split);
  std::string_view cells =
      split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

  std::vector<ms::KeyEvent> keys{ms::KeyEvent::ch('k')};
  std::string error;
  if (ms::parse_key_script(script, keys, error)) {
    check(error.empty());
    for (std::size_t i = 1; i < keys.size(); ++i) check(keys[i].code != 0);
  } else {
    check(!error.empty() && keys.size() == 1);
  }

  ms::Screen screen;
  for (int i = 0; i + 2 < static_cast<int>(cells.size()) && i / 3 < 2000; i += 3) {
    const auto code = static_cast<std::uint8_t>(cells[static_cast<std::size_t>(i)]);
    const auto colours = static_cast<std::uint8_t>(cells[static_cast<std::size_t>(i) + 1]);
    const bool blink = (cells[static_cast<std::size_t>(i) + 2] & 1) != 0;
    screen.set_fg((colours & 15) + (blink ? 16 : 0));
    screen.set_bg(colours >> 4);
    screen.put_cell(i / 3 / 80 + 1, i / 3 % 80 + 1, code);
  }
  if (cells.size() >= 2) {
    screen.set_border(static_cast<std::uint8_t>(cells.back()) & 15);
    screen.move_cursor(static_cast<std::uint8_t>(cells[0]) % 25 + 1,
                       static_cast<std::uint8_t>(cells[1]) % 80 + 1);
    screen.set_cursor_visible((cells.size() & 1) != 0);
  }

  check_txt(screen, ms::snapshot(screen, ms::SnapshotFormat::txt));
  check_svg(screen, ms::snapshot(screen, ms::SnapshotFormat::svg));
  const std::string ansi = ms::snapshot(screen, ms::SnapshotFormat::ansi);
  no_control_bytes(ansi, true);
  std::size_t resets = 0;
  for (std::size_t p = ansi.find("\x1b[0m\n"); p != std::string::npos;
       p = ansi.find("\x1b[0m\n", p + 1))
    ++resets;
  check(resets == 25 && ansi.ends_with("\x1b[0m\n"));
  const std::string html = ms::snapshot(screen, ms::SnapshotFormat::html);
  no_control_bytes(html, false);
  const std::size_t pre = html.find("<pre");
  const std::size_t end = html.find("</pre>");
  check(pre != std::string::npos && end != std::string::npos);
  std::size_t breaks = 0;
  for (std::size_t i = pre; i < end; ++i) breaks += html[i] == '\n';
  check(breaks == 24);
  return 0;
}
