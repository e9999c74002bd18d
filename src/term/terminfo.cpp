#include "term/terminfo.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "model/palette.hpp"
#include "model/screen.hpp"

// <term.h> defines a macro for every capability name (bell, lines, columns,
// tab, ...): it comes last, and nothing else is included after it.
#include <term.h>

namespace ms {

namespace {

// `s` without its padding marks ("$<5>", "$<2*/>"): the delays they ask
// for are meant for tputs, and written as they are they would show.
std::string without_padding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* q = p + 2;
      while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') ++q;
      if (*q == '>' && q > p + 2) {
        p = q;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// A string capability of the current entry, or nullptr when it has none.
const char* string_cap(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// `s` as it goes to the terminal, or empty when it is too long to be real
// or holds a byte above 0x9F. An 8-bit control (0x80-0x9F, as in the
// xterm-8bit entries) is sent as its 7-bit form, ESC and a letter, which
// every terminal of that kind also takes: a raw C1 byte is not valid UTF-8,
// and a Latin-1 terminal that is not in 8-bit mode would show it.
std::string bounded(std::string s) {
  if (s.size() > kLongestCap) return {};
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xA0) return {};
    if (b >= 0x80) {
      out += '\x1b';
      out += static_cast<char>(b - 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

// A capability without parameters; empty when the entry has none.
std::string plain_cap(const char* name) {
  const char* s = string_cap(name);
  return s != nullptr ? bounded(without_padding(s)) : std::string();
}

// A capability with parameters, as the entry has it: empty when it has
// none, or one many times longer than any expansion could be (a broken
// entry).
std::string template_cap(const char* name) {
  const char* s = string_cap(name);
  return s != nullptr && std::strlen(s) <= 4 * kLongestCap ? std::string(s) : std::string();
}

// A capability with parameters `a` and `b`, expanded; empty when the entry
// has none or it expands to nothing usable.
std::string expanded_cap(const char* name, int a, int b = 0) {
  return expand_cap(template_cap(name), a, b);
}

// A one-step move: empty when the entry has none, or when it does more than
// move.
std::string step_cap(const char* name) {
  std::string s = plain_cap(name);
  return only_moves(s) ? s : std::string();
}

// The cursor address of the ANSI forms, as a template.
constexpr std::string_view kAnsiCup = "\x1b[%i%p1%d;%p2%dH";

// The cursor moves of the entry; left empty when its cursor addressing is
// the ANSI one, for which the renderer has its own tables. False when it
// cannot address the screen. The other strings stay templates: a start
// draws one frame, which needs few of the 2000 places.
bool read_moves(CursorMoves& m) {
  std::string cup = template_cap("cup");
  if (cup.empty()) return false;
  if (without_padding(cup.c_str()) == kAnsiCup) return true;
  // The places where the number of digits changes, and the corners.
  for (const int r : {1, 9, 10, Screen::kRows})
    for (const int c : {1, 9, 10, Screen::kCols})
      if (expand_cap(cup, r - 1, c - 1).empty()) return false;
  m.cup = std::move(cup);
  m.hpa = template_cap("hpa");
  m.cuf = template_cap("cuf");
  m.cub = template_cap("cub");
  m.cuu = template_cap("cuu");
  m.cud = template_cap("cud");
  m.cuf1 = step_cap("cuf1");
  m.cub1 = step_cap("cub1");
  m.cuu1 = step_cap("cuu1");
  m.cud1 = step_cap("cud1");
  m.cr = step_cap("cr");
  return true;
}

// The colours of the entry: setaf/setab given ANSI numbers, or setf/setb
// given PC numbers. Without either pair, or with one that expands to
// nothing, the terminal counts as having none (colours 0).
void read_colours(TermCaps& caps) {
  const int colours = tigetnum("colors");
  caps.colours = colours >= 8 ? colours : 0;
  if (caps.colours == 0) return;
  const bool ansi = string_cap("setaf") != nullptr && string_cap("setab") != nullptr;
  const bool pc = string_cap("setf") != nullptr && string_cap("setb") != nullptr;
  caps.fg.assign(16, std::string());
  caps.bg.assign(8, std::string());
  bool all = ansi || pc;
  for (int n = 0; n < 16 && all; ++n) {
    // With fewer than 16 colours a bright one is its dark one in bold.
    const int bright = n >= 8 && caps.colours >= 16 ? 8 : 0;
    caps.fg[n] = ansi ? expanded_cap("setaf", kAnsiColour[n & 7] + bright)
                      : expanded_cap("setf", (n & 7) + bright);
    if (n < 8) caps.bg[n] = ansi ? expanded_cap("setab", kAnsiColour[n]) : expanded_cap("setb", n);
    all = !caps.fg[n].empty() && (n >= 8 || !caps.bg[n].empty());
  }
  if (!all) {
    caps.colours = 0;
    caps.fg.clear();
    caps.bg.clear();
  }
}

void read_output_caps(Terminfo& info) {
  TermCaps& caps = info.caps;
  caps.auto_margins = tigetflag("am") > 0;
  caps.newline_glitch = tigetflag("xenl") > 0;
  // No stand-ins: what the entry lacks is not done.
  caps.rmam = plain_cap("rmam");
  caps.smam = plain_cap("smam");
  caps.civis = plain_cap("civis");
  caps.cnorm = plain_cap("cnorm");
  caps.clear = plain_cap("clear");
  caps.sgr0 = plain_cap("sgr0");
  caps.bold = plain_cap("bold");
  caps.blink = plain_cap("blink");
  // Reverse video as rev: some entries' standout (smso) is italics.
  caps.rev = plain_cap("rev");
  caps.acsc = plain_cap("acsc");
  caps.smacs = plain_cap("smacs");
  caps.rmacs = plain_cap("rmacs");
  caps.enacs = plain_cap("enacs");
  caps.bel = plain_cap("bel");
  if (caps.bel.empty()) caps.bel = TermCaps{}.bel;
  read_colours(caps);
  info.addressable = read_moves(caps.moves);
  // The highlight is a background colour, or reverse video; either needs
  // sgr0 to go again.
  info.shows_highlight = !caps.sgr0.empty() && (caps.colours > 0 || !caps.rev.empty());
}

}  // namespace

bool only_moves(std::string_view s) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  return b == 0x1B || (s.size() == 1 && b < 0x20);
}

std::string expand_cap(const std::string& tmpl, int a, int b) {
  if (tmpl.empty()) return {};
  const char* e = tiparm(tmpl.c_str(), a, b);
  return e != nullptr ? bounded(without_padding(e)) : std::string();
}

std::string size_request(const char* term) {
  return term != nullptr && std::strncmp(term, "xterm", 5) == 0 ? "\x1b[8;%p1%d;%p2%dt" : "";
}

Terminfo read_terminfo(int fd) {
  Terminfo info;
  // The errret form: no terminal or an unknown TERM gives an error code
  // here instead of a message and an exit.
  int err = 0;
  if (setupterm(nullptr, fd, &err) != 0 || err != 1) {
    // Nothing scrolls, and bright colours still show.
    info.caps.newline_glitch = false;
    info.caps.colours = 8;
  } else {
    read_output_caps(info);
    info.keys = keys_from_caps(string_cap);
    // Everything needed is copied out: the entry is not kept.
    del_curterm(cur_term);
  }
  // Exact colours only where there are colours at all.
  const char* ct = std::getenv("COLORTERM");
  info.caps.truecolour = ct != nullptr && info.caps.colours > 0 &&
                         (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
  info.caps.resize = size_request(std::getenv("TERM"));
  return info;
}

KeyStrings keys_from_caps(const std::function<const char*(const char*)>& lookup) {
  static constexpr struct {
    const char* name;
    KeyEvent key;
  } kCaps[] = {
      {"kf1", KeyEvent::scan(scan::kF1)},
      {"kf2", KeyEvent::scan(scan::kF2)},
      {"kf3", KeyEvent::scan(scan::kF3)},
      {"kf4", KeyEvent::scan(scan::kF4)},
      {"kf5", KeyEvent::scan(scan::kF5)},
      {"kf6", KeyEvent::scan(scan::kF6)},
      {"kf7", KeyEvent::scan(scan::kF7)},
      {"kf8", KeyEvent::scan(scan::kF8)},
      {"kf9", KeyEvent::scan(scan::kF9)},
      {"kf10", KeyEvent::scan(scan::kF10)},
      {"kf11", KeyEvent::scan(scan::kF11)},
      {"kf12", KeyEvent::scan(scan::kF12)},
      {"kcuu1", KeyEvent::scan(scan::kUp)},
      {"kcud1", KeyEvent::scan(scan::kDown)},
      {"kcub1", KeyEvent::scan(scan::kLeft)},
      {"kcuf1", KeyEvent::scan(scan::kRight)},
      {"khome", KeyEvent::scan(scan::kHome)},
      {"kend", KeyEvent::scan(scan::kEnd)},
      {"kich1", KeyEvent::scan(scan::kIns)},
      {"kdch1", KeyEvent::scan(scan::kDel)},
      {"kpp", KeyEvent::scan(scan::kPgUp)},
      {"knp", KeyEvent::scan(scan::kPgDn)},
      // Shift with the cursor keys is the plain key.
      {"kLFT", KeyEvent::scan(scan::kLeft)},
      {"kRIT", KeyEvent::scan(scan::kRight)},
      {"kHOM", KeyEvent::scan(scan::kHome)},
      {"kEND", KeyEvent::scan(scan::kEnd)},
      {"kcbt", KeyEvent::scan(scan::kShiftTab)},
  };
  KeyStrings found;
  for (const auto& cap : kCaps) {
    const char* s = lookup(cap.name);
    if (s == nullptr) continue;
    std::string seq(s);
    // Only escape sequences: some entries name DEL or BS for Delete,
    // which would take Backspace away.
    if (seq.size() < 2 || seq[0] != '\x1b') continue;
    found.emplace_back(std::move(seq), cap.key);
  }
  return found;
}

Charset terminal_charset(bool force_utf8) {
  if (force_utf8) return Charset::utf8;
  if (const char* env = std::getenv("MENUSHELL_UTF8"); env != nullptr && std::strcmp(env, "1") == 0)
    return Charset::utf8;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return Charset::ascii;
  const char* codeset = nl_langinfo(CODESET);
  return charset_from_codeset(codeset != nullptr ? codeset : "");
}

}  // namespace ms
