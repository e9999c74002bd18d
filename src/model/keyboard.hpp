// The keystroke queue and the ten function-key traps. Keys arrive from the
// host through feed(); a press of F1..F10 (any modifier) whose trap is
// enabled or suspended is sorted into the trap records and never queued.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>

#include "model/keys.hpp"

namespace ms {

enum class TrapState { disabled, enabled, suspended };

class Keyboard {
 public:
  // Room for a long paste and what is typed after it; a runaway input
  // stream still cannot make the queue grow without bound. Keys beyond it
  // are dropped.
  static constexpr std::size_t kQueueLimit = std::size_t{1} << 17;

  // Takes one keystroke from the host.
  void feed(KeyEvent key);
  // Takes keystrokes from the host, in order.
  void feed(std::span<const KeyEvent> keys);

  bool has_key() const { return !queue_.empty(); }
  // The oldest queued keystroke, removed; nullopt when none waits.
  std::optional<KeyEvent> pop();

  // Trap operations; k is 1..10 (precondition).
  void enable(int k);
  void disable(int k);
  TrapState state(int k) const { return traps_[k].state; }
  bool remembered(int k) const { return traps_[k].remembered; }

  // True when a fired press waits to be served.
  bool has_fired() const { return !fired_.empty(); }
  // Serves the oldest fired press: its trap becomes suspended with nothing
  // remembered. Returns the key number, or nullopt when the list is empty.
  std::optional<int> take_fired();
  const std::deque<int>& fired() const { return fired_; }

 private:
  struct Trap {
    TrapState state = TrapState::disabled;
    bool remembered = false;
  };
  std::deque<KeyEvent> queue_;
  std::array<Trap, 11> traps_{};
  std::deque<int> fired_;
};

}  // namespace ms
