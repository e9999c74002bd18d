// One keystroke as the PC keyboard reports it, and the names of the codes
// the program, the line editor and the terminal decoder use.
#pragma once

#include <cstdint>

namespace ms {

struct KeyEvent {
  bool extended = false;  // true: `code` is a scan code; false: a character 1..255
  std::uint8_t code = 0;
  bool operator==(const KeyEvent&) const = default;

  static constexpr KeyEvent ch(std::uint8_t c) { return {false, c}; }
  static constexpr KeyEvent scan(std::uint8_t s) { return {true, s}; }

  // The one character a read of a single key delivers: the key's code for
  // an ordinary key, the code 0 for an extended key (its scan code is not
  // part of it).
  constexpr std::uint8_t char_code() const { return extended ? 0 : code; }
  // True for the ordinary key of character `c`; an extended key is never a
  // character, whatever its scan code.
  constexpr bool is(std::uint8_t c) const { return !extended && code == c; }
};

// Character codes of ordinary keys.
namespace key {
constexpr std::uint8_t kCtrlA = 1;
constexpr std::uint8_t kCtrlB = 2;
constexpr std::uint8_t kCtrlC = 3;  // also Ctrl-Break
constexpr std::uint8_t kCtrlE = 5;
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlJ = 10;  // line feed
constexpr std::uint8_t kCtrlK = 11;
constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlN = 14;
constexpr std::uint8_t kCtrlR = 18;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kDelByte = 127;  // what most terminals send for Backspace
}  // namespace key

// Scan codes of extended keys.
namespace scan {
constexpr std::uint8_t kAltLeftBracket = 26;   // Alt-[
constexpr std::uint8_t kAltRightBracket = 27;  // Alt-]: the scan code that is not Esc
constexpr std::uint8_t kCtrl2 = 3;             // Ctrl-2 / Ctrl-@: the one that is not Ctrl-C
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kF1 = 59;  // F1..F10 = 59..68
constexpr std::uint8_t kF2 = 60;
constexpr std::uint8_t kF3 = 61;
constexpr std::uint8_t kF4 = 62;
constexpr std::uint8_t kF5 = 63;
constexpr std::uint8_t kF6 = 64;
constexpr std::uint8_t kF7 = 65;
constexpr std::uint8_t kF8 = 66;
constexpr std::uint8_t kF9 = 67;
constexpr std::uint8_t kF10 = 68;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kShiftF1 = 84;  // ..93
constexpr std::uint8_t kCtrlF1 = 94;   // ..103
constexpr std::uint8_t kAltF1 = 104;   // ..113
constexpr std::uint8_t kAltF10 = 113;
constexpr std::uint8_t kCtrlLeft = 115;
constexpr std::uint8_t kCtrlRight = 116;
constexpr std::uint8_t kCtrlEnd = 117;
constexpr std::uint8_t kCtrlPgDn = 118;
constexpr std::uint8_t kCtrlHome = 119;
constexpr std::uint8_t kCtrlPgUp = 132;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;

// The scan code of F1..F10 (n = 1..10), plain or with Shift, Ctrl or Alt.
constexpr std::uint8_t f(int n) {
  return static_cast<std::uint8_t>(kF1 + n - 1);
}
constexpr std::uint8_t shift_f(int n) {
  return static_cast<std::uint8_t>(kShiftF1 + n - 1);
}
constexpr std::uint8_t ctrl_f(int n) {
  return static_cast<std::uint8_t>(kCtrlF1 + n - 1);
}
constexpr std::uint8_t alt_f(int n) {
  return static_cast<std::uint8_t>(kAltF1 + n - 1);
}
}  // namespace scan

// The trap number 1..10 of a function-key scan code (plain, Shift, Ctrl or
// Alt F1..F10), or 0 for any other key.
constexpr int fkey_number(KeyEvent k) {
  if (!k.extended) return 0;
  const int s = k.code;
  if (s >= scan::kF1 && s <= scan::kF10) return s - scan::kF1 + 1;
  if (s >= scan::kShiftF1 && s <= scan::kAltF10) return (s - scan::kShiftF1) % 10 + 1;
  return 0;
}

}  // namespace ms
