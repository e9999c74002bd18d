// Where the menu screen and the idle box put the texts of a menu file, and
// the widths that leaves them: the loader centres and cuts the settings to
// these widths, the screens draw at these places, and menushell-check
// measures labels and settings by them.
#pragma once

#include <cstddef>

namespace ms::layout {

inline constexpr int kScreenCols = 80;

// How many columns a text from column `first` has before column `stop`.
constexpr std::size_t room(int first, int stop) {
  return static_cast<std::size_t>(stop - first);
}

// Row 1: the clock from column 1, title line 1 (D1) from column 9, the date
// from column 71; title line 1 is centred in the columns between. Title
// line 2 (D2), row 2, is centred over all columns but the last.
inline constexpr int kTitleCol = 9;
inline constexpr int kDateCol = 71;
inline constexpr std::size_t kTitle1Width = room(kTitleCol, kDateCol);  // 62
inline constexpr std::size_t kTitle2Width = room(1, kScreenCols);       // 79

// The two columns of items (A to J, K to T) and of function keys (odd and
// even) start at these columns.
inline constexpr int kLeftCol = 3;
inline constexpr int kRightCol = 43;

// An item line: the letter box " A " and the arrow " ==> ", then the label,
// which has room up to the right column (32 characters) or the edge of the
// screen (30).
inline constexpr int kItemLabelOffset = 8;
constexpr int item_col(int i) {
  return i <= 10 ? kLeftCol : kRightCol;
}
constexpr std::size_t item_label_width(int i) {
  return room(item_col(i) + kItemLabelOffset, i <= 10 ? kRightCol : kScreenCols + 1);
}

// A function key: its box " F1 " at the column, its label six columns on;
// a left key's label has room up to the two columns that each right key
// blanks (30 characters), a right key's up to the edge of the screen (32).
inline constexpr int kFkeyLabelOffset = 6;
inline constexpr int kFkeyGapCol = 39;
constexpr int fkey_col(int k) {
  return k % 2 == 1 ? kLeftCol : kRightCol;
}
constexpr std::size_t fkey_label_width(int k) {
  return room(fkey_col(k) + kFkeyLabelOffset, k % 2 == 1 ? kFkeyGapCol : kScreenCols + 1);
}

// The idle box: the time, the three idle lines (B1, B2, B3) and the date,
// each 14 characters wide; the box starts at a random column up to the
// limit (65), so that it ends before the last two columns.
inline constexpr std::size_t kIdleWidth = 14;
inline constexpr int kIdleColLimit = kScreenCols - static_cast<int>(kIdleWidth) - 1;

}  // namespace ms::layout
