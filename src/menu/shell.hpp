// The program state of the menu shell and the Next value by which its main
// cycle moves from entry to entry. One Shell holds everything for one run;
// each entry returns the one that follows it, so no transfer ever nests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.hpp"

namespace ms {

struct Item {
  Text label;
  Text command;
};

// Item i (1..20) goes by the letter of code 64 + i, "A" for 1 to "T" for 20,
// on the screen and in the menu file; item_index is the way back.
constexpr char item_letter(int i) {
  return static_cast<char>('A' - 1 + i);
}
constexpr int item_index(int letter_code) {
  return letter_code - ('A' - 1);
}

struct FKey {
  Text label;
  Text command;
};

// Colour numbers of the screen elements; fixed at start-up.
struct ColourScheme {
  int background = colour::kBlack;
  int fkey_box_bg = colour::kBlue;
  int fkey_box_fg = colour::kWhite;
  int fkey_label_fg = colour::kWhite;
  int item_label_fg = colour::kWhite;
  int highlight_letter_fg = colour::kDarkGrey;
  int highlight_letter_bg = colour::kWhite;
  int highlight_arrow_fg = colour::kBlink + colour::kLightRed;
  int highlight_arrow_bg = colour::kBlack;
  int highlight_label_fg = colour::kBlack;
  int highlight_label_bg = colour::kWhite;
  int item_arrow_fg = colour::kGreen;
  int prompt_bg = colour::kBlack;
  int clock_fg = colour::kLightRed;
  int title_fg = colour::kGreen;
  int border = colour::kBlack;
  int item_letter_fg = colour::kWhite;
  int item_letter_bg = colour::kBlack;
  int entry_fg = colour::kYellow;
  int prompt_fg = colour::kLightRed;
};

// Where the main cycle goes next.
struct Next {
  enum Kind {
    show_idle_then_menu,
    show_menu,
    open_submenu,  // name
    menu_back,
    launch_selected,
    quit_to_dos,
    show_help,
    path_command,
    resume_selection,
    dispatch_fkey,  // key
  };
  Kind kind;
  Text name = {};  // the submenu of open_submenu
  int key = 0;     // the function key 1..10 of dispatch_fkey
};

// One field that load_menu read, recorded for the tools that explain a menu
// file to its author.
struct LoadedField {
  enum Role { first, label, command };
  // What a first field was taken for; `none` for labels and commands, and for
  // a first field after which the file ended (it is never acted upon).
  enum Kind { none, skipped, end_mark, setting, fkey, item };
  Role role = first;
  Kind kind = none;
  int index = 0;  // a key's number, or an item's character code less 64
  Text text;
  std::uint64_t begin = 0, end = 0;  // the bytes the read went over
  bool at_end = false;               // the file was at its end after it
};

// Told of every field load_menu reads, as it reads it, so that a tool that
// explains a menu file follows the load without anything being kept.
class LoadTrace {
 public:
  virtual ~LoadTrace() = default;
  // `field` was read (its kind is still none).
  virtual void read(const LoadedField& field) = 0;
  // The first field read last was taken as `kind`, of key number or item
  // index `index`.
  virtual void taken_as(LoadedField::Kind kind, int index) = 0;
};

struct Shell;

// Entries that live above the menu engine (job hand-off, function-key
// actions). The program's assembly fills them in; the main cycle calls them.
struct Actions {
  Next (*launch_selected)(Shell&) = nullptr;
  Next (*quit_to_dos)(Shell&) = nullptr;
  Next (*dispatch_fkey)(Shell&, int key) = nullptr;
};

struct Shell {
  explicit Shell(Console& console) : con(console) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  Console& con;

  std::array<Item, 21> items{};  // 1..20 for A..T; 0 stays empty
  std::array<FKey, 11> fkeys{};  // 1..10 for F1..F10
  // The type letter of function key k (one character, or empty when the
  // entry was never filled); see fkeys/fkey_types.hpp.
  std::array<Text, 31> type_letters{};

  std::vector<Text> menu_stack = std::vector<Text>(10);  // index 1..menu_level
  int menu_level = 1;
  Text menu_name = "MAIN";

  // The highlighted or chosen item (0 for a choice in a menu without items);
  // the key number while a function key's action runs.
  int selected_index = 0;
  int item_count = 0;
  int fkey_count = 0;

  Text title_line_1;
  Text title_line_2;
  Text idle_line_1;
  Text idle_line_2;
  Text idle_line_3;

  ColourScheme colours;
  Actions actions;

  // When set, load_menu tells it of every field it reads.
  LoadTrace* load_trace = nullptr;
};

}  // namespace ms
