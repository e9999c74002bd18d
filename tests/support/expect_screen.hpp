// Whole-screen checks that read like the screen: a test writes the 25 rows
// it expects as a raw string literal and, where colours matter, a map of the
// same shape with one letter per cell naming a colour pair of a legend.
//
//   expect_screen(screen, R"(
//   09:07:03                          Main Title                          03-05-2024
//   ...25 lines in all...
//   )", legend, R"(
//   RRRRRRRR                          gggggggggg                          RRRRRRRRRR
//   ...
//   )");
//
// A line break right after the opening quote is skipped. A line shorter than
// 80 goes on in blanks; in a map, a blank is a letter like any other (the
// legend says what it stands for), so a row that ends in the legend's blank
// colour may stop early. On a difference the test fails with the rows that
// differ, a caret under each cell that does, what those cells hold, and the
// whole screen (or map) as it is, ready to paste.
#pragma once

#include <map>
#include <string_view>

#include "console/control.hpp"
#include "model/screen.hpp"

namespace ms::test {

// Stands for any foreground: a blank shows only its background.
inline constexpr int kAnyFg = -1;

// The colours a letter of a map stands for.
struct Pen {
  int fg = kAnyFg;  // 0 to 15, or kAnyFg
  int bg = 0;       // 0 to 7
  bool blink = false;
};

using Legend = std::map<char, Pen>;

// Fails the calling test unless the codes of all 2000 cells are `rows`.
void expect_screen(const Screen& screen, std::string_view rows, Site where = Site::current());

// The same, and the colours of every cell are what `colours` names through
// `legend`. A letter of the map the legend lacks fails the test.
void expect_screen(const Screen& screen, std::string_view rows, const Legend& legend,
                   std::string_view colours, Site where = Site::current());

}  // namespace ms::test
