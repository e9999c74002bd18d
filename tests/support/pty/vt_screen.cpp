/*
 * Bytes go through a libvterm terminal, and the screen it builds is read back as cells that can be
 * checked against the model's. feed() writes to libvterm, which updates its own state and, during
 * that write, calls the static callbacks that count bells and scrolled lines and note whether the
 * cursor shows. Nothing of the screen is stored here: cell() asks libvterm each time, and the row
 * and search functions are built on it. cell_difference() keeps no state and needs no terminal.
 */
#include "vt_screen.hpp"

#include <sstream>

#include "model/cp437.hpp"

namespace ms::pty {

namespace {

// The default test comes first because libvterm marks a default colour with a flag beside its
// type, so it could also pass as indexed or RGB.
int colour_index(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// 0 stands for black as well as for a colour that is not RGB, so the value means something only
// where colour_index() gave -2.
std::uint32_t colour_rgb(const VTermColor& c) {
  if (!VTERM_COLOR_IS_RGB(&c)) return 0;
  return (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

// PC numbers keep blue in bit 0 and red in bit 2, ANSI the other way round: PC 1 (blue) becomes 4,
// PC 6 becomes 3.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by the PC colour number, not by the ANSI one.
constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

std::string cell_difference(const VtCell& got, const Cell& want, Colours mode) {
  const bool mono = mode == Colours::monochrome || mode == Colours::monochrome_no_blink;
  const bool unseen = mono && want.fg == want.bg;
  const bool blink = want.blink && mode != Colours::monochrome_no_blink;
  const char32_t glyph = want.code == 0 || unseen ? U' ' : kCp437[want.code];
  const char32_t shown = got.glyph == 0 ? U' ' : got.glyph;
  // What the cell should show, in the emulator's terms.
  int fg = -2, bg = -2;
  bool bold = false;
  bool reverse = false;
  switch (mode) {
    case Colours::sixteen:
      // Bright colours keep their offset of 8: PC 12 gives 8 + kAnsi[4] = 9. The background has no
      // such step, so want.bg must be below 8.
      fg = want.fg < 8 ? kAnsi[want.fg] : 8 + kAnsi[want.fg - 8];
      bg = kAnsi[want.bg];
      break;
    case Colours::bold_for_bright:
      fg = kAnsi[want.fg & 7];
      bold = want.fg >= 8;
      bg = kAnsi[want.bg];
      break;
    // Both indices stay -2, the mark of a 24-bit colour; the values themselves are compared with
    // kVga below.
    case Colours::truecolour:
      break;
    case Colours::monochrome:
    case Colours::monochrome_no_blink:
      fg = bg = -1;
      reverse = want.bg != 0;
      // Reverse video takes precedence: a bright foreground on a non-black background is expected
      // reversed and not bold.
      bold = !reverse && want.fg >= 8;
      break;
  }
  const bool rgb = mode == Colours::truecolour;
  // Bold counts as part of the foreground, except in truecolour, where it is not compared.
  const bool fg_ok = got.fg == fg && (rgb ? got.fg_rgb == kVga[want.fg] : got.bold == bold);
  const bool bg_ok = got.bg == bg && (!rgb || got.bg_rgb == kVga[want.bg]);
  const bool reverse_ok = got.reverse == reverse;
  if (shown == glyph && fg_ok && bg_ok && reverse_ok && got.blink == blink) return {};

  std::ostringstream why;
  if (shown != glyph)
    why << " glyph U+" << std::hex << std::uint32_t{shown} << " not U+" << std::uint32_t{glyph}
        << std::dec;
  if (!fg_ok) {
    if (rgb)
      why << " fg " << std::hex << got.fg_rgb << " not " << kVga[want.fg] << std::dec;
    else
      why << " fg " << got.fg << (got.bold ? " bold" : "") << " not " << fg
          << (bold ? " bold" : "");
  }
  if (!bg_ok) {
    if (rgb)
      why << " bg " << std::hex << got.bg_rgb << " not " << kVga[want.bg] << std::dec;
    else
      why << " bg " << got.bg << " not " << bg;
  }
  if (!reverse_ok) why << (reverse ? " not reversed" : " reversed");
  if (got.blink != blink) why << (blink ? " not blinking" : " blinking");
  return why.str();
}

Emulator::Emulator(int rows, int cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &Emulator::on_termprop;
  callbacks_.bell = &Emulator::on_bell;
  callbacks_.sb_pushline = &Emulator::on_pushline;
  // libvterm keeps both pointers, so callbacks_ and this object must stay at their addresses; that
  // is why the class cannot be copied.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
  // Answers to queries would go back to the program; none are made.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
}

Emulator::~Emulator() {
  // This also frees the screen and state, which belong to vt_.
  vterm_free(vt_);
}

void Emulator::feed(std::string_view bytes) {
  if (latin1_) {
    std::string utf8;
    for (char ch : bytes) append_utf8(utf8, static_cast<unsigned char>(ch));
    vterm_input_write(vt_, utf8.data(), utf8.size());
    return;
  }
  // libvterm 0.1 turns a UTF-8 sequence split across two writes into U+FFFD:
  // an unfinished sequence at the end waits for the rest.
  held_.append(bytes);
  std::size_t complete = held_.size();
  // An unfinished sequence has at most three bytes. With E2 98 at the end, 98 is skipped, E2 needs
  // 3 but has 2, so both are held back.
  for (std::size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
    auto b = static_cast<unsigned char>(held_[held_.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need > back) complete = held_.size() - back;
    break;
  }
  vterm_input_write(vt_, held_.data(), complete);
  held_.erase(0, complete);
}

void Emulator::resize(int rows, int cols) {
  vterm_set_size(vt_, rows, cols);
}

// Only bold, blink, reverse and the two colours are asked about; other attributes, such as
// underline, do not affect the result.
bool Emulator::pen_is_default() const {
  VTermValue v{};
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &v);
  if (v.boolean) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &v);
  if (v.boolean) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &v);
  if (v.boolean) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
  return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

int Emulator::on_termprop(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<Emulator*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
  return 1;
}

int Emulator::on_bell(void* user) {
  ++static_cast<Emulator*>(user)->bells_;
  return 1;
}

int Emulator::on_pushline(int, const VTermScreenCell*, void* user) {
  ++static_cast<Emulator*>(user)->scrolled_;
  return 1;
}

VtCell Emulator::cell(int row, int col) const {
  VTermScreenCell c{};
  VtCell out;
  // A position outside the screen gives an empty cell in default colours.
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c)) return out;
  out.glyph = c.chars[0];
  out.fg = colour_index(c.fg);
  out.bg = colour_index(c.bg);
  out.fg_rgb = colour_rgb(c.fg);
  out.bg_rgb = colour_rgb(c.bg);
  out.blink = c.attrs.blink != 0;
  out.bold = c.attrs.bold != 0;
  out.reverse = c.attrs.reverse != 0;
  out.width = c.width;
  return out;
}

std::string Emulator::row_text(int row) const {
  int rows = 0;
  int cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string s;
  for (int c = 1; c <= cols; ++c) {
    char32_t g = cell(row, c).glyph;
    append_utf8(s, g == 0 ? U' ' : g);
  }
  return s;
}

bool Emulator::contains(std::string_view utf8) const {
  int rows = 0;
  int cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  // Rows are searched one at a time, so text that wraps onto the next row is not found.
  for (int r = 1; r <= rows; ++r)
    if (row_text(r).find(utf8) != std::string::npos) return true;
  return false;
}

int Emulator::cursor_row() const {
  VTermPos p{};
  vterm_state_get_cursorpos(state_, &p);
  return p.row + 1;
}

int Emulator::cursor_col() const {
  VTermPos p{};
  vterm_state_get_cursorpos(state_, &p);
  return p.col + 1;
}

}  // namespace ms::pty
