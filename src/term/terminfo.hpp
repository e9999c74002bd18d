// What the terminal's description (terminfo) says about it, read in one
// place: how to draw on it, and what its keys send.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/charset.hpp"
#include "model/keys.hpp"

namespace ms {

// A sequence the terminal sends for a key, and the key.
using KeyString = std::pair<std::string, KeyEvent>;
using KeyStrings = std::vector<KeyString>;

// How the cursor moves on a terminal whose entry does not use the ANSI forms:
// every string expanded from the entry for every place and distance, so that
// drawing needs no terminfo. An empty table (and cup empty) means the ANSI
// forms (CSI H, A, B, C, D with CR, LF and BS); an empty string in a table,
// that the terminal has no way to make that move.
struct CursorMoves {
  std::vector<std::string> cup;    // [(row - 1) * 80 + col - 1]
  std::vector<std::string> hpa;    // [col - 1]: to column col on the row
  std::vector<std::string> right;  // [n]: n columns right (cuf or cuf1s)
  std::vector<std::string> left;   // [n]: n columns left (cub or cub1s)
  std::vector<std::string> up;     // [n]: n rows up (cuu or cuu1s)
  std::vector<std::string> down;   // [n]: n rows down (cud or cud1s)
  std::string cr;                  // to column 1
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

// Reads the entry for TERM, for the terminal on `fd`. Without a usable entry
// (TERM unset or unknown) nothing is printed, and the least is assumed: no
// key strings, the built-in ANSI tables, 8 colours, no newline glitch,
// addressable. COLORTERM=truecolor (or 24bit) asks for exact colours, except
// on an entry without colours. Any capability whose expansion is longer than
// kLongestCap bytes counts as missing.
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
