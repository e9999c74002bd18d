// Feeds arbitrary bytes to the key decoder in arbitrary pieces at arbitrary
// times. Each input byte below 0x80 that starts a piece says how long the
// piece is and how much time passes before it; the decoder must never
// crash, never report an ordinary key of code 0, never hold bytes past its
// deadline and never give more keys than the bytes can account for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_decoder.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ms::KeyDecoder;
  using ms::KeyEvent;
  // Sequences like terminfo's, including one that is the prefix of another
  // and one longer than any built-in form.
  KeyDecoder decoder({{"\x1b[11~", KeyEvent::scan(59)},
                      {"\x1bOZ", KeyEvent::scan(60)},
                      {"\x1bOZZ", KeyEvent::scan(61)},
                      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12X", KeyEvent::scan(62)}});
  std::vector<KeyEvent> out;
  std::int64_t now = 0;
  std::size_t i = 0;
  while (i < size) {
    std::uint8_t header = data[i++];
    std::size_t len = header & 0x0F;
    // Steps from nothing to well past the ESC time-out.
    static constexpr std::int64_t kSteps[] = {0,     1,     1000,  10000,  20000,  24999,
                                              25000, 25001, 30000, 100000, 1000000};
    now += kSteps[(header >> 4) % (sizeof kSteps / sizeof kSteps[0])];
    if (len > size - i) len = size - i;
    std::string_view piece(reinterpret_cast<const char*>(data + i), len);
    i += len;

    out.clear();
    if (header & 0x80) {
      decoder.flush_due(now, out);
    } else {
      decoder.feed(piece, now, out);
    }
    // Held-back bytes are at most one sequence; each byte gives at most two
    // keys (ESC + a character without an Alt code).
    check(out.size() <= 2 * (piece.size() + 32));
    for (const KeyEvent& k : out) check(k.extended || k.code != 0);
    std::int64_t due = decoder.deadline_us();
    check(due == -1 || (due > now && due <= now + KeyDecoder::kEscTimeoutUs));
  }
  out.clear();
  now += KeyDecoder::kEscTimeoutUs;
  decoder.flush_due(now, out);
  check(out.size() <= 2 * 32);
  check(decoder.deadline_us() == -1);
  return 0;
}
