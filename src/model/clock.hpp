// Date and time texts and the program's pseudo-random sequence.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ms {

struct LocalTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The date and time of a broken-down calendar time (as localtime_r and
// gmtime_r give it), with `hundredths` of a second.
LocalTime local_time_from(const std::tm& tm, int hundredths);

// mm-dd-yyyy
std::string date_text(const LocalTime& t);
// hh:mm:ss, hundredths of 50 or more rounding the seconds up (23:59:59.50
// gives 00:00:00).
std::string clock_text(const LocalTime& t);

// The never reseeded 24-bit generator: starts at 5, every run gives the same
// sequence.
class Random {
 public:
  double next();

 private:
  std::uint32_t state_ = 5;
};

}  // namespace ms
