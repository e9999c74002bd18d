#include "hosts/pacer.hpp"

#include <algorithm>
#include <utility>

namespace ms {

void Pacer::expect_rest(std::int64_t ticks, const Screen& screen) {
  pending_rest_ = std::max<std::int64_t>(ticks, 0);
  rest_identity_ = screen.identity();
  rest_version_ = screen.version();
}

bool Pacer::on_rest_screen(const Screen& screen) const {
  return screen.identity() == rest_identity_ && screen.version() == rest_version_;
}

Pacer::Plan Pacer::begin(std::int64_t ticks, const Screen& screen) {
  Plan plan;
  ticks = std::max<std::int64_t>(ticks, 0);
  if (replaying()) {
    if (on_rest_screen(screen)) {
      plan.given = std::min(bank_, ticks);
      bank_ -= plan.given;
      if (bank_ > 0) return plan;
      if (holding_) {
        // The keys came within this wait's time.
        holding_ = false;
        plan.release = true;
        return plan;
      }
      // The rest was slept through; what is left of this wait is slept now.
      plan.sleep = ticks - plan.given;
      return plan;
    }
    // Something was drawn: the rest is over, and the keys are due.
    bank_ = 0;
    if (holding_) {
      holding_ = false;
      plan.release = true;
      return plan;
    }
  }
  const std::int64_t rest = on_rest_screen(screen) ? pending_rest_ : 0;
  pending_rest_ = 0;
  if (rest <= ticks && ahead_ + ticks <= kMaxAheadTicks) {
    ahead_ += ticks;
    plan.given = ticks;
    return plan;
  }
  plan.sleep = std::max(ticks, rest) + ahead_;
  return plan;
}

std::int64_t Pacer::end(const Plan& plan, std::int64_t ticks, std::int64_t slept, bool woken,
                        bool& hold) {
  hold = false;
  if (plan.sleep == 0) return plan.given;
  slept = std::clamp<std::int64_t>(slept, 0, plan.sleep);
  // The first of the sleep makes up for the time run ahead.
  const std::int64_t settled = std::min(ahead_, slept);
  ahead_ -= settled;
  const std::int64_t passed = plan.given + slept - settled;
  if (passed <= ticks) return passed;
  bank_ = passed - ticks;
  holding_ = hold = woken;
  return ticks;
}

void Pacer::settle(std::int64_t ticks) {
  ahead_ = std::max<std::int64_t>(ahead_ - std::max<std::int64_t>(ticks, 0), 0);
}

bool Pacer::drop() {
  pending_rest_ = 0;
  bank_ = 0;
  return std::exchange(holding_, false);
}

}  // namespace ms
