// The type letters of function-key entries: one row a letter, read by the
// dispatch of a pressed key, by the checker and by the help texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ms {

// What pressing a function key does.
enum class FkeyAction { job, away_message, rolvek, program, search, submenu };

struct FkeyType {
  char letter;
  FkeyAction action;
};

// In alphabetical order, the order in which the texts name them.
inline constexpr FkeyType kFkeyTypes[] = {
    {'B', FkeyAction::job},           // hand the command off as a job
    {'C', FkeyAction::away_message},  // type an away message
    {'D', FkeyAction::rolvek},        // start ROLVEK.EXE
    {'E', FkeyAction::program},       // show the label, start the command
    {'M', FkeyAction::away_message},  // as C
    {'S', FkeyAction::search},        // search the directory file the command names
    {'U', FkeyAction::submenu},       // open the submenu the command names
};

// The row of a type letter, compared exactly ("u" is not "U"); nullptr for
// any other text, which names no action.
const FkeyType* find_fkey_type(std::string_view type);
// The action of a type letter: every letter without a row hands off a job.
FkeyAction fkey_action(std::string_view type);

// The letters of every row, or of the rows with one of `actions`, in table
// order and joined as in "D and E" or "B, C and D".
std::string fkey_type_letters();
std::string fkey_type_letters(std::initializer_list<FkeyAction> actions);

}  // namespace ms
