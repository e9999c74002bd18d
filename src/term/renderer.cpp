#include "term/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "model/cp437.hpp"
#include "model/palette.hpp"

namespace ms {

namespace {

void append_number(std::string& out, int n) {
  char buf[12];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// CSI n <final>, with the count left out where it is 1.
std::string csi_count(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) append_number(s, n);
  s += final;
  return s;
}

std::string cup(int row, int col) {
  std::string s = "\x1b[";
  if (row != 1 || col != 1) append_number(s, row);
  if (col != 1) {
    s += ';';
    append_number(s, col);
  }
  s += 'H';
  return s;
}

void keep_shorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// The VT100 line-drawing character that draws each box line code 179-218
// (double lines are drawn single).
constexpr char kLineDrawing[40] = {
    'x', 'u', 'u', 'u', 'k', 'k', 'u', 'x', 'k', 'j', 'j', 'j', 'k',       // 179-191
    'm', 'v', 'w', 't', 'q', 'n', 't', 't', 'm', 'l', 'v', 'w', 't', 'q',  // 192-205
    'n', 'v', 'v', 'w', 'w', 'm', 'm', 'l', 'l', 'n', 'n', 'j', 'l',       // 206-218
};

bool printable_ascii(unsigned char b) {
  return b >= 0x20 && b < 0x7F;
}

// The terminal's own character for VT100 line-drawing character `vt`, from
// acsc; 0 when it has none, or only one outside printable ASCII.
char line_drawing(const TermCaps& caps, char vt) {
  for (std::size_t i = 0; i + 1 < caps.acsc.size(); i += 2) {
    if (caps.acsc[i] != vt) continue;
    char t = caps.acsc[i + 1];
    return printable_ascii(static_cast<unsigned char>(t)) ? t : 0;
  }
  return 0;
}

// Whether `s` is escape sequences only: it starts with ESC and holds no
// other control and no byte above 0x7E.
bool escapes_only(const std::string& s) {
  if (s.empty() || s[0] != '\x1b') return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return b == 0x1B || printable_ascii(b);
  });
}

// Whether the terminal's line-drawing set can be switched in and out: by
// escape sequences, or by SO and SI (with enacs, when given, as escape
// sequences that set it up).
bool line_drawing_usable(const TermCaps& caps) {
  if (escapes_only(caps.smacs) && escapes_only(caps.rmacs)) return true;
  return caps.smacs == "\x0e" && caps.rmacs == "\x0f" &&
         (caps.enacs.empty() || escapes_only(caps.enacs));
}

}  // namespace

std::string glyph_bytes(int code, const TermCaps& caps) {
  code &= 0xFF;
  const char32_t cp = kCp437[code];
  if (caps.charset == Charset::utf8) {
    std::string g;
    append_utf8(g, cp);
    // A glyph must never act on the terminal: anything that would encode a
    // C0 control or DEL shows as a blank instead.
    bool safe = !g.empty() && std::none_of(g.begin(), g.end(), [](char ch) {
      auto b = static_cast<unsigned char>(ch);
      return b < 0x20 || b == 0x7F;
    });
    return safe ? g : std::string(" ");
  }
  if (caps.charset != Charset::ascii) {
    int b = charset_byte(caps.charset, cp);
    if (b >= 0) return std::string(1, static_cast<char>(b));
  } else if (code >= 179 && code <= 218 && line_drawing_usable(caps)) {
    if (char t = line_drawing(caps, kLineDrawing[code - 179]); t != 0)
      return caps.smacs + t + caps.rmacs;
  }
  return std::string(1, kCp437Ascii[code]);
}

Renderer::Renderer(TermCaps caps) : caps_(std::move(caps)) {
  for (int code = 0; code < 256; ++code) glyph_[code] = glyph_bytes(code, caps_);
  const bool line_drawing = std::any_of(glyph_.begin() + 179, glyph_.begin() + 219,
                                        [](const std::string& g) { return g.size() > 1; });
  if (line_drawing) {
    // Box lines go out in the line-drawing set, switched in and out around
    // each one: the terminal is never left in it between frames.
    acs_off_on_ = caps_.rmacs + caps_.smacs;
    acs_setup_ = caps_.enacs;
  }
}

void Renderer::horizontal(std::string& out, int row, int from, int to) const {
  if (from == to) return;
  std::string best;
  if (to > from) {
    best = csi_count(to - from, 'C');
    // Writing the cells in between again is a move too, when they are in the
    // current pen: a short gap costs their glyphs only.
    if (pen_known_ && to - from < static_cast<int>(best.size())) {
      std::string run;
      bool ok = true;
      for (int c = from; c < to && ok; ++c) {
        const Cell& cell = shown_[(row - 1) * Screen::kCols + (c - 1)];
        ok = pen_of(cell) == pen_;
        run += glyph_[cell.code];
      }
      if (ok) keep_shorter(best, std::move(run));
    }
  } else {
    best = csi_count(from - to, 'D');
    keep_shorter(best, std::string(static_cast<std::size_t>(from - to), '\b'));
    std::string cr = "\r";
    horizontal(cr, row, 1, to);
    keep_shorter(best, std::move(cr));
  }
  out += best;
}

void Renderer::move_to(std::string& out, int row, int col) {
  if (cursor_known_ && row == row_ && col == col_) return;
  std::string best = cup(row, col);
  if (cursor_known_) {
    std::string vertical;
    if (row > row_) {
      vertical = std::string(static_cast<std::size_t>(row - row_), '\n');
      keep_shorter(vertical, csi_count(row - row_, 'B'));
    } else if (row < row_) {
      vertical = csi_count(row_ - row, 'A');
    }
    if (col < col_) {
      std::string from_start = "\r" + vertical;
      horizontal(from_start, row, 1, col);
      keep_shorter(best, std::move(from_start));
    }
    std::string keep_col = vertical;
    horizontal(keep_col, row, col_, col);
    keep_shorter(best, std::move(keep_col));
  }
  out += best;
  row_ = row;
  col_ = col;
  cursor_known_ = true;
}

void Renderer::colour_params(std::string& params, Pen want, bool all) const {
  auto add = [&params](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  auto add_rgb = [&](int base, int colour) {
    std::string p = std::to_string(base) + ";2";
    for (int i = 0; i < 3; ++i) p += ';' + std::to_string(kVga[colour][i]);
    add(p);
  };
  const bool bold_for_bright = caps_.colours < 16 && !caps_.truecolour;

  if (all) {
    if (want.blink) add("5");
  } else if (want.blink != pen_.blink) {
    add(want.blink ? "5" : "25");
  }
  if (bold_for_bright) {
    bool bold = want.fg >= 8;
    if (all ? bold : bold != (pen_.fg >= 8)) add(bold ? "1" : "22");
  }

  bool fg_differs = bold_for_bright ? (want.fg & 7) != (pen_.fg & 7) : want.fg != pen_.fg;
  if (all || fg_differs) {
    if (caps_.truecolour)
      add_rgb(38, want.fg);
    else if (want.fg >= 8 && !bold_for_bright)
      add(std::to_string(90 + kAnsiColour[want.fg - 8]));
    else
      add(std::to_string(30 + kAnsiColour[want.fg & 7]));
  }
  if (all || want.bg != pen_.bg) {
    if (caps_.truecolour)
      add_rgb(48, want.bg);
    else
      add(std::to_string(40 + kAnsiColour[want.bg & 7]));
  }
}

void Renderer::set_pen(std::string& out, Pen want) {
  if (pen_known_ && pen_ == want) return;
  // From scratch ("0" and every attribute) when the pen is unknown, or when
  // that is shorter than changing what differs (turning blink or bold off
  // costs two digits, a reset one).
  std::string params = "0";
  colour_params(params, want, true);
  if (pen_known_) {
    std::string changes;
    colour_params(changes, want, false);
    if (changes.size() <= params.size()) params = std::move(changes);
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  pen_ = want;
  pen_known_ = true;
}

void Renderer::clear_all(std::string& out) {
  // As the PC's mode set at start: the whole terminal is cleared, also
  // beyond the 80x25 cells.
  out += "\x1b[0m\x1b[H\x1b[2J";
  out += acs_setup_;
  pen_known_ = false;
  row_ = 1;
  col_ = 1;
  cursor_known_ = true;
  full_ = false;
}

// What the terminal shows is kept as the model's cells, masked: where the
// bytes are the same, the cells are, and a row or cell can be passed over
// with one comparison of its bytes (a clock rewrite changes a cell or two of
// one row; a new place of the idle box, rows that are mostly blank).
static_assert(std::has_unique_object_representations_v<Cell>);

void Renderer::draw_row(std::string& out, const Screen& screen, int r, bool full) {
  const Cell* model = screen.row_cells(r);
  Cell* terminal = &shown(r, 1);
  if (!full && std::memcmp(model, terminal, sizeof(Cell) * Screen::kCols) == 0) return;
  for (int c = 1; c <= Screen::kCols; ++c) {
    const Cell& m = model[c - 1];
    Cell& have = terminal[c - 1];
    if (!full && std::memcmp(&m, &have, sizeof(Cell)) == 0) continue;
    Cell want{m.code, static_cast<std::uint8_t>(m.fg & 15), static_cast<std::uint8_t>(m.bg & 7),
              m.blink};
    if (!full && have == want) continue;
    // Mostly the cursor is there already and the pen is right (a run of
    // cells): looked at here before the calls.
    if (!cursor_known_ || r != row_ || c != col_) move_to(out, r, c);
    if (!pen_known_ || pen_ != pen_of(want)) set_pen(out, pen_of(want));
    const bool corner = r == Screen::kRows && c == Screen::kCols;
    const std::string& glyph = glyph_[want.code];
    if (corner && caps_.auto_margins && !caps_.newline_glitch) {
      // Without the glitch the terminal would wrap, and scroll, at once:
      // turn the margins off for this one cell. (Without rmam the cell
      // cannot be written safely and stays as it is.)
      if (!caps_.rmam.empty()) out += caps_.rmam + glyph + caps_.smam;
    } else if (glyph.size() == 1) {
      out.push_back(glyph.front());
    } else {
      out += glyph;
    }
    have = want;
    // After the last column the cursor may wait at column 80, sit in
    // column 81 of a wider terminal, or have wrapped: only an absolute
    // move is safe next.
    if (c == Screen::kCols)
      cursor_known_ = false;
    else
      col_ = c + 1;
  }
}

void Renderer::show_cursor(std::string& out, const Screen& screen) {
  move_to(out, screen.cursor_row(), screen.cursor_col());
  if (mark_ != CursorMark::shown) {
    out += caps_.cnorm;
    mark_ = CursorMark::shown;
  }
}

void Renderer::merge_acs_switches(std::string& out) const {
  std::string merged;
  merged.reserve(out.size());
  std::size_t from = 0;
  for (std::size_t at; (at = out.find(acs_off_on_, from)) != std::string::npos;
       from = at + acs_off_on_.size())
    merged.append(out, from, at - from);
  merged.append(out, from);
  out.swap(merged);
}

std::string Renderer::frame(const Screen& screen) {
  std::string out;
  const bool show = screen.cursor_visible();
  if (!show && mark_ != CursorMark::hidden) {
    out += caps_.civis;
    mark_ = CursorMark::hidden;
  }
  const bool full = full_;
  if (full) clear_all(out);
  // Rows that have not changed since the last frame of this screen match
  // what the terminal shows.
  const bool known = !full && screen.identity() == seen_identity_;
  for (int r = 1; r <= Screen::kRows; ++r)
    if (!known || screen.row_version(r) > seen_version_) draw_row(out, screen, r, full);
  seen_identity_ = screen.identity();
  seen_version_ = screen.version();
  if (show) show_cursor(out, screen);
  if (!acs_off_on_.empty()) merge_acs_switches(out);
  return out;
}

std::string Renderer::release(int row, int col) {
  row = std::clamp(row, 1, Screen::kRows);
  col = std::clamp(col, 1, Screen::kCols);
  std::string out = "\x1b[0m" + cup(row, col) + caps_.cnorm;
  pen_known_ = false;
  row_ = row;
  col_ = col;
  cursor_known_ = true;
  mark_ = CursorMark::shown;
  return out;
}

}  // namespace ms
