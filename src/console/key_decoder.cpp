#include "key_decoder.hpp"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <limits>

#include "cp437.hpp"

namespace ms {

namespace {

// No key sequence is longer; a control sequence that runs on past this is
// dropped up to its final byte.
constexpr std::size_t kMaxSequence = 32;

constexpr KeyEvent kEsc = KeyEvent::ch(key::kEsc);

// The keys a sequence names, before modifiers: the ten cursor-block keys,
// then F1..F12.
enum Key : int { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kF1 };

struct Mods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The xterm modifier parameter: 1 + a bit set of Shift 1, Alt 2, Ctrl 4,
// Meta 8 (taken as Alt). Values of 1 or less, or a missing one, mean none.
Mods xterm_mods(int m) {
  Mods mods;
  if (m < 2) return mods;
  int bits = m - 1;
  mods.shift = (bits & 1) != 0;
  mods.alt = (bits & (2 | 8)) != 0;
  mods.ctrl = (bits & 4) != 0;
  return mods;
}

// PC scan codes of the cursor-block keys: plain (Shift gives the same),
// with Ctrl, with Alt.
constexpr std::uint8_t kCursorScan[10][3] = {
    {scan::kUp, 141, 152},
    {scan::kDown, 145, 160},
    {scan::kLeft, scan::kCtrlLeft, 155},
    {scan::kRight, scan::kCtrlRight, 157},
    {scan::kHome, scan::kCtrlHome, 151},
    {scan::kEnd, scan::kCtrlEnd, 159},
    {scan::kPgUp, scan::kCtrlPgUp, 153},
    {scan::kPgDn, scan::kCtrlPgDn, 161},
    {scan::kIns, 146, 162},
    {scan::kDel, 147, 163},
};

// The PC keystroke of `key` with `mods`. As on the PC, Alt wins over Ctrl
// and Ctrl over Shift when several are held.
KeyEvent pc_key(int key, Mods m) {
  if (key >= kF1) {
    int f = key - kF1;
    if (f < 10) {
      int base = m.alt     ? scan::kAltF1
                 : m.ctrl  ? scan::kCtrlF1
                 : m.shift ? scan::kShiftF1
                           : scan::kF1;
      return KeyEvent::scan(static_cast<std::uint8_t>(base + f));
    }
    // F11/F12: plain 133/134, Shift 135/136, Ctrl 137/138, Alt 139/140.
    int base = m.alt ? 139 : m.ctrl ? 137 : m.shift ? 135 : scan::kF11;
    return KeyEvent::scan(static_cast<std::uint8_t>(base + (f - 10)));
  }
  const auto& row = kCursorScan[key];
  return KeyEvent::scan(m.alt ? row[2] : m.ctrl ? row[1] : row[0]);
}

// The PC Alt scan code of a printable character (Shift makes no difference),
// or 0 when Alt gives nothing for it.
std::uint8_t alt_scan(unsigned char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (int r = 0; r < 3; ++r) {
    std::size_t at = kRows[r].find(static_cast<char>(c));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kRowStart[r] + at);
  }
  // Digits and the punctuation keys, each listed unshifted then shifted.
  static constexpr struct {
    char plain, shifted;
    std::uint8_t scan;
  } kKeys[] = {
      {'1', '!', 120}, {'2', '@', 121}, {'3', '#', 122}, {'4', '$', 123}, {'5', '%', 124},
      {'6', '^', 125}, {'7', '&', 126}, {'8', '*', 127}, {'9', '(', 128}, {'0', ')', 129},
      {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26},  {']', '}', 27},  {';', ':', 39},
      {'\'', '"', 40}, {'`', '~', 41},  {'\\', '|', 43}, {',', '<', 51},  {'.', '>', 52},
      {'/', '?', 53},
  };
  for (const auto& k : kKeys) {
    if (c == static_cast<unsigned char>(k.plain) || c == static_cast<unsigned char>(k.shifted)) {
      return k.scan;
    }
  }
  return 0;
}

// Scan codes of Alt with the editing keys and of Shift-Tab.
constexpr std::uint8_t kAltBackspace = 14;
constexpr std::uint8_t kAltEnter = 28;
constexpr std::uint8_t kAltTab = 165;
constexpr std::uint8_t kAltBracket = scan::kAltLeftBracket;  // ESC [ with nothing after it
constexpr std::uint8_t kAltO = 24;                           // ESC O with nothing after it
constexpr std::uint8_t kCtrlAt = scan::kCtrl2;               // the NUL byte (Ctrl-@, Ctrl-2)

// The parameters of a control sequence: up to four numbers, -1 for one left
// out. False for anything we do not read as a key (private markers, sub-
// parameters, more numbers).
struct Params {
  std::array<int, 4> n{-1, -1, -1, -1};
  int count = 0;
};

bool parse_params(std::string_view text, Params& p) {
  if (text.empty()) return true;
  p.count = 1;
  for (unsigned char c : text) {
    if (c == ';') {
      if (p.count == static_cast<int>(p.n.size())) return false;
      ++p.count;
    } else if (c >= '0' && c <= '9') {
      int& v = p.n[p.count - 1];
      if (v < 0) v = 0;
      if (v < 100000) v = v * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// The key of a VT220-style "CSI n ~" number and whether it carries Shift of
// its own (rxvt and the Linux console send Shift-F3..F10 as F13..F20), or
// -1 for a number that names no key.
int tilde_key(int n, bool& shifted) {
  shifted = false;
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 23:
      return kF1 + 10;
    case 24:
      return kF1 + 11;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return kF1 + (n - 11);
  if (n >= 17 && n <= 21) return kF1 + (n - 12);
  static constexpr int kShiftedF[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift-F3..F10
  for (int i = 0; i < 8; ++i) {
    if (kShiftedF[i] == n) {
      shifted = true;
      return kF1 + 2 + i;
    }
  }
  return -1;
}

// An LF this soon after a CR is the second half of a CR LF line end. It is
// a terminal's pair of bytes, not typing, so a longer ESC time-out chosen by
// the user does not stretch it.
constexpr std::int64_t kCrLfUs = KeyDecoder::kEscTimeoutUs;

// Whether `now` is at or past `since` + `limit` (without overflow).
bool timed_out(std::int64_t since, std::int64_t now, std::int64_t limit) {
  if (now < since) return false;
  return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(since) >=
         static_cast<std::uint64_t>(limit);
}

}  // namespace

struct KeyDecoder::Impl {
  // Decodes `buf`; in `final` mode nothing is held back (the bytes are taken
  // as they stand), otherwise an unfinished tail is kept in pending_.
  static void run(KeyDecoder& d, std::string_view buf, std::int64_t now, bool final,
                  std::vector<KeyEvent>& out) {
    std::size_t i = 0;
    while (i < buf.size()) {
      std::size_t used = step(d, buf, i, final, now, out);
      if (used == 0) break;
      i += used;
    }
    d.pending_.assign(buf.substr(i));
  }

  // Decodes what starts at buf[i]; returns the bytes used, or 0 when they
  // may be the start of a sequence whose rest has not come yet (never in
  // `final` mode).
  static std::size_t step(KeyDecoder& d, std::string_view buf, std::size_t i, bool final,
                          std::int64_t now, std::vector<KeyEvent>& out) {
    auto c = static_cast<unsigned char>(buf[i]);
    if (d.skipping_) {
      if (c >= 0x20 && c <= 0x3F) return 1;
      d.skipping_ = false;
      if (c >= 0x40 && c <= 0x7E) return 1;
    }
    bool lf_ends_cr = d.after_cr_ && !timed_out(d.cr_us_, now, kCrLfUs);
    d.after_cr_ = false;
    if (c == key::kEsc) return escape(d, buf.substr(i), final, out);
    if (c >= 0x80) {
      if (d.charset_ == Charset::utf8) return utf8(d, buf.substr(i), final, out);
      eight_bit(d, c, out);
      return 1;
    }
    switch (c) {
      case 0x00:
        out.push_back(KeyEvent::scan(kCtrlAt));
        break;
      case key::kBackspace:
      case key::kDelByte:
        out.push_back(KeyEvent::ch(key::kBackspace));
        break;
      case key::kEnter:
        out.push_back(KeyEvent::ch(key::kEnter));
        d.after_cr_ = true;
        d.cr_us_ = now;
        break;
      case key::kCtrlJ:
        if (!lf_ends_cr) out.push_back(KeyEvent::ch(key::kCtrlJ));
        break;
      default:
        out.push_back(KeyEvent::ch(c));
        break;
    }
    return 1;
  }

  // `s` starts with ESC.
  static std::size_t escape(KeyDecoder& d, std::string_view s, bool final,
                            std::vector<KeyEvent>& out) {
    // Terminfo's sequences come first: the longest one that matches, unless
    // a longer one may still be under way.
    std::size_t best = 0;
    KeyEvent best_key;
    for (const auto& [seq, key] : d.table_) {
      if (s.starts_with(seq)) {
        if (seq.size() > best) {
          best = seq.size();
          best_key = key;
        }
      } else if (!final && seq.size() > s.size() && std::string_view(seq).starts_with(s)) {
        return 0;
      }
    }
    if (best > 0) {
      out.push_back(best_key);
      return best;
    }
    if (s.size() == 1) {
      // A lone ESC waits for the rest of a sequence.
      if (!final) return 0;
      out.push_back(kEsc);
      return 1;
    }
    auto c = static_cast<unsigned char>(s[1]);
    if (c == '[') return csi(d, s, final, out);
    if (c == 'O') return ss3(d, s, final, out);
    if (c >= 0x20 && c <= 0x7E) {
      if (std::uint8_t sc = alt_scan(c)) {
        out.push_back(KeyEvent::scan(sc));
      } else {
        out.push_back(kEsc);
        out.push_back(KeyEvent::ch(c));
      }
      return 2;
    }
    switch (c) {
      case key::kBackspace:
      case key::kDelByte:
        out.push_back(KeyEvent::scan(kAltBackspace));
        return 2;
      case key::kEnter:
        out.push_back(KeyEvent::scan(kAltEnter));
        return 2;
      case key::kTab:
        out.push_back(KeyEvent::scan(kAltTab));
        return 2;
      default:
        // ESC ESC, ESC + another control byte or a UTF-8 byte: Esc, then
        // the next byte for itself.
        out.push_back(kEsc);
        return 1;
    }
  }

  // `s` starts with ESC [.
  static std::size_t csi(KeyDecoder& d, std::string_view s, bool final,
                         std::vector<KeyEvent>& out) {
    const std::size_t j = 2;
    if (s.size() == j) {
      if (!final) return 0;
      out.push_back(KeyEvent::scan(kAltBracket));
      return 2;
    }
    if (s[j] == '[') {
      // Linux console: ESC [ [ A..E are F1..F5.
      if (s.size() == j + 1) {
        if (!final) return 0;
        out.push_back(kEsc);
        return 1;
      }
      auto f = static_cast<unsigned char>(s[j + 1]);
      if (f >= 'A' && f <= 'E') out.push_back(pc_key(kF1 + (f - 'A'), {}));
      // Any other byte ends it too; an unknown final byte is swallowed with
      // it, anything else is decoded for itself.
      return f >= 0x40 && f <= 0x7E ? 4 : 3;
    }
    bool digits_only = true;
    bool intermediate = false;
    for (std::size_t k = j; k < s.size(); ++k) {
      if (k >= kMaxSequence) {
        d.skipping_ = true;
        return k;
      }
      auto c = static_cast<unsigned char>(s[k]);
      if (c >= 0x30 && c <= 0x3F) {
        if (c > '9') digits_only = false;
        continue;
      }
      // rxvt ends Shift-modified keys with '$' (ESC [ 2 $), which is an
      // intermediate byte in the standard grammar.
      if (c == '$' && digits_only && !intermediate && k > j) {
        csi_key(s.substr(j, k - j), c, out);
        return k + 1;
      }
      if (c >= 0x20 && c <= 0x2F) {
        intermediate = true;
        continue;
      }
      if (c >= 0x40 && c <= 0x7E) {
        if (!intermediate) csi_key(s.substr(j, k - j), c, out);
        return k + 1;
      }
      // A byte that cannot be part of a sequence breaks it off: what came
      // so far is dropped and the byte is decoded for itself. Straight after
      // ESC [ it was Alt-[ followed by that byte.
      if (k == j) {
        out.push_back(KeyEvent::scan(kAltBracket));
        return 2;
      }
      return k;
    }
    if (!final) return 0;
    out.push_back(kEsc);
    return 1;
  }

  static void csi_key(std::string_view params, unsigned char final_byte,
                      std::vector<KeyEvent>& out) {
    Params p;
    if (!parse_params(params, p) || p.count > 2) return;
    // "CSI 1;m X" and "CSI n;m ~" name the modifiers in the second number;
    // older xterms sent "CSI m X". A modifier beyond Shift+Alt+Ctrl+Meta is
    // not a key: it keeps replies such as a cursor position report
    // ("CSI row;col R") from passing for F3.
    int m = p.count == 2 ? p.n[1] : -1;
    if (m > 16) return;
    Mods mods = xterm_mods(m);
    switch (final_byte) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'H':
      case 'F':
      case 'P':
      case 'Q':
      case 'R':
      case 'S': {
        if (p.count == 2 && p.n[0] > 1) return;
        if (p.count == 1) {
          if (p.n[0] > 16) return;
          mods = xterm_mods(p.n[0]);
        }
        out.push_back(pc_key(letter_key(final_byte), mods));
        return;
      }
      case 'Z':
        out.push_back(KeyEvent::scan(scan::kShiftTab));
        return;
      case 'a':
      case 'b':
      case 'c':
      case 'd':
        // rxvt: Shift with the arrows, which is the plain arrow here.
        if (p.count == 0) out.push_back(pc_key(letter_key(final_byte - 'a' + 'A'), {}));
        return;
      case '~':
      case '$':
      case '^':
      case '@': {
        bool shifted = false;
        int key = tilde_key(p.n[0], shifted);
        if (key < 0) return;
        // rxvt: '$' Shift, '^' Ctrl, '@' Ctrl+Shift.
        if (final_byte == '$' || final_byte == '@') mods.shift = true;
        if (final_byte == '^' || final_byte == '@') mods.ctrl = true;
        if (shifted) mods.shift = true;
        out.push_back(pc_key(key, mods));
        return;
      }
      default:
        // Keypad 5 (E, G), mouse and focus reports, terminal replies: no key.
        return;
    }
  }

  static int letter_key(unsigned char c) {
    switch (c) {
      case 'A':
        return kUp;
      case 'B':
        return kDown;
      case 'C':
        return kRight;
      case 'D':
        return kLeft;
      case 'H':
        return kHome;
      case 'F':
        return kEnd;
      default:
        return kF1 + (c - 'P');  // P..S
    }
  }

  // `s` starts with ESC O.
  static std::size_t ss3(KeyDecoder& d, std::string_view s, bool final,
                         std::vector<KeyEvent>& out) {
    const std::size_t j = 2;
    if (s.size() == j) {
      if (!final) return 0;
      out.push_back(KeyEvent::scan(kAltO));
      return 2;
    }
    // Some terminals put a modifier between ESC O and the final byte
    // (ESC O 5 A, ESC O 1;2 P).
    for (std::size_t k = j; k < s.size(); ++k) {
      if (k >= kMaxSequence) {
        d.skipping_ = true;
        return k;
      }
      auto c = static_cast<unsigned char>(s[k]);
      if ((c >= '0' && c <= '9') || c == ';') continue;
      if (c >= 0x40 && c <= 0x7E) {
        ss3_key(s.substr(j, k - j), c, out);
        return k + 1;
      }
      if (k == j) {
        out.push_back(KeyEvent::scan(kAltO));
        return 2;
      }
      return k;
    }
    if (!final) return 0;
    out.push_back(kEsc);
    return 1;
  }

  static void ss3_key(std::string_view params, unsigned char final_byte,
                      std::vector<KeyEvent>& out) {
    Params p;
    if (!parse_params(params, p) || p.count > 2) return;
    Mods mods = xterm_mods(p.count > 0 ? p.n[p.count - 1] : -1);
    switch (final_byte) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'H':
      case 'F':
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        out.push_back(pc_key(letter_key(final_byte), mods));
        return;
      case 'a':
      case 'b':
      case 'c':
      case 'd': {
        // rxvt: Ctrl with the arrows.
        Mods ctrl;
        ctrl.ctrl = true;
        out.push_back(pc_key(letter_key(final_byte - 'a' + 'A'), ctrl));
        return;
      }
      case 'M':
        out.push_back(KeyEvent::ch(key::kEnter));  // keypad Enter
        return;
      case 'I':
        out.push_back(KeyEvent::ch(key::kTab));  // keypad Tab
        return;
      case 'X':
        out.push_back(KeyEvent::ch('='));
        return;
      default:
        // The application keypad: j..y are * + , - . / 0..9.
        if (final_byte >= 'j' && final_byte <= 'y') {
          static constexpr char kKeypad[] = "*+,-./0123456789";
          out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(kKeypad[final_byte - 'j'])));
        }
        return;
    }
  }

  // A character or byte that stands for no key: dropped, and the user hears
  // that it was.
  static void unmapped(KeyDecoder& d) {
    if (d.on_unmapped_) d.on_unmapped_();
  }

  // A byte >= 0x80 from an 8-bit terminal: the character it stands for in
  // the terminal's charset, as its code page 437 code. The C1 controls and
  // bytes of an ASCII terminal stand for no key.
  static void eight_bit(KeyDecoder& d, unsigned char c, std::vector<KeyEvent>& out) {
    char32_t cp = charset_char(d.charset_, c);
    int code = cp != 0 ? cp437_from_unicode(cp) : -1;
    if (code > 0)
      out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(code)));
    else
      unmapped(d);
  }

  // `s` starts with a byte >= 0x80. A character with a code page 437 code
  // is that ordinary key; any other character, and any byte that is not
  // well-formed UTF-8, is unmapped.
  static std::size_t utf8(KeyDecoder& d, std::string_view s, bool final,
                          std::vector<KeyEvent>& out) {
    auto c = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      unmapped(d);
      return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (k == s.size()) {
        if (final) unmapped(d);
        return final ? k : 0;
      }
      auto t = static_cast<unsigned char>(s[k]);
      if (t < lo || t > hi) {
        unmapped(d);
        return k;
      }
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (t & 0x3F);
    }
    int code = cp437_from_unicode(cp);
    if (code > 0)
      out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(code)));
    else
      unmapped(d);
    return len;
  }
};

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, KeyEvent>> extra,
                       std::int64_t esc_timeout_us)
    : esc_timeout_us_(esc_timeout_us < 0 ? kEscTimeoutUs : esc_timeout_us) {
  for (auto& [seq, key] : extra) {
    if (seq.size() < 2 || seq.size() > kMaxSequence || seq[0] != '\x1b') continue;
    if (!key.extended && key.code == 0) continue;
    table_.emplace_back(std::move(seq), key);
  }
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_us, std::vector<KeyEvent>& out) {
  // Held-back bytes whose time is up are not the start of what comes now.
  flush_due(now_us, out);
  if (bytes.empty()) return;
  if (pending_.empty()) {
    Impl::run(*this, bytes, now_us, false, out);
  } else {
    std::string work = pending_;
    work.append(bytes);
    Impl::run(*this, work, now_us, false, out);
  }
  pending_last_us_ = pending_.empty() && !skipping_ ? -1 : now_us;
}

std::int64_t KeyDecoder::deadline_us() const {
  if (pending_.empty() && !skipping_) return -1;
  if (pending_last_us_ > std::numeric_limits<std::int64_t>::max() - esc_timeout_us_) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return pending_last_us_ + esc_timeout_us_;
}

void KeyDecoder::flush_due(std::int64_t now_us, std::vector<KeyEvent>& out) {
  if (pending_.empty() && !skipping_) return;
  if (!timed_out(pending_last_us_, now_us, esc_timeout_us_)) return;
  skipping_ = false;
  std::string work;
  work.swap(pending_);
  Impl::run(*this, work, now_us, true, out);
  pending_last_us_ = -1;
}

std::int64_t esc_timeout_us(const char* escdelay) {
  constexpr std::int64_t kMaxMs = 10000;
  if (escdelay == nullptr || *escdelay == '\0') return KeyDecoder::kEscTimeoutUs;
  std::int64_t ms = 0;
  for (const char* p = escdelay; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return KeyDecoder::kEscTimeoutUs;
    ms = ms * 10 + (*p - '0');
    if (ms > kMaxMs) return KeyDecoder::kEscTimeoutUs;
  }
  return ms * 1000;
}

}  // namespace ms

// term.h defines many short macros (lines, columns, tab, ...), so it comes
// last, after all other code of this file.
#include <term.h>

namespace ms {

std::vector<std::pair<std::string, KeyEvent>> keys_from_caps(
    const std::function<const char*(const char*)>& lookup) {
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
  std::vector<std::pair<std::string, KeyEvent>> found;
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

std::vector<std::pair<std::string, KeyEvent>> terminfo_keys() {
  static const std::vector<std::pair<std::string, KeyEvent>> keys = [] {
    if (cur_term == nullptr) {
      // The errret form: no terminal or an unknown TERM gives an error code
      // here instead of a message and an exit.
      int err = 0;
      int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
      if (setupterm(nullptr, fd, &err) != 0 || err != 1)
        return std::vector<std::pair<std::string, KeyEvent>>{};  // 0 is OK
    }
    return keys_from_caps([](const char* name) -> const char* {
      const char* s = tigetstr(name);
      return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
    });
  }();
  return keys;
}

}  // namespace ms
