#include "term/terminfo.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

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

void read_output_caps(Terminfo& info) {
  TermCaps& caps = info.caps;
  caps.auto_margins = tigetflag("am") > 0;
  caps.newline_glitch = tigetflag("xenl") > 0;
  const int colours = tigetnum("colors");
  caps.colours = colours > 0 ? colours : 8;
  auto str = [](const char* name, std::string& into) {
    const char* s = string_cap(name);
    if (s != nullptr && *s != '\0') into = without_padding(s);
  };
  str("rmam", caps.rmam);
  str("smam", caps.smam);
  str("civis", caps.civis);
  str("cnorm", caps.cnorm);
  str("acsc", caps.acsc);
  str("smacs", caps.smacs);
  str("rmacs", caps.rmacs);
  str("enacs", caps.enacs);
  std::string cup;
  str("cup", cup);
  info.addressable = !cup.empty();
}

}  // namespace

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
  if (const char* ct = std::getenv("COLORTERM"))
    info.caps.truecolour = std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0;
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
