// What the terminal's description (terminfo) says about it, read in one
// place: how to draw on it, and what its keys send.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/charset.hpp"
#include "model/keys.hpp"

namespace ms {

// A sequence the terminal sends for a key, and the key.
using KeyString = std::pair<std::string, KeyEvent>;
using KeyStrings = std::vector<KeyString>;

// How the cursor moves on a terminal whose entry does not use the ANSI forms:
// the entry's strings as it has them, the ones with parameters as templates
// for the renderer to expand for a place or a distance when a frame first
// needs it (see MoveTable). An empty cup means the ANSI forms (CSI H, A, B,
// C, D with CR, LF and BS); an empty string, that the terminal has no such
// move.
struct CursorMoves {
  std::string cup;   // to a row and column, counted from 0
  std::string hpa;   // to a column of the cursor's row, from 0
  std::string cuf;   // n columns right
  std::string cub;   // n columns left
  std::string cuu;   // n rows up
  std::string cud;   // n rows down
  std::string cuf1;  // one step right, as sent; only a move, never a blank
  std::string cub1;
  std::string cuu1;
  std::string cud1;
  std::string cr;  // to column 1, as sent
};

// What the renderer needs to know about the terminal, normally from
// terminfo; the defaults are the built-in ANSI tables that fit xterm and its
// descendants. A string the terminal lacks is empty, and what it does is
// then not done.
struct TermCaps {
  bool auto_margins = true;       // am: writing the last column wraps
  bool newline_glitch = true;     // xenl: ... but only on the next character
  int colours = 16;               // colors; below 16 bright is bold, below 8 none
  bool truecolour = false;        // COLORTERM=truecolor: exact VGA RGB values
  std::string rmam = "\x1b[?7l";  // auto margins off
  std::string smam = "\x1b[?7h";  // auto margins on
  std::string civis = "\x1b[?25l";
  std::string cnorm = "\x1b[?25h";
  std::string clear = "\x1b[H\x1b[2J";
  // Attributes: sgr0 turns every one off (and is the only way they go off).
  std::string sgr0 = "\x1b[0m";
  std::string bold = "\x1b[1m";
  std::string blink = "\x1b[5m";
  std::string rev = "\x1b[7m";
  // The string that sets PC colour n as the foreground (16 of them) and the
  // background (8), from setaf/setab or setf/setb; empty: the ANSI SGR
  // colours.
  std::vector<std::string> fg;
  std::vector<std::string> bg;
  CursorMoves moves;
  Charset charset = Charset::utf8;
  // Line drawing (acsc pairs "vt100 char, terminal char"; smacs, rmacs;
  // enacs sets it up): used for box lines by a terminal that does not take
  // UTF-8.
  std::string acsc;
  std::string smacs;
  std::string rmacs;
  std::string enacs;
  // The bell, from the entry's bel; BEL where the entry has none, so that
  // no tone is lost.
  std::string bel = "\a";
  // The request that the window grow to rows and columns (%p1, %p2), a
  // template for expand_cap. Terminfo has no such capability: it is built
  // in for the terminals known to take it (see size_request); empty: the
  // terminal is never asked.
  std::string resize;
};

struct Terminfo {
  // Output capabilities: margins, colours, cursor, line drawing. The charset
  // is not terminfo's to say and stays UTF-8.
  TermCaps caps;
  // False when the entry has no usable cursor addressing (TERM=dumb).
  bool addressable = true;
  // False when the terminal could not show the highlight: neither colours
  // nor reverse video, or no way to turn attributes off (vt52).
  bool shows_highlight = true;
  // The keys it names (kf1..kf12, kcuu1, khome, ...), as (sequence, key)
  // pairs for the key decoder.
  KeyStrings keys;
};

// The longest capability string taken from an entry: real ones are a few
// bytes; a longer one is a broken entry, and would make every frame huge.
inline constexpr std::size_t kLongestCap = 64;

// The template `tmpl` (a capability with parameters) expanded with `a` and
// `b` as it goes to the terminal: padding marks left out, 8-bit controls in
// their 7-bit form. Empty when `tmpl` is, or when it expands to nothing
// usable (longer than kLongestCap, or a byte that is no control).
std::string expand_cap(const std::string& tmpl, int a, int b = 0);

// Whether `s` can only move the cursor: an escape sequence, or one control
// character (BS, LF, ...). Some old entries move right by writing a blank,
// which would overwrite the cell.
bool only_moves(std::string_view s);

// The window-size request of a terminal of type `term` (may be null), as a
// template for TermCaps::resize: xterm's window operation for an xterm,
// empty for any other, which may show the request or take it for something
// else.
std::string size_request(const char* term);

// Reads the entry for TERM, for the terminal on `fd`. Without a usable entry
// (TERM unset or unknown) nothing is printed, and the least is assumed: no
// key strings, the built-in ANSI tables, 8 colours, no newline glitch,
// addressable. COLORTERM=truecolor (or 24bit) asks for exact colours, except
// on an entry without colours. Any capability whose expansion is longer than
// kLongestCap bytes counts as missing. The window-size request follows the
// name in TERM, known to terminfo or not.
Terminfo read_terminfo(int fd);

// The keys a terminal description names, as (sequence, key) pairs: `lookup`
// gives a capability's string by its terminfo name ("kf1", "kcuu1", ...) or
// nullptr when the terminal has none. Only sequences that start with ESC are
// taken.
KeyStrings keys_from_caps(const std::function<const char*(const char*)>& lookup);

// The terminal's charset: UTF-8 when `force_utf8` is set or MENUSHELL_UTF8
// is "1"; otherwise what setlocale(LC_CTYPE, "") and nl_langinfo(CODESET)
// name, and ASCII when setlocale refuses the locale.
Charset terminal_charset(bool force_utf8);

}  // namespace ms
