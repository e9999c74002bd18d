/*
 * Compares the text made from fixed dates and times with expected strings, and checks that new
 * Random objects all begin the same fixed sequence, with values that stay in range.
 */
#include "model/clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ms {
namespace {

TEST(Clock, DateIsMonthDayYear) {
  EXPECT_EQ(date_text({2024, 3, 5, 9, 7, 3, 49}), "03-05-2024");
  EXPECT_EQ(date_text({1999, 12, 31, 23, 59, 59, 99}), "12-31-1999");
}

TEST(Clock, TimeRoundsHundredthsToTheNearestSecond) {
  struct Case {
    int hour, minute, second, hundredths;
    const char* text;
  };
  // The last number of each case is hundredths: 49 is dropped and 50 adds a second. The carry runs
  // through minutes and hours, so 10:59:59 becomes 11:00:00 and 23:59:59 wraps to 00:00:00.
  const std::vector<Case> cases = {
      {9, 7, 3, 49, "09:07:03"},    {9, 7, 3, 50, "09:07:04"},    {0, 0, 0, 0, "00:00:00"},
      {10, 59, 59, 50, "11:00:00"}, {12, 34, 59, 99, "12:35:00"}, {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clock_text({2024, 1, 1, c.hour, c.minute, c.second, c.hundredths}), c.text);
  }
}

TEST(Random, SameSequenceInEveryRun) {
  const std::vector<int> expected = {16, 17, 54, 44, 18, 30, 82, 81, 64, 46, 2, 44};
  Random first, second;
  EXPECT_NEAR(Random().next(), 0.16777, 0.00001);
  for (int want : expected) {
    const double a = first.next();
    EXPECT_EQ(static_cast<int>(a * 100), want);
    EXPECT_EQ(a, second.next());
  }
  // Every value is in [0, 1) and is a whole number of 24-bit steps.
  for (int i = 0; i < 100000; ++i) {
    const double v = first.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    // 16777216 is 2 to the 24th, so the product is exact in a double and a value between two steps
    // would fail the comparison.
    ASSERT_EQ(v * 16777216.0, static_cast<double>(static_cast<long>(v * 16777216.0)));
  }
}

}  // namespace
}  // namespace ms
