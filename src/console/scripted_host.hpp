// A host for tests: keys come from a script, the clock is virtual and never
// sleeps, and every presented screen can be inspected.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host.hpp"
#include "key_decoder.hpp"

namespace ms {

// Thrown when the script has run out and the program keeps waiting; ends a
// scenario (only the test harness catches it).
struct ScriptEnd {};

class ScriptedHost : public Host {
 public:
  explicit ScriptedHost(LocalTime start = LocalTime{2024, 3, 5, 9, 7, 3, 0});

  // Queues a keystroke that arrives after `after_polls` empty polls' worth of
  // program time (30 ticks each) since the previous one arrived.
  ScriptedHost& key(KeyEvent k, std::int64_t after_polls = 0);
  ScriptedHost& ch(char c, std::int64_t after_polls = 0) {
    return key(KeyEvent::ch(static_cast<std::uint8_t>(c)), after_polls);
  }
  ScriptedHost& scan(std::uint8_t s, std::int64_t after_polls = 0) {
    return key(KeyEvent::scan(s), after_polls);
  }
  ScriptedHost& text(const std::string& s);  // one ordinary key per byte
  // Raw terminal bytes, decoded by the real key decoder when they arrive.
  ScriptedHost& bytes(const std::string& raw, std::int64_t after_polls = 0);

  // Program time that may pass after the script has run out before
  // ScriptEnd is thrown (default: 10 s).
  void set_grace_ticks(std::int64_t t) { grace_ = t; }

  // Program time elapsed, in ticks.
  std::int64_t now_ticks() const { return now_; }
  int bells() const { return bells_; }
  int presents() const { return presents_; }
  // The screen as last presented.
  const Screen& presented() const { return presented_; }
  bool script_done() const { return script_.empty(); }

  LocalTime local_time() override;
  void poll_keys(std::vector<KeyEvent>& out) override;
  void pass_time(std::int64_t ticks, const Screen& screen, std::vector<KeyEvent>& out) override;
  void wait_keys(const Screen& screen, std::vector<KeyEvent>& out) override;
  void bell() override { ++bells_; }
  void present(const Screen& screen) override;

 private:
  struct Entry {
    std::int64_t due;  // ticks after the previous arrival
    bool raw;
    KeyEvent key;
    std::string bytes;
  };
  void deliver_due(std::vector<KeyEvent>& out);
  void arrive(const Entry& e, std::vector<KeyEvent>& out);

  LocalTime start_;
  std::deque<Entry> script_;
  std::int64_t now_ = 0;
  std::int64_t last_arrival_ = 0;
  std::int64_t grace_ = 10 * kTicksPerSecond;
  int bells_ = 0;
  int presents_ = 0;
  Screen presented_;
  KeyDecoder decoder_;
};

}  // namespace ms
