#include "hosts/scripted_host.hpp"

#include <algorithm>
#include <ctime>

namespace ms {

// The decoder knows only its built-in table: scenarios must not depend on the
// TERM of whoever runs them.
ScriptedHost::ScriptedHost(LocalTime start) : start_(start) {}

ScriptedHost& ScriptedHost::key(KeyEvent k, std::int64_t after_polls) {
  script_.push_back(Entry{after_polls * kTicksPerEmptyPoll, false, k, {}});
  return *this;
}

ScriptedHost& ScriptedHost::text(const std::string& s) {
  for (char c : s) ch(c);
  return *this;
}

ScriptedHost& ScriptedHost::bytes(const std::string& raw, std::int64_t after_polls) {
  script_.push_back(Entry{after_polls * kTicksPerEmptyPoll, true, {}, raw});
  return *this;
}

void ScriptedHost::decode(std::string_view bytes, std::vector<KeyEvent>& out) {
  const std::int64_t wake_us = decoder_.decode(bytes, ticks_to_us(now_), out);
  // The first tick at or after the time asked for: waking sooner would find
  // nothing due.
  decoder_wake_ = wake_us < 0 ? -1 : us_to_ticks(wake_us, Round::up);
}

std::int64_t ScriptedHost::next_event() const {
  const std::int64_t next = script_.empty() || on_demand_ ? -1 : next_due();
  if (decoder_wake_ >= 0 && (next < 0 || decoder_wake_ < next)) return decoder_wake_;
  return next;
}

void ScriptedHost::arrive(const Entry& e, std::vector<KeyEvent>& out) {
  if (e.raw)
    decode(e.bytes, out);
  else
    out.push_back(e.key);
}

void ScriptedHost::deliver_due(std::vector<KeyEvent>& out) {
  if (on_demand_) return;
  while (!script_.empty() && next_due() <= now_) {
    last_arrival_ = next_due();
    Entry e = std::move(script_.front());
    script_.pop_front();
    arrive(e, out);
  }
  decode({}, out);
}

LocalTime ScriptedHost::local_time() {
  std::tm tm{};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  tm.tm_sec = start_.second;
  // Calendar arithmetic in UTC only: the fields are taken as they are, so no
  // time zone or daylight saving change can shift them.
  std::time_t base = timegm(&tm);
  std::int64_t hundredths = start_.hundredths + now_ / (kTicksPerSecond / 100);
  std::time_t t = base + static_cast<std::time_t>(hundredths / 100);
  std::tm out{};
  gmtime_r(&t, &out);
  return local_time_from(out, static_cast<int>(hundredths % 100));
}

void ScriptedHost::poll_keys(std::vector<KeyEvent>& out) {
  deliver_due(out);
}

std::int64_t ScriptedHost::wait_for(std::int64_t ticks, const Screen& screen,
                                    std::vector<KeyEvent>& out) {
  ++waits_;
  ticks = std::max<std::int64_t>(ticks, 0);
  const Pacer::Plan plan = pacer_.begin(ticks, screen);
  std::int64_t slept = 0;
  bool woken = false;
  if (plan.sleep > 0) {
    ++sleeps_;
    // Its first ticks make up for what ran ahead; then it lasts until the
    // next arrival, in program time.
    slept = plan.sleep;
    const std::int64_t next = next_event();
    if (next >= 0 && pacer_.ahead() + std::max<std::int64_t>(next - now_, 0) < plan.sleep) {
      slept = pacer_.ahead() + std::max<std::int64_t>(next - now_, 0);
      woken = true;
    }
  }
  const std::int64_t passed = pass_time(ticks, screen, out);
  bool hold = false;
  pacer_.end(plan, ticks, slept, woken, hold);
  return passed;
}

std::int64_t ScriptedHost::pass_time(std::int64_t ticks, const Screen& screen,
                                     std::vector<KeyEvent>& out) {
  present(screen);
  const std::int64_t start = now_;
  const std::int64_t target = now_ + std::max<std::int64_t>(ticks, 0);
  const std::size_t before = out.size();
  // As on a terminal: the wait ends when a key arrives (a decoder's held
  // bytes count once they are taken as keys).
  for (;;) {
    const std::int64_t next = next_event();
    if (next < 0 || next > target) break;
    now_ = std::max(now_, next);
    deliver_due(out);
    if (out.size() > before) return now_ - start;
  }
  if (script_.empty() && decoder_wake_ < 0) {
    // Only the time after the last arrival counts against the grace.
    idle_after_end_ += target - std::max(now_, last_arrival_);
    now_ = target;
    if (idle_after_end_ > grace_) throw ScriptEnd{};
    return target - start;
  }
  now_ = target;
  return target - start;
}

void ScriptedHost::expect_rest(std::int64_t ticks, const Screen& screen) {
  pacer_.expect_rest(ticks, screen);
}

void ScriptedHost::wait_keys(const Screen& screen, std::vector<KeyEvent>& out) {
  pacer_.drop();
  present(screen);
  const std::size_t before = out.size();
  const std::int64_t start = now_;
  for (;;) {
    deliver_due(out);
    if (out.size() > before) break;
    const std::int64_t next = next_event();
    if (next < 0) throw ScriptEnd{};
    now_ = std::max(now_, next);
  }
  pacer_.settle(now_ - start);
}

void ScriptedHost::key_wanted(const Screen& screen, std::vector<KeyEvent>& out) {
  if (!on_demand_) return;
  present(screen);
  if (script_.empty()) throw ScriptEnd{};
  Entry e = std::move(script_.front());
  script_.pop_front();
  last_arrival_ = now_;
  arrive(e, out);
}

void ScriptedHost::present(const Screen& screen) {
  if (presents_ > 0 && screen.version() == presented_version_) return;
  presented_ = screen;
  presented_version_ = screen.version();
  ++presents_;
}

}  // namespace ms
