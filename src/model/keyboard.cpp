#include "model/keyboard.hpp"

#include <algorithm>

namespace ms {

namespace {
bool valid(int k) {
  return k >= 1 && k <= 10;
}
}  // namespace

void Keyboard::feed(std::span<const KeyEvent> keys) {
  for (const KeyEvent& k : keys) feed(k);
}

void Keyboard::feed(KeyEvent key) {
  int k = fkey_number(key);
  if (k == 0 || traps_[k].state == TrapState::disabled) {
    if (queue_.size() < kQueueLimit) queue_.push_back(key);
    return;
  }
  Trap& t = traps_[k];
  // An enabled trap with a remembered press already waits in the fired
  // list; a second press before it is served fires nothing more.
  if (t.state == TrapState::enabled && !t.remembered) fired_.push_back(k);
  t.remembered = true;
}

std::optional<KeyEvent> Keyboard::pop() {
  if (queue_.empty()) return std::nullopt;
  KeyEvent k = queue_.front();
  queue_.pop_front();
  return k;
}

void Keyboard::enable(int k) {
  if (!valid(k)) return;
  Trap& t = traps_[k];
  // A press made while the key was suspended fires now.
  if (t.state == TrapState::suspended && t.remembered) fired_.push_back(k);
  t.state = TrapState::enabled;
}

void Keyboard::disable(int k) {
  if (!valid(k)) return;
  traps_[k].state = TrapState::disabled;
  traps_[k].remembered = false;
  fired_.erase(std::remove(fired_.begin(), fired_.end(), k), fired_.end());
}

std::optional<int> Keyboard::take_fired() {
  if (fired_.empty()) return std::nullopt;
  int k = fired_.front();
  fired_.pop_front();
  traps_[k].state = TrapState::suspended;
  traps_[k].remembered = false;
  return k;
}

}  // namespace ms
