#include "model/clock.hpp"

#include <algorithm>

namespace ms {

namespace {

// "aa<sep>bb<sep>c...", each group with leading zeros: a and b in two digits,
// c in `c_width`. The values are in range (the callers clamp them). Written
// out by hand: the clock is formatted at every rewrite, and printf is a long
// way to two digits.
std::string digit_groups(int a, int b, int c, char sep, int c_width) {
  std::string out(6 + static_cast<std::size_t>(c_width), sep);
  out[0] = static_cast<char>('0' + a / 10);
  out[1] = static_cast<char>('0' + a % 10);
  out[3] = static_cast<char>('0' + b / 10);
  out[4] = static_cast<char>('0' + b % 10);
  for (std::size_t i = out.size(); i-- > 6; c /= 10) out[i] = static_cast<char>('0' + c % 10);
  return out;
}

}  // namespace

LocalTime local_time_from(const std::tm& tm, int hundredths) {
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     hundredths};
}

std::string date_text(const LocalTime& t) {
  // Clamped so the text always has its ten characters, whatever the host says.
  return digit_groups(std::clamp(t.month, 0, 99), std::clamp(t.day, 0, 99),
                      std::clamp(t.year, 0, 9999), '-', 4);
}

std::string clock_text(const LocalTime& t) {
  constexpr long kDay = 24L * 60 * 60;
  long seconds = std::clamp(t.hour, 0, 23) * 3600L + std::clamp(t.minute, 0, 59) * 60L +
                 std::clamp(t.second, 0, 59) + (t.hundredths >= 50 ? 1 : 0);
  seconds %= kDay;
  return digit_groups(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60), ':', 2);
}

double Random::next() {
  constexpr std::uint64_t kModulus = std::uint64_t{1} << 24;
  state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 214013 + 1744579) % kModulus);
  return static_cast<double>(state_) / static_cast<double>(kModulus);
}

}  // namespace ms
