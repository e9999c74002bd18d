// Turns the bytes a terminal sends into PC keystrokes: escape sequences of
// the xterm/VT220, Linux console, rxvt and screen/tmux families (CSI and SS3,
// xterm modifier parameters), the sequences terminfo names, typed UTF-8
// mapped to code page 437, and a lone ESC once no more bytes follow within
// the ESC time-out. Time is a parameter, so tests never sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset.hpp"
#include "keys.hpp"

namespace ms {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence, unless the user
  // sets another time (see esc_timeout_us).
  static constexpr std::int64_t kEscTimeoutUs = 25000;

  // `extra` adds (sequence, key) pairs, e.g. read from terminfo; they take
  // precedence over the built-in table. `esc_timeout_us` (>= 0) is how long
  // held-back bytes wait for more before they are taken as they stand.
  explicit KeyDecoder(std::vector<std::pair<std::string, KeyEvent>> extra = {},
                      std::int64_t esc_timeout_us = kEscTimeoutUs);

  // The charset of typed characters (UTF-8 unless set): their code page 437
  // code is the key.
  void set_charset(Charset charset) { charset_ = charset; }
  // Called for each typed character or byte that is no key (no code page 437
  // code, malformed UTF-8, a C1 control); it is dropped.
  void set_on_unmapped(std::function<void()> f) { on_unmapped_ = std::move(f); }

  // Decodes `bytes` that arrived at `now_us`; complete keys are appended.
  void feed(std::string_view bytes, std::int64_t now_us, std::vector<KeyEvent>& out);

  // When bytes are held back as the possible start of a sequence: the time
  // at which they are to be taken as they stand; otherwise -1.
  std::int64_t deadline_us() const;

  // Flushes held-back bytes whose deadline has passed (ESC alone is Esc,
  // ESC + char is Alt-char).
  void flush_due(std::int64_t now_us, std::vector<KeyEvent>& out);

 private:
  struct Impl;
  // Bytes that may still be the start of a sequence (an ESC sequence or a
  // UTF-8 character); never longer than one sequence.
  std::string pending_;
  // When the last byte arrived while something is held back (pending_ or
  // an over-long sequence being skipped); -1 otherwise.
  std::int64_t pending_last_us_ = -1;
  // An over-long control sequence is being dropped up to its final byte.
  bool skipping_ = false;
  // A CR was the last byte decoded, at this time: an LF right after it is
  // the second half of a CR LF line end and gives no second Enter.
  bool after_cr_ = false;
  std::int64_t cr_us_ = 0;
  // Terminfo sequences: each starts with ESC and is at most one sequence long.
  std::vector<std::pair<std::string, KeyEvent>> table_;
  Charset charset_ = Charset::utf8;
  std::function<void()> on_unmapped_;
  std::int64_t esc_timeout_us_;
};

// The keys a terminal description names, as (sequence, key) pairs for the
// decoder: `lookup` gives a capability's string by its terminfo name
// ("kf1", "kcuu1", ...) or nullptr when the terminal has none. Only
// sequences that start with ESC are taken.
std::vector<std::pair<std::string, KeyEvent>> keys_from_caps(
    const std::function<const char*(const char*)>& lookup);

// The ESC time-out in µs for an ESCDELAY value (milliseconds, as curses
// programs read it; `escdelay` may be null when the variable is unset).
// Only plain decimal digits from 0 to 10000 count; anything else (empty,
// signed, fractional, with blanks or letters, too large) gives the default.
std::int64_t esc_timeout_us(const char* escdelay);

// The keys terminfo names for the current TERM (kf1..kf10, kcuu1, khome, ...),
// read once with setupterm. Empty when there is no terminfo entry.
std::vector<std::pair<std::string, KeyEvent>> terminfo_keys();

}  // namespace ms
