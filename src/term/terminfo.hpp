// What the terminal's description (terminfo) says about it, read in one
// place: how to draw on it, and what its keys send.
#pragma once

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

// What the renderer needs to know about the terminal, normally from
// terminfo; defaults fit xterm and its descendants.
struct TermCaps {
  bool auto_margins = true;       // am: writing the last column wraps
  bool newline_glitch = true;     // xenl: ... but only on the next character
  int colours = 16;               // colors; below 16, bright colours are bold
  bool truecolour = false;        // COLORTERM=truecolor: exact VGA RGB values
  std::string rmam = "\x1b[?7l";  // auto margins off
  std::string smam = "\x1b[?7h";  // auto margins on
  std::string civis = "\x1b[?25l";
  std::string cnorm = "\x1b[?25h";
  Charset charset = Charset::utf8;
  // Line drawing (acsc pairs "vt100 char, terminal char"; smacs, rmacs;
  // enacs sets it up): used for box lines by a terminal that takes neither
  // UTF-8 nor Latin-1.
  std::string acsc;
  std::string smacs;
  std::string rmacs;
  std::string enacs;
};

struct Terminfo {
  // Output capabilities: margins, colours, cursor, line drawing. The charset
  // is not terminfo's to say and stays UTF-8.
  TermCaps caps;
  // False when the entry has no cursor addressing (TERM=dumb).
  bool addressable = true;
  // The keys it names (kf1..kf12, kcuu1, khome, ...), as (sequence, key)
  // pairs for the key decoder.
  KeyStrings keys;
};

// Reads the entry for TERM, for the terminal on `fd`. Without a usable entry
// (TERM unset or unknown) nothing is printed, and the least is assumed: no
// key strings, 8 colours, no newline glitch, addressable.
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
