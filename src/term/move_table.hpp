// The cursor moves the renderer may make: the ANSI forms, or the strings of
// the terminal's entry, each expanded from its template the first time a
// frame asks for it and kept. A start draws one frame, which needs a few of
// the 2000 places; expanding all of them first would be most of the start.
#pragma once

#include <string>
#include <unordered_map>

#include "term/terminfo.hpp"

namespace ms {

class MoveTable {
 public:
  // `entry` as read_terminfo gives it; an empty cup means the ANSI forms.
  explicit MoveTable(CursorMoves entry = {});

  // To `row`, `col` (1-based) from anywhere; empty when the terminal cannot.
  std::string address(int row, int col) const;
  // To column `col` of the cursor's row (hpa); empty when there is no such
  // move.
  const std::string& column(int col) const;
  // `n` steps (n >= 1) in one direction: the shorter of the entry's move of
  // n and its one-step move n times; empty when there is neither.
  const std::string& right(int n) const;
  const std::string& left(int n) const;
  const std::string& up(int n) const;
  const std::string& down(int n) const;
  // To column 1 of the cursor's row; empty when there is no such move.
  const std::string& cr() const;

 private:
  enum Kind { kColumn, kRight, kLeft, kUp, kDown };
  // The move of `kind` and `n` from the entry: expanded once, then kept.
  const std::string& made(Kind kind, int n) const;
  const std::string& steps(Kind kind, int n, int most) const;

  CursorMoves entry_;
  bool ansi_;
  mutable std::unordered_map<int, std::string> made_;
};

}  // namespace ms
