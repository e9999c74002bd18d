/*
 * Finds a type's row by scanning kFkeyTypes and builds the letter lists from the same table, so a
 * new row reaches both.
 */
#include "fkeys/fkey_types.hpp"

#include <algorithm>
#include <vector>

namespace ms {

namespace {

std::string joined(const std::vector<char>& letters) {
  std::string out;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // The separator precedes its letter: for B, C, D, i = 1 adds a comma and i = 2, the last, adds
    // "and".
    if (i > 0) out += i + 1 < letters.size() ? ", " : " and ";
    out += letters[i];
  }
  return out;
}

}  // namespace

const FkeyType* find_fkey_type(std::string_view type) {
  // Also keeps type[0] below from reading an empty text.
  if (type.size() != 1) return nullptr;
  for (const FkeyType& row : kFkeyTypes)
    if (row.letter == type[0]) return &row;
  return nullptr;
}

FkeyAction fkey_action(std::string_view type) {
  const FkeyType* row = find_fkey_type(type);
  return row ? row->action : FkeyAction::job;
}

std::string fkey_type_letters() {
  std::vector<char> letters;
  for (const FkeyType& row : kFkeyTypes) letters.push_back(row.letter);
  return joined(letters);
}

std::string fkey_type_letters(std::initializer_list<FkeyAction> actions) {
  std::vector<char> letters;
  for (const FkeyType& row : kFkeyTypes)
    if (std::find(actions.begin(), actions.end(), row.action) != actions.end())
      letters.push_back(row.letter);
  // When no row matches, this gives an empty string.
  return joined(letters);
}

}  // namespace ms
