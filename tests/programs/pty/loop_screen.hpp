// Where the loop's own lines stand on the terminal its output is shown on:
// the output read back through libvterm as an 80x25 screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vt_screen.hpp"

namespace ms::test::loop {

inline std::string screen_rows(const pty::Emulator& screen) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += std::to_string(r) + "|" + screen.row_text(r) + "|\n";
  return s;
}

// Whether `text`, as the loop's output shows it on its 80x25 terminal,
// starts at the left of a row below every row that the output before it
// left written (rows scrolled away meanwhile counted).
inline ::testing::AssertionResult on_a_fresh_line_below(const std::string& output,
                                                        const std::string& text) {
  const size_t at = output.find(text);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no " << text;
  pty::Emulator before(25, 80), after(25, 80);
  before.feed(output.substr(0, at));
  after.feed(output.substr(0, at + text.size()));
  int last = 0;
  for (int r = 1; r <= 25; ++r)
    if (before.row_text(r).find_first_not_of(' ') != std::string::npos) last = r;
  const int scrolled = after.scrolled_lines() - before.scrolled_lines();
  for (int r = 1; r <= 25; ++r) {
    if (!after.row_text(r).starts_with(text.substr(0, 80))) continue;
    if (r + scrolled > last) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "written over row " << last << ":\n"
                                         << screen_rows(after);
  }
  return ::testing::AssertionFailure() << "not at the left of a row:\n" << screen_rows(after);
}

}  // namespace ms::test::loop
