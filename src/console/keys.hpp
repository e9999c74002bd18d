// One keystroke as the PC keyboard reports it.
#pragma once

#include <cstdint>

namespace ms {

struct KeyEvent {
  bool extended = false;  // true: `code` is a scan code; false: a character 1..255
  std::uint8_t code = 0;
  bool operator==(const KeyEvent&) const = default;

  static constexpr KeyEvent ch(std::uint8_t c) { return {false, c}; }
  static constexpr KeyEvent scan(std::uint8_t s) { return {true, s}; }
};

// Character codes of the ordinary keys the program tests.
namespace key {
constexpr int kCtrlC = 3;
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
}  // namespace key

// Scan codes the program and the terminal decoder use.
namespace scan {
constexpr std::uint8_t kF1 = 59;  // F1..F10 = 59..68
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
constexpr std::uint8_t kCtrlLeft = 115;
constexpr std::uint8_t kCtrlRight = 116;
constexpr std::uint8_t kCtrlEnd = 117;
constexpr std::uint8_t kCtrlPgDn = 118;
constexpr std::uint8_t kCtrlHome = 119;
constexpr std::uint8_t kCtrlPgUp = 132;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
}  // namespace scan

// The trap number 1..10 of a function-key scan code (plain, Shift, Ctrl or
// Alt F1..F10), or 0 for any other key.
constexpr int fkey_number(KeyEvent k) {
  if (!k.extended) return 0;
  int s = k.code;
  if (s >= 59 && s <= 68) return s - 58;
  if (s >= 84 && s <= 113) return (s - 84) % 10 + 1;
  return 0;
}

}  // namespace ms
