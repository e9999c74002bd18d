// The whole-screen check itself: it passes a screen that matches, and fails
// on one wrong cell, one wrong colour and a literal of the wrong shape, with
// a message that shows where.

#include "expect_screen.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ms::test {
namespace {

// "Hi" in white on blue at the top left, a blinking red "!" on row 25.
Screen sample() {
  Screen s;
  s.set_fg(15);
  s.set_bg(1);
  s.put_text("Hi");
  s.move_cursor(25, 80);
  s.set_fg(12 + 16);
  s.set_bg(0);
  s.put_cell(25, 80, '!');
  return s;
}

constexpr const char* kText = R"(
Hi























                                                                               !
)";

const Legend kLegend = {{' ', {kAnyFg, 0}}, {'W', {15, 1}}, {'r', {12, 0, true}}};

constexpr const char* kColours = R"(
WW























                                                                               r
)";

TEST(ExpectScreen, PassesTheScreenItDescribes) {
  const Screen s = sample();
  expect_screen(s, kText);
  expect_screen(s, kText, kLegend, kColours);
}

TEST(ExpectScreen, FailsOnAWrongCellAndShowsIt) {
  const Screen s = sample();
  std::string text = kText;
  text[2] = 'o';  // "Ho"
  EXPECT_NONFATAL_FAILURE(expect_screen(s, text),
                          "row  1 expected |Ho                                    ");
  EXPECT_NONFATAL_FAILURE(expect_screen(s, text), "\n                  ^\n");
  EXPECT_NONFATAL_FAILURE(expect_screen(s, text), "(1,2) holds code 105, not 111");
}

TEST(ExpectScreen, FailsOnAWrongColour) {
  const Screen s = sample();
  std::string colours = kColours;
  colours[colours.size() - 2] = 'W';  // the "!" white on blue
  EXPECT_NONFATAL_FAILURE(expect_screen(s, kText, kLegend, colours),
                          "(25,80) is fg 12 on bg 0, blinking, not fg 15 on bg 1");
  // A blank whose foreground the legend leaves open still has its
  // background checked.
  const Legend blue_blanks = {{' ', {kAnyFg, 1}}, {'W', {15, 1}}, {'r', {12, 0, true}}};
  EXPECT_NONFATAL_FAILURE(expect_screen(s, kText, blue_blanks, kColours),
                          "(1,3) is fg 7 on bg 0, not any fg on bg 1");
}

TEST(ExpectScreen, RefusesALiteralOfTheWrongShape) {
  const Screen s = sample();
  const std::string text = kText;
  const std::string without_row_25 = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  EXPECT_NONFATAL_FAILURE(expect_screen(s, without_row_25), "24 lines, not 25");
  EXPECT_NONFATAL_FAILURE(
      expect_screen(s, std::string("\n").append(81, 'x').append(text.substr(3))),
      "a line 1 of 81 characters");
  EXPECT_NONFATAL_FAILURE(expect_screen(s, kText, {{'W', {15, 1}}}, kColours),
                          "the colour map's ' ' (row 1) is not in the legend");
}

}  // namespace
}  // namespace ms::test
