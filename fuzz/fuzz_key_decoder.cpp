// Feeds the key decoder the key strings that xterm, linux, screen and rxvt
// really send (their terminfo entries, generated into terminfo_keys.inc),
// mixed with arbitrary bytes in arbitrary pieces at arbitrary times, and
// passes every decoded key on to the keyboard queue and the function-key
// traps, whose states the input sets and changes as it goes.
//
// Input: byte 0 picks the terminal; bytes 1-3 give the ten traps' first
// states. Then each byte is a header: its low bits choose an action and the
// rest a length or a time step.
//
// Checks: a key string the decoder's table was built from, arriving whole
// into an empty decoder, gives exactly its key once the ESC time-out has
// passed; the decoder never gives an ordinary key of code 0, never holds
// bytes past its deadline, and never gives more keys than the bytes can
// account for; a press of a trapped function key never reaches the queue;
// the fired list holds each key at most once and only keys whose trap is
// enabled; the queue stays bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/keyboard.hpp"
#include "term/key_decoder.hpp"
#include "term/terminfo.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct TermKey {
  const char* terminal;
  const char* cap;
  const char* sequence;
};

constexpr TermKey kTermKeys[] = {
#include "terminfo_keys.inc"
};

constexpr const char* kTerminals[] = {"xterm", "linux", "screen", "rxvt"};

// One terminal's key strings: all of them (as stimuli) and the decoder
// table built from them the way the terminal host builds it from terminfo.
struct Terminal {
  std::vector<std::string> sequences;
  std::vector<std::pair<std::string, ms::KeyEvent>> table;
};

const Terminal& terminal(std::size_t i) {
  static const std::vector<Terminal> all = [] {
    std::vector<Terminal> out;
    for (const char* name : kTerminals) {
      Terminal t;
      for (const TermKey& k : kTermKeys)
        if (std::string_view(k.terminal) == name) t.sequences.emplace_back(k.sequence);
      t.table = ms::keys_from_caps([name](const char* cap) -> const char* {
        for (const TermKey& k : kTermKeys)
          if (std::string_view(k.terminal) == name && std::string_view(k.cap) == cap)
            return k.sequence;
        return nullptr;
      });
      check(!t.sequences.empty() && !t.table.empty());
      out.push_back(std::move(t));
    }
    return out;
  }();
  return all[i % all.size()];
}

// Steps from nothing to well past the ESC time-out.
constexpr std::int64_t kSteps[] = {0, 1, 1000, 10000, 24999, 25000, 25001, 100000};

class Checked {
 public:
  explicit Checked(ms::Keyboard& kb) : kb_(kb) {}

  void feed(const std::vector<ms::KeyEvent>& keys) {
    for (const ms::KeyEvent& k : keys) {
      check(k.extended || k.code != 0);
      const int f = ms::fkey_number(k);
      const bool trapped = f != 0 && kb_.state(f) != ms::TrapState::disabled;
      kb_.feed(k);
      // A trapped press never reaches the queue: the count of keys popped
      // in the end shows one that did.
      if (!trapped) {
        check(kb_.has_key());
        queued_ = std::min(queued_ + 1, ms::Keyboard::kQueueLimit);
      }
    }
    check_traps();
  }

  void pop() {
    std::optional<ms::KeyEvent> k = kb_.pop();
    check(k.has_value() == (queued_ > 0));
    if (k) {
      --queued_;
      // Only presses of keys whose trap was off were queued; their trap may
      // have been switched on since.
      check(k->extended || k->code != 0);
    }
  }

  // Pops everything: exactly the keys counted in come out.
  void drain() {
    while (queued_ > 0) pop();
    check(!kb_.has_key());
  }

  void check_traps() const {
    const auto& fired = kb_.fired();
    for (std::size_t i = 0; i < fired.size(); ++i) {
      const int k = fired[i];
      check(k >= 1 && k <= 10);
      check(kb_.state(k) == ms::TrapState::enabled && kb_.remembered(k));
      check(std::count(fired.begin(), fired.end(), k) == 1);
    }
  }

 private:
  ms::Keyboard& kb_;
  std::size_t queued_ = 0;
};

void set_trap(ms::Keyboard& kb, int k, int how) {
  switch (how & 3) {
    case 0:
      kb.disable(k);
      break;
    case 1:
      kb.enable(k);
      break;
    case 2:
      // Suspended is reached the way the program reaches it: a served press.
      kb.enable(k);
      kb.feed(ms::KeyEvent::scan(ms::scan::f(k)));
      while (kb.has_fired()) kb.take_fired();
      break;
    default:
      break;
  }
}

// The decoder as a host drives it: one call with what came (or nothing)
// and the time, noting when it asks to be called again.
struct Decoding {
  explicit Decoding(const Terminal& term) : decoder(term.table) {}
  void decode(std::string_view bytes) { due = decoder.decode(bytes, now, out); }

  ms::KeyDecoder decoder;
  std::vector<ms::KeyEvent> out;
  std::int64_t now = 0;
  std::int64_t due = -1;  // -1: it holds nothing back
};

// One whole key string of the terminal, `step` µs after what came before.
void whole_key_string(Decoding& d, const Terminal& term, const std::string& seq,
                      std::int64_t step) {
  d.now += step;
  const bool clean = d.due == -1;
  d.decode(seq);
  // Whatever waits for more bytes is taken as it stands after the time-out,
  // as a terminal's silence would make it.
  d.now += ms::KeyDecoder::kEscTimeoutUs;
  d.decode({});
  check(d.due == -1);
  if (clean) {
    for (const auto& [s, key] : term.table) {
      if (s != seq) continue;
      check(d.out.size() == 1 && d.out[0] == key);
      break;
    }
  }
  check(d.out.size() <= 2 * (seq.size() + 32));
}

// A served press; the handler's activity runs with its key suspended.
void serve_press(ms::Keyboard& kb) {
  if (!kb.has_fired()) return;
  std::optional<int> k = kb.take_fired();
  check(k && kb.state(*k) == ms::TrapState::suspended && !kb.remembered(*k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ms::KeyDecoder;
  if (size < 4) return 0;
  const Terminal& term = terminal(data[0]);
  Decoding d(term);
  ms::Keyboard kb;
  for (int k = 1; k <= 10; ++k) set_trap(kb, k, data[1 + (k - 1) / 4] >> (2 * ((k - 1) % 4)));
  Checked checked(kb);

  std::size_t i = 4;
  while (i < size) {
    const std::uint8_t header = data[i++];
    d.out.clear();
    switch (header & 7) {
      case 0:
        if (i < size) {
          const std::string& seq = term.sequences[data[i++] % term.sequences.size()];
          whole_key_string(d, term, seq, kSteps[(header >> 3) % 8]);
        }
        break;
      case 1:
        d.now += kSteps[(header >> 3) % 8];
        d.decode({});
        break;
      case 2:
        // The program reads keys.
        for (int n = header >> 3; n >= 0; --n) checked.pop();
        break;
      case 3:
        serve_press(kb);
        break;
      case 4:
        // A repaint: traps off, then the shown keys on again.
        for (int k = 1; k <= 10; ++k) kb.disable(k);
        for (int k = 1; k <= (header >> 3) % 11; ++k) kb.enable(k);
        break;
      case 5:
        set_trap(kb, 1 + (header >> 3) % 10, header >> 6);
        break;
      default: {
        // Arbitrary bytes.
        std::size_t len = (header >> 3) & 0x0F;
        if (len > size - i) len = size - i;
        std::string_view piece(reinterpret_cast<const char*>(data + i), len);
        i += len;
        d.now += kSteps[(header >> 7) ? 3 : (header & 1)];
        d.decode(piece);
        // Held-back bytes are at most one sequence; each byte gives at most
        // two keys (ESC + a character without an Alt code).
        check(d.out.size() <= 2 * (piece.size() + 32));
        break;
      }
    }
    check(d.due == -1 || (d.due > d.now && d.due <= d.now + KeyDecoder::kEscTimeoutUs));
    checked.feed(d.out);
  }
  d.out.clear();
  d.now += KeyDecoder::kEscTimeoutUs;
  d.decode({});
  check(d.due == -1 && d.out.size() <= 2 * 32);
  checked.feed(d.out);
  checked.drain();
  return 0;
}
