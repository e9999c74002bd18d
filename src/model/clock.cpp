#include "model/clock.hpp"

#include <algorithm>
#include <cstdio>

namespace ms {

namespace {

std::string two_digit_groups(int a, int b, int c, const char* format) {
  char out[16];
  std::snprintf(out, sizeof out, format, a, b, c);
  return out;
}

}  // namespace

LocalTime local_time_from(const std::tm& tm, int hundredths) {
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     hundredths};
}

std::string date_text(const LocalTime& t) {
  // Clamped so the text always has its ten characters, whatever the host says.
  return two_digit_groups(std::clamp(t.month, 0, 99), std::clamp(t.day, 0, 99),
                          std::clamp(t.year, 0, 9999), "%02d-%02d-%04d");
}

std::string clock_text(const LocalTime& t) {
  constexpr long kDay = 24L * 60 * 60;
  long seconds = std::clamp(t.hour, 0, 23) * 3600L + std::clamp(t.minute, 0, 59) * 60L +
                 std::clamp(t.second, 0, 59) + (t.hundredths >= 50 ? 1 : 0);
  seconds %= kDay;
  return two_digit_groups(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60), "%02d:%02d:%02d");
}

double Random::next() {
  constexpr std::uint64_t kModulus = std::uint64_t{1} << 24;
  state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 214013 + 1744579) % kModulus);
  return static_cast<double>(state_) / static_cast<double>(kModulus);
}

}  // namespace ms
