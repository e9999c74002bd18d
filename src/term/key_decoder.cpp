#include "term/key_decoder.hpp"

#include <array>
#include <limits>

#include "model/cp437.hpp"

namespace ms {

// What the bytes at the front of the input come to.
struct KeyDecoder::Decoded {
  enum Kind : std::uint8_t {
    complete,   // `used` bytes give `count` keys
    need_more,  // they may start a sequence whose rest has not come yet
    dropped,    // `used` bytes give no key (an unknown sequence, the LF of CR LF)
    unmapped,   // `used` bytes are a character that stands for no key
  };
  Kind kind = dropped;
  std::size_t used = 0;
  std::size_t count = 0;
  std::array<KeyEvent, 2> keys{};

  static Decoded key(std::size_t used, KeyEvent k) { return {complete, used, 1, {k, {}}}; }
  static Decoded keys2(std::size_t used, KeyEvent a, KeyEvent b) {
    return {complete, used, 2, {a, b}};
  }
  static Decoded wait() { return {need_more, 0, 0, {}}; }
  static Decoded drop(std::size_t used) { return {dropped, used, 0, {}}; }
  static Decoded no_key(std::size_t used) { return {unmapped, used, 0, {}}; }
};

namespace {

// No key sequence is longer; a control sequence that runs on past this is
// dropped up to its final byte.
constexpr std::size_t kMaxSequence = 32;

constexpr KeyEvent kEsc = KeyEvent::ch(key::kEsc);

// The keys a sequence names, before modifiers: the ten cursor-block keys,
// then F1..F12.
enum Key : std::uint8_t {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// Held modifiers, as bits.
using Mods = std::uint8_t;
constexpr Mods kShift = 1;
constexpr Mods kAlt = 2;
constexpr Mods kCtrl = 4;

// The xterm modifier parameter: 1 + a bit set of Shift 1, Alt 2, Ctrl 4,
// Meta 8 (taken as Alt). Values of 1 or less, or a missing one, mean none.
Mods xterm_mods(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  return static_cast<Mods>((bits & kShift) | ((bits & (2 | 8)) != 0 ? kAlt : 0) | (bits & kCtrl));
}

// The PC scan code of every key: plain, with Shift, with Ctrl, with Alt.
// Shift with a cursor-block key is the plain key.
constexpr std::uint8_t kScan[][4] = {
    {0, 0, 0, 0},                                         // kNone
    {scan::kUp, scan::kUp, 141, 152},                     // Ctrl-Up, Alt-Up
    {scan::kDown, scan::kDown, 145, 160},                 // Ctrl-Down, Alt-Down
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 155},     // Alt-Left
    {scan::kRight, scan::kRight, scan::kCtrlRight, 157},  // Alt-Right
    {scan::kHome, scan::kHome, scan::kCtrlHome, 151},     // Alt-Home
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 159},        // Alt-End
    {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 153},     // Alt-PgUp
    {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 161},     // Alt-PgDn
    {scan::kIns, scan::kIns, 146, 162},                   // Ctrl-Ins, Alt-Ins
    {scan::kDel, scan::kDel, 147, 163},                   // Ctrl-Del, Alt-Del
    {scan::f(1), scan::shift_f(1), scan::ctrl_f(1), scan::alt_f(1)},
    {scan::f(2), scan::shift_f(2), scan::ctrl_f(2), scan::alt_f(2)},
    {scan::f(3), scan::shift_f(3), scan::ctrl_f(3), scan::alt_f(3)},
    {scan::f(4), scan::shift_f(4), scan::ctrl_f(4), scan::alt_f(4)},
    {scan::f(5), scan::shift_f(5), scan::ctrl_f(5), scan::alt_f(5)},
    {scan::f(6), scan::shift_f(6), scan::ctrl_f(6), scan::alt_f(6)},
    {scan::f(7), scan::shift_f(7), scan::ctrl_f(7), scan::alt_f(7)},
    {scan::f(8), scan::shift_f(8), scan::ctrl_f(8), scan::alt_f(8)},
    {scan::f(9), scan::shift_f(9), scan::ctrl_f(9), scan::alt_f(9)},
    {scan::f(10), scan::shift_f(10), scan::ctrl_f(10), scan::alt_f(10)},
    {scan::kF11, 135, 137, 139},  // Shift-F11, Ctrl-F11, Alt-F11
    {scan::kF12, 136, 138, 140},  // Shift-F12, Ctrl-F12, Alt-F12
};

// The PC keystroke of `key` with `mods`. As on the PC, Alt wins over Ctrl
// and Ctrl over Shift when several are held.
KeyEvent pc_key(Key key, Mods m) {
  const int column = (m & kAlt) != 0 ? 3 : (m & kCtrl) != 0 ? 2 : (m & kShift) != 0 ? 1 : 0;
  return KeyEvent::scan(kScan[key][column]);
}

// The keys of VT220-style "CSI n ~" numbers. rxvt and the Linux console
// send Shift-F3..F10 as F13..F20, which carry Shift of their own.
constexpr struct {
  int number;
  Key key;
  Mods mods;
} kTildeKeys[] = {
    {1, kHome, 0},     {2, kIns, 0},      {3, kDel, 0},       {4, kEnd, 0},      {5, kPgUp, 0},
    {6, kPgDn, 0},     {7, kHome, 0},     {8, kEnd, 0},       {11, kF1, 0},      {12, kF2, 0},
    {13, kF3, 0},      {14, kF4, 0},      {15, kF5, 0},       {17, kF6, 0},      {18, kF7, 0},
    {19, kF8, 0},      {20, kF9, 0},      {21, kF10, 0},      {23, kF11, 0},     {24, kF12, 0},
    {25, kF3, kShift}, {26, kF4, kShift}, {28, kF5, kShift},  {29, kF6, kShift}, {31, kF7, kShift},
    {32, kF8, kShift}, {33, kF9, kShift}, {34, kF10, kShift},
};

// What the numbers between the introducer and a final byte mean.
enum class Numbers : std::uint8_t {
  modifier,  // the xterm modifier: "m" (older xterms) or "1;m"
  tilde,     // the key's number in kTildeKeys, then the modifier: "n" or "n;m"
  none,      // no numbers may come
  ignored,   // whatever comes is passed over
};

// The keys a final byte names after CSI ('[') or SS3 ('O'): a key with the
// modifiers the numbers give plus `mods`, or, with kNone, `fixed` as it is.
// A final byte not listed names no key (keypad 5, mouse and focus reports,
// terminal replies).
struct Final {
  char intro;
  char final;
  Numbers numbers;
  Key key;
  Mods mods;
  KeyEvent fixed;
};

constexpr Final kFinals[] = {
    {'[', 'A', Numbers::modifier, kUp, 0, {}},
    {'[', 'B', Numbers::modifier, kDown, 0, {}},
    {'[', 'C', Numbers::modifier, kRight, 0, {}},
    {'[', 'D', Numbers::modifier, kLeft, 0, {}},
    {'[', 'H', Numbers::modifier, kHome, 0, {}},
    {'[', 'F', Numbers::modifier, kEnd, 0, {}},
    {'[', 'P', Numbers::modifier, kF1, 0, {}},
    {'[', 'Q', Numbers::modifier, kF2, 0, {}},
    {'[', 'R', Numbers::modifier, kF3, 0, {}},
    {'[', 'S', Numbers::modifier, kF4, 0, {}},
    {'[', 'Z', Numbers::ignored, kNone, 0, KeyEvent::scan(scan::kShiftTab)},
    // rxvt: Shift with the arrows, which is the plain arrow here.
    {'[', 'a', Numbers::none, kUp, 0, {}},
    {'[', 'b', Numbers::none, kDown, 0, {}},
    {'[', 'c', Numbers::none, kRight, 0, {}},
    {'[', 'd', Numbers::none, kLeft, 0, {}},
    // rxvt: '$' Shift, '^' Ctrl, '@' Ctrl+Shift.
    {'[', '~', Numbers::tilde, kNone, 0, {}},
    {'[', '$', Numbers::tilde, kNone, kShift, {}},
    {'[', '^', Numbers::tilde, kNone, kCtrl, {}},
    {'[', '@', Numbers::tilde, kNone, kCtrl | kShift, {}},
    // Some terminals put a modifier between ESC O and the final byte
    // (ESC O 5 A, ESC O 1;3 S).
    {'O', 'A', Numbers::modifier, kUp, 0, {}},
    {'O', 'B', Numbers::modifier, kDown, 0, {}},
    {'O', 'C', Numbers::modifier, kRight, 0, {}},
    {'O', 'D', Numbers::modifier, kLeft, 0, {}},
    {'O', 'H', Numbers::modifier, kHome, 0, {}},
    {'O', 'F', Numbers::modifier, kEnd, 0, {}},
    {'O', 'P', Numbers::modifier, kF1, 0, {}},
    {'O', 'Q', Numbers::modifier, kF2, 0, {}},
    {'O', 'R', Numbers::modifier, kF3, 0, {}},
    {'O', 'S', Numbers::modifier, kF4, 0, {}},
    // rxvt: Ctrl with the arrows.
    {'O', 'a', Numbers::ignored, kUp, kCtrl, {}},
    {'O', 'b', Numbers::ignored, kDown, kCtrl, {}},
    {'O', 'c', Numbers::ignored, kRight, kCtrl, {}},
    {'O', 'd', Numbers::ignored, kLeft, kCtrl, {}},
    // The application keypad: Enter, Tab, '=', and j..y for * + , - . / 0..9.
    {'O', 'M', Numbers::ignored, kNone, 0, KeyEvent::ch(key::kEnter)},
    {'O', 'I', Numbers::ignored, kNone, 0, KeyEvent::ch(key::kTab)},
    {'O', 'X', Numbers::ignored, kNone, 0, KeyEvent::ch('=')},
    {'O', 'j', Numbers::ignored, kNone, 0, KeyEvent::ch('*')},
    {'O', 'k', Numbers::ignored, kNone, 0, KeyEvent::ch('+')},
    {'O', 'l', Numbers::ignored, kNone, 0, KeyEvent::ch(',')},
    {'O', 'm', Numbers::ignored, kNone, 0, KeyEvent::ch('-')},
    {'O', 'n', Numbers::ignored, kNone, 0, KeyEvent::ch('.')},
    {'O', 'o', Numbers::ignored, kNone, 0, KeyEvent::ch('/')},
    {'O', 'p', Numbers::ignored, kNone, 0, KeyEvent::ch('0')},
    {'O', 'q', Numbers::ignored, kNone, 0, KeyEvent::ch('1')},
    {'O', 'r', Numbers::ignored, kNone, 0, KeyEvent::ch('2')},
    {'O', 's', Numbers::ignored, kNone, 0, KeyEvent::ch('3')},
    {'O', 't', Numbers::ignored, kNone, 0, KeyEvent::ch('4')},
    {'O', 'u', Numbers::ignored, kNone, 0, KeyEvent::ch('5')},
    {'O', 'v', Numbers::ignored, kNone, 0, KeyEvent::ch('6')},
    {'O', 'w', Numbers::ignored, kNone, 0, KeyEvent::ch('7')},
    {'O', 'x', Numbers::ignored, kNone, 0, KeyEvent::ch('8')},
    {'O', 'y', Numbers::ignored, kNone, 0, KeyEvent::ch('9')},
};

// The PC Alt scan code of a printable character (Shift makes no difference),
// or 0 when Alt gives nothing for it.
std::uint8_t alt_scan(unsigned char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Alt-Q, Alt-A, Alt-Z; the keys after them in their row follow on.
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
      {'1', '!', 120},                     // Alt-1
      {'2', '@', 121},                     // Alt-2
      {'3', '#', 122},                     // Alt-3
      {'4', '$', 123},                     // Alt-4
      {'5', '%', 124},                     // Alt-5
      {'6', '^', 125},                     // Alt-6
      {'7', '&', 126},                     // Alt-7
      {'8', '*', 127},                     // Alt-8
      {'9', '(', 128},                     // Alt-9
      {'0', ')', 129},                     // Alt-0
      {'-', '_', 130},                     // Alt-minus
      {'=', '+', 131},                     // Alt-=
      {'[', '{', scan::kAltLeftBracket},   // Alt-[
      {']', '}', scan::kAltRightBracket},  // Alt-]
      {';', ':', 39},                      // Alt-;
      {'\'', '"', 40},                     // Alt-'
      {'`', '~', 41},                      // Alt-`
      {'\\', '|', 43},                     // Alt-backslash
      {',', '<', 51},                      // Alt-,
      {'.', '>', 52},                      // Alt-.
      {'/', '?', 53},                      // Alt-/
  };
  for (const auto& k : kKeys) {
    if (c == static_cast<unsigned char>(k.plain) || c == static_cast<unsigned char>(k.shifted)) {
      return k.scan;
    }
  }
  return 0;
}

// Alt with the editing keys: ESC and a control byte.
constexpr struct {
  unsigned char byte;
  std::uint8_t scan;
} kAltControls[] = {
    {key::kBackspace, 14},  // Alt-Backspace
    {key::kDelByte, 14},    // Alt-Backspace
    {key::kEnter, 28},      // Alt-Enter
    {key::kTab, 165},       // Alt-Tab
};

constexpr std::uint8_t kAltBracket = scan::kAltLeftBracket;  // ESC [ with nothing after it
constexpr std::uint8_t kAltO = 24;                           // Alt-O: ESC O with nothing after it
constexpr std::uint8_t kCtrlAt = scan::kCtrl2;               // the NUL byte (Ctrl-@, Ctrl-2)

// The numbers of a control sequence: up to four, -1 for one left out.
struct Params {
  std::array<int, 4> n{-1, -1, -1, -1};
  int count = 0;
};

// False for anything we do not read as a key (private markers, sub-
// parameters, more numbers).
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

KeyDecoder::KeyDecoder(KeyStrings extra, std::int64_t esc_timeout_us)
    : esc_timeout_us_(esc_timeout_us < 0 ? kEscTimeoutUs : esc_timeout_us) {
  for (auto& [seq, key] : extra) {
    if (seq.size() < 2 || seq.size() > kMaxSequence || seq[0] != '\x1b') continue;
    if (!key.extended && key.code == 0) continue;
    table_.emplace_back(std::move(seq), key);
  }
}

std::int64_t KeyDecoder::decode(std::string_view bytes, std::int64_t now_us,
                                std::vector<KeyEvent>& out) {
  // Held-back bytes whose time is up are taken as they stand; they are not
  // the start of what comes now.
  if (holding() && timed_out(pending_last_us_, now_us, esc_timeout_us_)) {
    skipping_ = false;
    std::string work;
    work.swap(pending_);
    run(work, now_us, true, out);
    pending_last_us_ = -1;
  }
  if (!bytes.empty()) {
    if (pending_.empty()) {
      run(bytes, now_us, false, out);
    } else {
      std::string work = pending_;
      work.append(bytes);
      run(work, now_us, false, out);
    }
    pending_last_us_ = holding() ? now_us : -1;
  }
  return deadline();
}

std::int64_t KeyDecoder::deadline() const {
  if (!holding()) return -1;
  if (pending_last_us_ > std::numeric_limits<std::int64_t>::max() - esc_timeout_us_) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return pending_last_us_ + esc_timeout_us_;
}

void KeyDecoder::run(std::string_view buf, std::int64_t now, bool final,
                     std::vector<KeyEvent>& out) {
  std::size_t i = 0;
  while (i < buf.size()) {
    const Decoded s = step(buf.substr(i), now, final);
    if (s.kind == Decoded::need_more) break;
    // A character or byte that stands for no key is dropped, and the user
    // hears that it was.
    if (s.kind == Decoded::unmapped && on_unmapped_) on_unmapped_();
    out.insert(out.end(), s.keys.begin(), s.keys.begin() + static_cast<std::ptrdiff_t>(s.count));
    i += s.used;
  }
  pending_.assign(buf.substr(i));
}

KeyDecoder::Decoded KeyDecoder::step(std::string_view s, std::int64_t now, bool final) {
  auto c = static_cast<unsigned char>(s[0]);
  if (skipping_) {
    if (c >= 0x20 && c <= 0x3F) return Decoded::drop(1);
    skipping_ = false;
    if (c >= 0x40 && c <= 0x7E) return Decoded::drop(1);
  }
  const bool lf_ends_cr = after_cr_ && !timed_out(cr_us_, now, kCrLfUs);
  after_cr_ = false;
  if (c == key::kEsc) return escape(s, final);
  if (c >= 0x80) return charset_ == Charset::utf8 ? utf8(s, final) : eight_bit(c);
  switch (c) {
    case 0x00:
      return Decoded::key(1, KeyEvent::scan(kCtrlAt));
    case key::kBackspace:
    case key::kDelByte:
      return Decoded::key(1, KeyEvent::ch(key::kBackspace));
    case key::kEnter:
      after_cr_ = true;
      cr_us_ = now;
      return Decoded::key(1, KeyEvent::ch(key::kEnter));
    case key::kCtrlJ:
      return lf_ends_cr ? Decoded::drop(1) : Decoded::key(1, KeyEvent::ch(key::kCtrlJ));
    default:
      return Decoded::key(1, KeyEvent::ch(c));
  }
}

// `s` starts with ESC.
KeyDecoder::Decoded KeyDecoder::escape(std::string_view s, bool final) {
  // The sequences from outside come first: the longest one that matches,
  // unless a longer one may still be under way.
  std::size_t best = 0;
  KeyEvent best_key;
  for (const auto& [seq, key] : table_) {
    if (s.starts_with(seq)) {
      if (seq.size() > best) {
        best = seq.size();
        best_key = key;
      }
    } else if (!final && seq.size() > s.size() && std::string_view(seq).starts_with(s)) {
      return Decoded::wait();
    }
  }
  if (best > 0) return Decoded::key(best, best_key);
  // A lone ESC waits for the rest of a sequence.
  if (s.size() == 1) return final ? Decoded::key(1, kEsc) : Decoded::wait();
  auto c = static_cast<unsigned char>(s[1]);
  if (c == '[' || c == 'O') return control_sequence(s, final);
  if (c >= 0x20 && c <= 0x7E) {
    if (std::uint8_t sc = alt_scan(c)) return Decoded::key(2, KeyEvent::scan(sc));
    return Decoded::keys2(2, kEsc, KeyEvent::ch(c));
  }
  for (const auto& a : kAltControls) {
    if (a.byte == c) return Decoded::key(2, KeyEvent::scan(a.scan));
  }
  // ESC ESC, ESC + another control byte or a UTF-8 byte: Esc, then the next
  // byte for itself.
  return Decoded::key(1, kEsc);
}

// `s` starts with ESC [ (CSI) or ESC O (SS3). Both are read the same way:
// numbers, then a final byte; CSI also takes the standard's other parameter
// bytes and intermediate bytes, which name no key here.
KeyDecoder::Decoded KeyDecoder::control_sequence(std::string_view s, bool final) {
  const char intro = s[1];
  const bool csi = intro == '[';
  // The introducer with nothing after it is Alt with that key.
  const KeyEvent alone = KeyEvent::scan(csi ? kAltBracket : kAltO);
  constexpr std::size_t j = 2;
  if (s.size() == j) return final ? Decoded::key(j, alone) : Decoded::wait();
  if (csi && s[j] == '[') {
    // Linux console: ESC [ [ A..E are F1..F5.
    if (s.size() == j + 1) return final ? Decoded::key(1, kEsc) : Decoded::wait();
    auto f = static_cast<unsigned char>(s[j + 1]);
    if (f >= 'A' && f <= 'E') {
      return Decoded::key(j + 2, pc_key(static_cast<Key>(kF1 + (f - 'A')), 0));
    }
    // Any other byte ends it too; an unknown final byte is swallowed with
    // it, anything else is decoded for itself.
    return Decoded::drop(f >= 0x40 && f <= 0x7E ? j + 2 : j + 1);
  }
  bool digits_only = true;
  bool intermediate = false;
  for (std::size_t k = j; k < s.size(); ++k) {
    if (k >= kMaxSequence) {
      skipping_ = true;
      return Decoded::drop(k);
    }
    auto c = static_cast<unsigned char>(s[k]);
    const bool number = csi ? c >= 0x30 && c <= 0x3F : (c >= '0' && c <= '9') || c == ';';
    if (number) {
      digits_only = digits_only && c <= '9';
      continue;
    }
    // rxvt ends Shift-modified keys with '$' (ESC [ 2 $), which is an
    // intermediate byte in the standard grammar.
    const bool rxvt_dollar = csi && c == '$' && digits_only && !intermediate && k > j;
    if ((c >= 0x40 && c <= 0x7E) || rxvt_dollar) {
      if (intermediate) return Decoded::drop(k + 1);
      return sequence_key(intro, s.substr(j, k - j), c, k + 1);
    }
    if (csi && c >= 0x20 && c <= 0x2F) {
      intermediate = true;
      continue;
    }
    // A byte that cannot be part of a sequence breaks it off: what came so
    // far is dropped and the byte is decoded for itself. Straight after the
    // introducer it was Alt with that key, followed by the byte.
    return k == j ? Decoded::key(j, alone) : Decoded::drop(k);
  }
  return final ? Decoded::key(1, kEsc) : Decoded::wait();
}

// The key a whole control sequence names: `intro` '[' or 'O', the text of
// its numbers, its final byte; `used` is its length.
KeyDecoder::Decoded KeyDecoder::sequence_key(char intro, std::string_view numbers,
                                             unsigned char final_byte, std::size_t used) {
  const Final* row = nullptr;
  for (const Final& f : kFinals) {
    if (f.intro == intro && static_cast<unsigned char>(f.final) == final_byte) row = &f;
  }
  Params p;
  if (row == nullptr || !parse_params(numbers, p) || p.count > 2) return Decoded::drop(used);
  const bool csi = intro == '[';
  // The modifier is the last number ("CSI 1;m X", "CSI n;m ~"); older
  // xterms sent "CSI m X". After CSI, a modifier beyond
  // Shift+Alt+Ctrl+Meta is not a key: it keeps replies such as a cursor
  // position report ("CSI row;col R") from passing for F3.
  const bool last_is_modifier = p.count == 2 || row->numbers == Numbers::modifier;
  const int m = last_is_modifier && p.count > 0 ? p.n[p.count - 1] : -1;
  if (csi && m > 16) return Decoded::drop(used);
  Mods mods = row->mods;
  Key key = row->key;
  switch (row->numbers) {
    case Numbers::none:
      if (p.count != 0) return Decoded::drop(used);
      break;
    case Numbers::ignored:
      break;
    case Numbers::modifier:
      if (csi && p.count == 2 && p.n[0] > 1) return Decoded::drop(used);
      mods |= xterm_mods(m);
      break;
    case Numbers::tilde:
      for (const auto& t : kTildeKeys) {
        if (t.number == p.n[0]) {
          key = t.key;
          mods |= t.mods;
        }
      }
      if (key == kNone) return Decoded::drop(used);
      mods |= xterm_mods(m);
      break;
  }
  return Decoded::key(used, key == kNone ? row->fixed : pc_key(key, mods));
}

// `s` starts with a byte >= 0x80. A character with a code page 437 code
// is that ordinary key; any other character, and any byte that is not
// well-formed UTF-8, is unmapped.
KeyDecoder::Decoded KeyDecoder::utf8(std::string_view s, bool final) {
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
    return Decoded::no_key(1);
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (k == s.size()) return final ? Decoded::no_key(k) : Decoded::wait();
    auto t = static_cast<unsigned char>(s[k]);
    if (t < lo || t > hi) return Decoded::no_key(k);
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (t & 0x3F);
  }
  const int code = cp437_from_unicode(cp);
  if (code <= 0) return Decoded::no_key(len);
  return Decoded::key(len, KeyEvent::ch(static_cast<std::uint8_t>(code)));
}

// A byte >= 0x80 from an 8-bit terminal: the character it stands for in
// the terminal's charset, as its code page 437 code. The C1 controls and
// bytes of an ASCII terminal stand for no key.
KeyDecoder::Decoded KeyDecoder::eight_bit(unsigned char c) const {
  const char32_t cp = charset_char(charset_, c);
  const int code = cp != 0 ? cp437_from_unicode(cp) : -1;
  if (code <= 0) return Decoded::no_key(1);
  return Decoded::key(1, KeyEvent::ch(static_cast<std::uint8_t>(code)));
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
