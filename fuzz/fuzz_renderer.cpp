// The renderer against the screen model: any sequence of changes to the
// model (text through the output rules with wrap and scroll, single cells,
// colours, clears, the cursor mark), framed at any points, must leave a
// terminal (libvterm, which we did not write) showing exactly the model.
//
// Input: byte 0 picks the terminal (xterm; no newline glitch; eight
// colours; 24-bit colour) and whether it is larger than 80x25. Then each
// byte is an operation, its low three bits the kind; operations take their
// arguments from the bytes after them.
//
// Checks after every frame: every cell's glyph, colours and blink equal the
// model's; the terminal never scrolled and never rang; the cursor mark is
// shown exactly when the model shows it, where the model has the cursor;
// cells beyond 80x25 stay blank; the bytes hold only the renderer's own
// sequences and code page 437 glyphs. At the end the release leaves the
// default pen and the cursor shown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/screen.hpp"
#include "term/renderer.hpp"
#include "terminal_output.hpp"
#include "vt_screen.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using ms::pty::Colours;

struct Variant {
  ms::TermCaps caps;
  Colours mode;
};

Variant variant(int i) {
  Variant v{{}, Colours::sixteen};
  switch (i % 5) {
    case 1:
      v.caps.newline_glitch = false;
      break;
    case 2:
      v.caps.colours = 8;
      v.mode = Colours::bold_for_bright;
      break;
    case 3:
      v.caps.truecolour = true;
      v.mode = Colours::truecolour;
      break;
    case 4:
      v.caps.colours = 0;
      v.mode = Colours::monochrome;
      break;
    default:
      break;
  }
  return v;
}

// Reads the input's bytes in order; zeros once it runs out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view take(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check_shown(const ms::pty::Emulator& emu, const ms::Screen& s, Colours mode, int rows,
                 int cols) {
  for (int r = 1; r <= ms::Screen::kRows; ++r)
    for (int c = 1; c <= ms::Screen::kCols; ++c)
      check(ms::pty::cell_difference(emu.cell(r, c), s.cell(r, c), mode).empty());
  for (int r = 1; r <= rows; ++r)
    for (int c = r <= ms::Screen::kRows ? ms::Screen::kCols + 1 : 1; c <= cols; ++c) {
      const char32_t g = emu.cell(r, c).glyph;
      check(g == 0 || g == U' ');
    }
  check(emu.scrolled_lines() == 0 && emu.bells() == 0);
  check(emu.cursor_visible() == s.cursor_visible());
  if (s.cursor_visible())
    check(emu.cursor_row() == s.cursor_row() && emu.cursor_col() == s.cursor_col());
}

// Applies one change that `op` names to the screen model (or the
// renderer's view of the terminal); false for the op that asks for a frame.
bool apply(std::uint8_t op, Bytes& in, ms::Screen& s, ms::Renderer& renderer) {
  const int arg = op >> 3;
  switch (op & 7) {
    case 0:
      s.set_fg(in.next() % 32);
      s.set_bg(in.next() % 16);
      return true;
    case 1:
      s.move_cursor(in.next() % ms::Screen::kRows + 1, in.next() % ms::Screen::kCols + 1);
      return true;
    case 2:
    case 3: {
      // Text through the output rules: control codes, wrap, scroll.
      std::string_view text = in.take(arg * 8 + in.next() % 8);
      if (op & 1)
        s.put_line(text);
      else
        s.put_text(text);
      s.take_beeps();
      return true;
    }
    case 4:
      for (int n = arg % 8; n >= 0; --n) s.write_glyph(in.next());
      return true;
    case 5:
      if (arg & 1) {
        s.put_cell(in.next() % ms::Screen::kRows + 1, in.next() % ms::Screen::kCols + 1, in.next());
      } else {
        s.clear();
      }
      return true;
    case 6:
      if (arg & 1)
        s.set_cursor_visible(!s.cursor_visible());
      else
        renderer.invalidate();  // as after a resize or a stop
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes in(data, size);
  const std::uint8_t setup = in.next();
  const Variant v = variant(setup);
  const bool large = (setup & 4) != 0;
  const int rows = large ? 30 : ms::Screen::kRows;
  const int cols = large ? 100 : ms::Screen::kCols;
  ms::pty::Emulator emu(rows, cols);
  ms::Renderer renderer(v.caps);
  ms::Screen s;

  auto frame = [&] {
    const std::string out = renderer.frame(s);
    check(ms::fuzz::renderer_output_ok(out));
    emu.feed(out);
    check_shown(emu, s, v.mode, rows, cols);
  };

  while (!in.done())
    if (!apply(in.next(), in, s, renderer)) frame();
  frame();
  emu.feed(renderer.release(s.cursor_row(), s.cursor_col()));
  check(emu.pen_is_default() && emu.cursor_visible());
  check(emu.cursor_row() == s.cursor_row() && emu.cursor_col() == s.cursor_col());
  return 0;
}
