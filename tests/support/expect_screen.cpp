#include "expect_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace ms::test {
namespace {

using Rows = std::vector<std::string>;

// Cells a failure describes one by one; the carets show the rest.
constexpr int kDetailedCells = 8;

// The 25 rows of a literal, each padded to 80 with blanks. Leaves them
// empty, with the reason in `why`, when the literal is not 25 lines of at
// most 80 characters.
Rows literal_rows(std::string_view text, std::string& why) {
  if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  Rows rows;
  for (;;) {
    const std::size_t end = text.find('\n');
    rows.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::ostringstream out;
  if (rows.size() != Screen::kRows) out << rows.size() << " lines, not " << Screen::kRows;
  for (std::size_t i = 0; i < rows.size() && out.str().empty(); ++i) {
    if (rows[i].size() > Screen::kCols)
      out << "a line " << i + 1 << " of " << rows[i].size() << " characters";
    rows[i].resize(Screen::kCols, ' ');
  }
  why = out.str();
  if (!why.empty()) rows.clear();
  return rows;
}

// A row as a failure shows it: codes outside printable ASCII as '.'.
std::string shown(std::string_view row) {
  std::string s(row);
  for (char& c : s)
    if (c < 0x20 || c > 0x7e) c = '.';
  return s;
}

// Rows as a raw string literal a test can take over, trailing blanks cut.
std::string as_literal(const Rows& rows) {
  std::string s = "R\"(\n";
  for (const std::string& row : rows) {
    std::string line = shown(row);
    line.erase(line.find_last_not_of(' ') + 1);
    s.append(line).append("\n");
  }
  return s.append(")\"\n");
}

// Empty when every cell is the same; otherwise a message with each row
// that differs, expected over actual with a caret under each differing
// cell, the first few such cells in words, and the whole of `actual`.
std::string differences(const char* what, const Rows& expected, const Rows& actual,
                        const std::function<bool(int, int)>& same,
                        const std::function<std::string(int, int)>& describe) {
  std::ostringstream rows, cells;
  int differing = 0;
  for (int r = 1; r <= Screen::kRows; ++r) {
    std::string marks;
    for (int c = 1; c <= Screen::kCols; ++c) {
      if (same(r, c)) continue;
      marks.resize(static_cast<std::size_t>(c - 1), ' ');
      marks += '^';
      if (++differing <= kDetailedCells)
        cells << "  (" << r << "," << c << ") " << describe(r, c) << "\n";
    }
    if (marks.empty()) continue;
    const auto i = static_cast<std::size_t>(r - 1);
    rows << "row " << std::setw(2) << r << " expected |" << shown(expected[i]) << "|\n"
         << "         actual |" << shown(actual[i]) << "|\n"
         << "                 " << marks << "\n";
  }
  if (differing == 0) return "";
  std::ostringstream out;
  out << "the " << what << " differs in " << differing << " cell(s):\n"
      << rows.str() << cells.str();
  if (differing > kDetailedCells) out << "  ... and " << differing - kDetailedCells << " more\n";
  out << "the " << what << " as it is:\n" << as_literal(actual);
  return out.str();
}

std::string pen_text(const Pen& p) {
  std::ostringstream out;
  if (p.fg == kAnyFg)
    out << "any fg";
  else
    out << "fg " << p.fg;
  out << " on bg " << p.bg << (p.blink ? ", blinking" : "");
  return out.str();
}

bool matches(const Pen& p, const Cell& c) {
  return (p.fg == kAnyFg || p.fg == c.fg) && p.bg == c.bg && p.blink == c.blink;
}

// The letter of `legend` for a cell's colours: for a blank, one that leaves
// the foreground open before one that names it, for anything else the
// other way round; '?' when none fits.
char match_of(const Legend& legend, const Cell& cell) {
  const bool blank = cell.code == ' ';
  char second = '?';
  for (const auto& [letter, pen] : legend) {
    if (!matches(pen, cell)) continue;
    if ((pen.fg == kAnyFg) == blank) return letter;
    if (second == '?') second = letter;
  }
  return second;
}

// Blanks between two cells of one letter take that letter where it fits
// them, so that a map reads as runs of colour: "ccc ccc" becomes "ccccccc".
// Only the cells `chosen` are changed.
void join_runs(std::string& row, const std::vector<bool>& chosen, const Screen& screen, int r,
               const Legend& legend) {
  const auto n = static_cast<int>(row.size());
  auto at = [&](int i) { return static_cast<std::size_t>(i); };
  for (int i = 1; i < n; ++i) {
    if (!legend.contains(row[at(i - 1)])) continue;
    const Pen& left = legend.at(row[at(i - 1)]);
    if (left.fg == kAnyFg) continue;
    int end = i;
    while (end < n && chosen[at(end)] && screen.cell(r, end + 1).code == ' ' &&
           row[at(end)] != row[at(i - 1)] && matches(left, screen.cell(r, end + 1)))
      ++end;
    if (end == i || end == n || row[at(end)] != row[at(i - 1)]) continue;
    for (int k = i; k < end; ++k) row[at(k)] = row[at(i - 1)];
    i = end;
  }
}

// The map of `screen` in the letters of `legend`: the expected letter where
// it holds, else match_of, with runs joined. `expected` may be empty.
Rows actual_map(const Screen& screen, const Legend& legend, const Rows& expected) {
  Rows map;
  for (int r = 1; r <= Screen::kRows; ++r) {
    std::string row;
    std::vector<bool> chosen;
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell& cell = screen.cell(r, c);
      char letter = '?';
      if (!expected.empty())
        letter = expected[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      const bool keep = legend.contains(letter) && matches(legend.at(letter), cell);
      row += keep ? letter : match_of(legend, cell);
      chosen.push_back(!keep);
    }
    join_runs(row, chosen, screen, r, legend);
    map.push_back(row);
  }
  return map;
}

Rows screen_rows(const Screen& screen) {
  Rows rows;
  for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(screen.row_text(r));
  return rows;
}

// Empty when every letter of the map is in the legend.
std::string unknown_letters(const Rows& map, const Legend& legend) {
  for (std::size_t r = 0; r < map.size(); ++r)
    for (char letter : map[r])
      if (!legend.contains(letter)) {
        std::ostringstream out;
        out << "the colour map's '" << letter << "' (row " << r + 1 << ") is not in the legend";
        return out.str();
      }
  return "";
}

std::string text_differences(const Screen& screen, const Rows& expected) {
  const Rows actual = screen_rows(screen);
  auto code = [&](int r, int c) {
    return static_cast<unsigned char>(
        expected[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
  };
  return differences(
      "screen", expected, actual,
      [&](int r, int c) { return screen.cell(r, c).code == code(r, c); },
      [&](int r, int c) {
        std::ostringstream out;
        out << "holds code " << int{screen.cell(r, c).code} << ", not " << int{code(r, c)};
        return out.str();
      });
}

std::string colour_differences(const Screen& screen, const Legend& legend, const Rows& expected) {
  if (std::string why = unknown_letters(expected, legend); !why.empty()) return why;
  auto pen = [&](int r, int c) -> const Pen& {
    return legend.at(expected[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
  };
  return differences(
      "colour map", expected, actual_map(screen, legend, expected),
      [&](int r, int c) { return matches(pen(r, c), screen.cell(r, c)); },
      [&](int r, int c) {
        const Cell& cell = screen.cell(r, c);
        std::string s = "is ";
        return s.append(pen_text({cell.fg, cell.bg, cell.blink}))
            .append(", not ")
            .append(pen_text(pen(r, c)));
      });
}

void fail(const Site& where, const std::string& message) {
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
}

// Fails because a literal cannot be read, showing what the screen holds for
// a test to take over.
void fail_shape(const Site& where, const char* what, const std::string& why, const Rows& actual) {
  fail(where, std::string("the ")
                  .append(what)
                  .append(" has ")
                  .append(why)
                  .append("; as it is:\n")
                  .append(as_literal(actual)));
}

}  // namespace

void expect_screen(const Screen& screen, std::string_view rows, Site where) {
  std::string why;
  const Rows expected = literal_rows(rows, why);
  if (!why.empty()) return fail_shape(where, "expected screen", why, screen_rows(screen));
  if (std::string diff = text_differences(screen, expected); !diff.empty()) fail(where, diff);
}

void expect_screen(const Screen& screen, std::string_view rows, const Legend& legend,
                   std::string_view colours, Site where) {
  expect_screen(screen, rows, where);
  std::string why;
  const Rows expected = literal_rows(colours, why);
  if (!why.empty()) return fail_shape(where, "colour map", why, actual_map(screen, legend, {}));
  if (std::string diff = colour_differences(screen, legend, expected); !diff.empty())
    fail(where, diff);
}

}  // namespace ms::test
