// Turns the bytes a terminal sends into PC keystrokes: escape sequences of
// the xterm/VT220, Linux console, rxvt and screen/tmux families (CSI and SS3,
// xterm modifier parameters), the sequences the terminal's description names,
// typed UTF-8 mapped to code page 437, and a lone ESC once no more bytes
// follow within the ESC time-out. The decoder keeps its own time: the caller
// tells it the time with every call, and it answers when it wants the next
// call if no byte comes. Time is a parameter, so tests never sleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/charset.hpp"
#include "model/keys.hpp"
#include "term/terminfo.hpp"

namespace ms {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence, unless the user
  // sets another time (see esc_timeout_us).
  static constexpr std::int64_t kEscTimeoutUs = 25000;

  // `extra` adds (sequence, key) pairs, e.g. from the terminal's
  // description; they take precedence over the built-in sequences. Only
  // sequences that start with ESC and are no longer than one sequence are
  // taken. `esc_timeout_us` (>= 0) is how long held-back bytes wait for more
  // before they are taken as they stand.
  explicit KeyDecoder(KeyStrings extra = {}, std::int64_t esc_timeout_us = kEscTimeoutUs);

  // The charset of typed characters (UTF-8 unless set): their code page 437
  // code is the key.
  void set_charset(Charset charset) { charset_ = charset; }
  // Called for each typed character or byte that is no key (no code page 437
  // code, malformed UTF-8, a C1 control); it is dropped.
  void set_on_unmapped(std::function<void()> f) { on_unmapped_ = std::move(f); }

  // The one call: `bytes` arrived at `now_us` (none: only time has passed).
  // Appends to `out` every key due by then: held-back bytes whose time is up
  // first, taken as they stand (ESC alone is Esc, ESC + char is Alt-char),
  // then every complete key in what came. Returns the time at which the
  // decoder wants to be called again though no byte comes, or -1 when it
  // holds nothing back.
  std::int64_t decode(std::string_view bytes, std::int64_t now_us, std::vector<KeyEvent>& out);

 private:
  struct Decoded;

  bool holding() const { return !pending_.empty() || skipping_; }
  std::int64_t deadline() const;
  // Decodes `buf`; in `final` mode nothing is held back, otherwise an
  // unfinished tail is kept in pending_.
  void run(std::string_view buf, std::int64_t now, bool final, std::vector<KeyEvent>& out);
  Decoded step(std::string_view s, std::int64_t now, bool final);
  Decoded escape(std::string_view s, bool final);
  Decoded control_sequence(std::string_view s, bool final);
  static Decoded sequence_key(char intro, std::string_view numbers, unsigned char final_byte,
                              std::size_t used);
  static Decoded utf8(std::string_view s, bool final);
  Decoded eight_bit(unsigned char c) const;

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
  // Sequences from outside: each starts with ESC and is at most one sequence
  // long.
  KeyStrings table_;
  Charset charset_ = Charset::utf8;
  std::function<void()> on_unmapped_;
  std::int64_t esc_timeout_us_;
};

// The ESC time-out in µs for an ESCDELAY value (milliseconds, as curses
// programs read it; `escdelay` may be null when the variable is unset).
// Only plain decimal digits from 0 to 10000 count; anything else (empty,
// signed, fractional, with blanks or letters, too large) gives the default.
std::int64_t esc_timeout_us(const char* escdelay);

}  // namespace ms
