#include "term/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "model/cp437.hpp"
#include "model/palette.hpp"

namespace ms {

namespace {

// The cheapest of the candidates offered: the first of the shortest.
class Cheapest {
 public:
  void offer(const std::string& candidate) {
    if (found_ && candidate.size() >= bytes_.size()) return;
    bytes_ = candidate;
    found_ = true;
  }
  bool found() const { return found_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool found_ = false;
};

// The parameters of `s` when it is one ANSI SGR (CSI params m), with an
// empty list as "0"; nullopt otherwise. sgr0's designation of the ASCII set
// and shift back into it (ESC ( B, SI) are left out: text is never left in
// another set.
std::optional<std::string> sgr_params(std::string s, bool is_sgr0) {
  if (is_sgr0) {
    if (s.starts_with("\x1b(B")) s.erase(0, 3);
    if (s.ends_with("\x1b(B")) s.resize(s.size() - 3);
    if (s.ends_with('\x0f')) s.pop_back();
  }
  if (s.size() < 3 || !s.starts_with("\x1b[") || !s.ends_with('m')) return std::nullopt;
  std::string p = s.substr(2, s.size() - 3);
  if (!std::all_of(p.begin(), p.end(),
                   [](char ch) { return (ch >= '0' && ch <= '9') || ch == ';'; }))
    return std::nullopt;
  if (p.empty()) {
    if (!is_sgr0) return std::nullopt;
    p = "0";
  }
  return p;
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
  }
  // Latin-1 has no box lines either: they are the terminal's own.
  if (code >= 179 && code <= 218 && line_drawing_usable(caps)) {
    if (char t = line_drawing(caps, kLineDrawing[code - 179]); t != 0)
      return caps.smacs + t + caps.rmacs;
  }
  return std::string(1, kCp437Ascii[code]);
}

namespace {

// What kind of terminal a renderer draws on, as a row of kLooks.
enum Kind { kSixteen, kBoldForBright, kTrueColour, kMonochrome };

using Look = Renderer::Look;
using Pen = Renderer::Pen;

constexpr std::int8_t i8(int n) {
  return static_cast<std::int8_t>(n);
}

// How a cell's colours become what each kind of terminal can show: the one
// place where a terminal that lacks the PC's sixteen colours gets its
// approximation of them.
constexpr Look (*kLooks[])(Pen) = {
    // kSixteen: each colour as itself.
    [](Pen p) { return Look{i8(p.fg), i8(p.bg), false, p.blink, false, false}; },
    // kBoldForBright: eight colours; a bright foreground is its dark one, bold.
    [](Pen p) { return Look{i8(p.fg & 7), i8(p.bg), p.fg >= 8, p.blink, false, false}; },
    // kTrueColour: each colour as its exact VGA value.
    [](Pen p) { return Look{i8(p.fg), i8(p.bg), false, p.blink, false, false}; },
    // kMonochrome: any background but black is reverse video (the highlight
    // bar, the key boxes, the blue field); else a bright foreground is bold.
    // Text in its background's colour stays unseen.
    [](Pen p) {
      const bool reverse = p.bg != 0;
      return Look{-1, -1, !reverse && p.fg >= 8, p.blink, reverse, p.fg == p.bg};
    },
};

// The SGR that sets each colour as the built-in ANSI tables have it.
std::string ansi_fg(Kind kind, int n) {
  if (kind == kTrueColour) {
    return "\x1b[38;2;" + std::to_string(kVga[n][0]) + ";" + std::to_string(kVga[n][1]) + ";" +
           std::to_string(kVga[n][2]) + "m";
  }
  const int base = n >= 8 && kind == kSixteen ? 90 : 30;
  return "\x1b[" + std::to_string(base + kAnsiColour[n & 7]) + "m";
}

std::string ansi_bg(Kind kind, int n) {
  if (kind == kTrueColour) {
    return "\x1b[48;2;" + std::to_string(kVga[n][0]) + ";" + std::to_string(kVga[n][1]) + ";" +
           std::to_string(kVga[n][2]) + "m";
  }
  return "\x1b[" + std::to_string(40 + kAnsiColour[n]) + "m";
}

}  // namespace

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
  moves_ = MoveTable(std::move(caps_.moves));
  caps_.moves = {};
  set_up_attributes();
}

void Renderer::set_up_attributes() {
  const bool own = caps_.fg.size() == 16 && caps_.bg.size() == 8;
  const bool colours = caps_.colours >= 8 && (own || caps_.fg.empty());
  Kind kind = !colours ? kMonochrome : caps_.colours >= 16 ? kSixteen : kBoldForBright;
  sgr0_ = caps_.sgr0;
  bold_ = caps_.bold;
  blink_ = caps_.blink;
  rev_ = caps_.rev;
  std::vector<std::string*> all = {&sgr0_, &bold_, &blink_, &rev_};
  for (int n = 0; n < 16 && colours; ++n) {
    fg_[n] = own ? caps_.fg[n] : ansi_fg(kind, n);
    if (n < 8) bg_[n] = own ? caps_.bg[n] : ansi_bg(kind, n);
  }
  for (std::string& f : fg_) all.push_back(&f);
  for (std::string& b : bg_) all.push_back(&b);
  // Where every string is one ANSI SGR, a change goes out as one SGR of
  // their parameters.
  std::vector<std::string> params;
  joined_ = !sgr0_.empty();
  for (std::size_t i = 0; i < all.size() && joined_; ++i) {
    std::optional<std::string> p = all[i]->empty() ? std::string() : sgr_params(*all[i], i == 0);
    joined_ = p.has_value();
    if (joined_) params.push_back(std::move(*p));
  }
  if (joined_) {
    for (std::size_t i = 0; i < all.size(); ++i) *all[i] = std::move(params[i]);
    // Exact colours exist only as SGR parameters.
    if (colours && caps_.truecolour) {
      kind = kTrueColour;
      for (int n = 0; n < 16; ++n) {
        fg_[n] = *sgr_params(ansi_fg(kind, n), false);
        if (n < 8) bg_[n] = *sgr_params(ansi_bg(kind, n), false);
      }
    }
  }
  kind_ = kind;
}

bool Renderer::horizontal(std::string& out, int row, int from, int to) const {
  if (from == to) return true;
  const MoveTable& m = moves_;
  Cheapest best;
  if (to > from) {
    const int n = to - from;
    if (!m.right(n).empty()) best.offer(m.right(n));
    // Writing the cells in between again is a move too, when they are in the
    // current pen: a short gap costs their glyphs only.
    if (pen_known_ && (!best.found() || n < static_cast<int>(best.bytes().size()))) {
      std::string run;
      bool ok = true;
      for (int c = from; c < to && ok; ++c) {
        const Cell& cell = shown_[(row - 1) * Screen::kCols + (c - 1)];
        ok = pen_of(cell) == pen_;
        run += pen_glyph(cell.code);
      }
      if (ok) best.offer(run);
    }
  } else {
    const int n = from - to;
    if (!m.left(n).empty()) best.offer(m.left(n));
    std::string cr = m.cr();
    if (!cr.empty() && horizontal(cr, row, 1, to)) best.offer(cr);
  }
  if (!m.column(to).empty()) best.offer(m.column(to));
  if (!best.found()) return false;
  out += best.bytes();
  return true;
}

void Renderer::move_to(std::string& out, int row, int col) {
  if (cursor_known_ && row == row_ && col == col_) return;
  const MoveTable& m = moves_;
  Cheapest best;
  // A broken entry may fail to address a place the start did not try: the
  // other ways are taken then, from the top left corner at the last.
  if (std::string at = m.address(row, col); !at.empty()) best.offer(at);
  if (cursor_known_) {
    const std::string& vertical = row > row_ ? m.down(row - row_) : m.up(row_ - row);
    if (row == row_ || !vertical.empty()) {
      if (col < col_ && !m.cr().empty()) {
        std::string from_start = m.cr() + vertical;
        if (horizontal(from_start, row, 1, col)) best.offer(from_start);
      }
      std::string keep_col = vertical;
      if (horizontal(keep_col, row, col_, col)) best.offer(keep_col);
    }
  }
  if (!best.found() && (row == 1 || !m.down(row - 1).empty())) {
    std::string from_home = m.address(1, 1) + (row > 1 ? m.down(row - 1) : std::string());
    if (horizontal(from_home, row, 1, col)) best.offer(from_home);
  }
  out += best.bytes();
  row_ = row;
  col_ = col;
  cursor_known_ = best.found();
}

void Renderer::attributes(std::string& out, const Look& want, bool scratch) const {
  std::string params;
  auto add = [&](const std::string& a) {
    if (a.empty()) return;
    if (!joined_) {
      out += a;
      return;
    }
    if (!params.empty()) params += ';';
    params += a;
  };
  if (scratch) add(sgr0_);
  if (want.blink && (scratch || !look_.blink)) add(blink_);
  if (want.bold && (scratch || !look_.bold)) add(bold_);
  if (want.reverse && (scratch || !look_.reverse)) add(rev_);
  if (want.fg >= 0 && (scratch || want.fg != look_.fg)) add(fg_[want.fg]);
  if (want.bg >= 0 && (scratch || want.bg != look_.bg)) add(bg_[want.bg]);
  if (joined_ && !params.empty()) {
    out += "\x1b[";
    out += params;
    out += 'm';
  }
}

void Renderer::set_pen(std::string& out, Pen want) {
  if (pen_known_ && pen_ == want) return;
  const Look look = kLooks[kind_](want);
  if (!pen_known_ || !(look == look_)) {
    // Attributes go off only by sgr0, so a change that turns one off starts
    // from there; otherwise from scratch only when that is shorter.
    std::string scratch;
    attributes(scratch, look, true);
    const bool off = (look_.bold && !look.bold) || (look_.blink && !look.blink) ||
                     (look_.reverse && !look.reverse);
    if (pen_known_ && !off) {
      std::string changes;
      attributes(changes, look, false);
      if (changes.size() <= scratch.size()) scratch = std::move(changes);
    }
    out += scratch;
  }
  pen_ = want;
  look_ = look;
  pen_known_ = true;
}

std::string Renderer::reset() const {
  return joined_ ? "\x1b[" + sgr0_ + "m" : sgr0_;
}

void Renderer::clear_all(std::string& out) {
  // As the PC's mode set at start: the whole terminal is cleared, also
  // beyond the 80x25 cells.
  out += reset();
  out += caps_.clear;
  out += acs_setup_;
  pen_known_ = false;
  // Without a clear the cursor is wherever it was.
  row_ = 1;
  col_ = 1;
  cursor_known_ = !caps_.clear.empty();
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
    const std::string& glyph = pen_glyph(want.code);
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

std::string Renderer::release_bytes(int row, int col) const {
  row = std::clamp(row, 1, Screen::kRows);
  col = std::clamp(col, 1, Screen::kCols);
  return caps_.sgr0 + moves_.address(row, col) + caps_.cnorm;
}

std::string Renderer::release(int row, int col) {
  std::string out = release_bytes(row, col);
  pen_known_ = false;
  row_ = std::clamp(row, 1, Screen::kRows);
  col_ = std::clamp(col, 1, Screen::kCols);
  cursor_known_ = true;
  mark_ = CursorMark::shown;
  return out;
}

std::string Renderer::plain_lines(const std::vector<std::string>& lines) {
  std::string out = reset() + caps_.clear;
  for (std::size_t i = 0; i < lines.size() && i < Screen::kRows; ++i)
    out += moves_.address(static_cast<int>(i) + 1, 1) + lines[i];
  invalidate();
  pen_known_ = false;
  cursor_known_ = false;
  return out;
}

}  // namespace ms
