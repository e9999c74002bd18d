// A host for tests: keys come from a script, the clock is virtual and never
// sleeps, and every presented screen can be inspected. When the script has
// run out and the program keeps waiting, it throws ScriptEnd
// (console/control.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/control.hpp"
#include "console/host.hpp"
#include "hosts/pacer.hpp"
#include "term/key_decoder.hpp"

namespace ms {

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

  // Keys on demand: each queued key (not raw bytes) arrives only when the
  // program waits for a key with none queued, whatever the program time;
  // pauses run their full length. Once the keys are used up, the first such
  // wait presents the screen as it stands and ends the script (ScriptEnd).
  void set_keys_on_demand(bool on) { on_demand_ = on; }
  // Keys of the script not yet delivered.
  std::size_t keys_left() const { return script_.size(); }

  // Program time that may pass after the script has run out before
  // ScriptEnd is thrown (default: 10 s).
  void set_grace_ticks(std::int64_t t) { grace_ = t; }

  // Program time elapsed, in ticks.
  std::int64_t now_ticks() const { return now_; }
  int bells() const { return bells_; }
  // Presents that showed a changed screen (the first one always counts).
  int presents() const { return presents_; }
  // The screen as last presented.
  const Screen& presented() const { return presented_; }
  // Waits for program time asked for (calls of wait_for), and those of them
  // a real host would sleep in (the Pacer's rule, a sleep ending at the
  // first key or decoder time to come): how often an idle program wakes.
  // Program time passes here as before either way.
  int waits() const { return waits_; }
  int sleeps() const { return sleeps_; }
  bool script_done() const { return script_.empty(); }

  LocalTime local_time() override;
  void poll_keys(std::vector<KeyEvent>& out) override;
  std::int64_t wait_for(std::int64_t ticks, const Screen& screen,
                        std::vector<KeyEvent>& out) override;
  void expect_rest(std::int64_t ticks, const Screen& screen) override;
  void wait_keys(const Screen& screen, std::vector<KeyEvent>& out) override;
  void key_wanted(const Screen& screen, std::vector<KeyEvent>& out) override;
  void bell() override { ++bells_; }
  void present(const Screen& screen) override;

 private:
  struct Entry {
    std::int64_t due;  // ticks after the previous arrival
    bool raw;
    KeyEvent key;
    std::string bytes;
  };
  // Program time at which the next script entry arrives.
  std::int64_t next_due() const { return last_arrival_ + script_.front().due; }
  // Program time of whatever comes first, a script entry or the decoder's
  // wake time; -1 when nothing will come by itself.
  std::int64_t next_event() const;
  // Hands the decoder `bytes` that come now (none: only the time) and notes
  // when it wants to be called again.
  void decode(std::string_view bytes, std::vector<KeyEvent>& out);
  void deliver_due(std::vector<KeyEvent>& out);
  // wait_for without the count of sleeps.
  std::int64_t pass_time(std::int64_t ticks, const Screen& screen, std::vector<KeyEvent>& out);
  void arrive(const Entry& e, std::vector<KeyEvent>& out);

  LocalTime start_;
  std::deque<Entry> script_;
  std::int64_t now_ = 0;
  std::int64_t last_arrival_ = 0;
  std::int64_t grace_ = 10 * kTicksPerSecond;
  std::int64_t idle_after_end_ = 0;  // ticks passed since the script ran out
  bool on_demand_ = false;
  int bells_ = 0;
  int presents_ = 0;
  int waits_ = 0;
  int sleeps_ = 0;
  Pacer pacer_;
  Screen presented_;
  std::uint64_t presented_version_ = 0;
  KeyDecoder decoder_;
  // Program time at which the decoder takes held-back bytes as they stand,
  // or -1 when it holds nothing.
  std::int64_t decoder_wake_ = -1;
};

}  // namespace ms
