// What the terminal's description (terminfo) says about it, read in one
// place: how to draw on it, and what its keys send.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keys.hpp"
#include "renderer.hpp"

namespace ms {

struct Terminfo {
  // Output capabilities: margins, colours, cursor, line drawing. The charset
  // is not terminfo's to say and stays UTF-8.
  TermCaps caps;
  // False when the entry has no cursor addressing (TERM=dumb).
  bool addressable = true;
  // The keys it names (kf1..kf12, kcuu1, khome, ...), as (sequence, key)
  // pairs for the key decoder.
  std::vector<std::pair<std::string, KeyEvent>> keys;
};

// Reads the entry for TERM, for the terminal on `fd`. Without a usable entry
// (TERM unset or unknown) nothing is printed, and the least is assumed: no
// key strings, 8 colours, no newline glitch, addressable.
Terminfo read_terminfo(int fd);

// The keys a terminal description names, as (sequence, key) pairs: `lookup`
// gives a capability's string by its terminfo name ("kf1", "kcuu1", ...) or
// nullptr when the terminal has none. Only sequences that start with ESC are
// taken.
std::vector<std::pair<std::string, KeyEvent>> keys_from_caps(
    const std::function<const char*(const char*)>& lookup);

}  // namespace ms
