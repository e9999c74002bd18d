// The path command: "=" followed by item letters jumps from MAIN through
// submenus to an item anywhere in the menu tree and highlights it there.

#include "menu/path_command.hpp"

#include <cstdint>
#include <vector>

#include "menu/menu_file.hpp"
#include "menu/menu_screen.hpp"

namespace ms {

namespace {

constexpr int kMaxPath = 9;
constexpr int kNoticeCol = 46;

// The menu open when "=" was typed, so that a walk that fails part-way can
// put the user back where they were.
struct Position {
  std::vector<Text> menu_stack;
  int menu_level;
  Text menu_name;
  int selected_index;
};

// Echoes one path character at `column` of row 25. Tab, line feed and form
// feed would move the cursor off the entry field, scroll the menu or clear
// it; they are stored but shown as a blank.
void echo_path_char(Console& con, int column, char c) {
  con.set_cursor(kPromptRow, column);
  const auto code = static_cast<std::uint8_t>(c);
  con.put_text(code == 9 || code == 10 || code == 12 ? Text(" ") : Text(1, c));
}

// The item indices of the path, or false when a character is neither "."
// nor a letter A to T in either case.
bool parse_path(const Text& path, std::vector<int>& steps) {
  for (char c : path) {
    if (c == '.') continue;
    const auto code = static_cast<std::uint8_t>(upper_case(Text(1, c))[0]);
    if (code < 'A' || code > 'T') return false;
    steps.push_back(item_index(code));
  }
  return true;
}

// Loads the menus along the path from MAIN. On success the loaded menu
// holds the final item and the stack leads to it; false when an item on the
// way names no submenu.
bool walk(Shell& shell, const std::vector<int>& steps) {
  shell.menu_level = 1;
  shell.menu_name = "MAIN";
  shell.menu_stack[1] = "MAIN";
  const std::size_t n = steps.size();
  for (std::size_t j = 0; j < n; ++j) {
    load_menu(shell);
    ++shell.menu_level;
    if (j + 1 == n) break;
    const std::optional<Text> next = path_submenu(shell.items[steps[j]].command);
    if (!next) return false;
    const Text& name = *next;
    if (static_cast<int>(shell.menu_stack.size()) <= shell.menu_level)
      shell.menu_stack.resize(shell.menu_level + 1);
    shell.menu_name = name;
    shell.menu_stack[shell.menu_level] = name;
  }
  --shell.menu_level;
  return true;
}

void restore(Shell& shell, const Position& at) {
  shell.menu_stack = at.menu_stack;
  shell.menu_level = at.menu_level;
  shell.menu_name = at.menu_name;
  load_menu(shell);
  shell.selected_index = at.selected_index;
}

// "Invalid Command ..", held for the pause, then the notice and the entry
// field are cleared.
Next invalid_command(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(kPromptRow, kNoticeCol);
  con.put_text("Invalid Command ..");
  con.pause(30000);
  con.set_cursor(kPromptRow, kNoticeCol);
  con.put_text(Text(18, ' '));
  con.set_cursor(kPromptRow, kEchoCol);
  con.put_text(Text(10, ' '));
  return Next{Next::resume_selection};
}

// Reads the path typed after "=" up to Enter; false when Backspace right
// after the "=" cancels it.
bool read_path(Console& con, Text& path) {
  int column = kEchoCol;
  for (;;) {
    // An extended key is taken as the code 0 and is never Backspace or
    // Enter, whatever its scan code.
    const std::uint8_t c = con.wait_key().char_code();
    if (c == key::kBackspace) {
      // Backspace right after "=" cancels; the loop's echo covers the "=".
      if (path.empty()) return false;
      con.set_cursor(kPromptRow, column);
      con.put_text(" ");
      --column;
      path.pop_back();
    } else if (c == key::kEnter) {
      return true;
    } else if (static_cast<int>(path.size()) < kMaxPath) {
      path.push_back(static_cast<char>(c));
      ++column;
      echo_path_char(con, column, static_cast<char>(c));
    }
  }
}

}  // namespace

std::optional<Text> path_submenu(const Text& command) {
  const Text upper = upper_case(command);
  const std::size_t at = upper.find("MNU");
  // The name is what stands before the character ahead of "MNU"; a
  // command starting with "MNU" leaves no room for one.
  if (at == Text::npos || at == 0) return std::nullopt;
  return upper.substr(0, at - 1);
}

Next path_command(Shell& shell) {
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;

  con.set_colour(cs.entry_fg, cs.background);
  con.set_cursor(kPromptRow, kEchoCol);
  con.put_text("=");

  Text path;
  if (!read_path(con, path)) return Next{Next::resume_selection};

  con.set_cursor(kPromptRow, kNoticeCol);
  con.set_colour(colour::kBlink + colour::kLightGrey, colour::kBlue);
  con.put_text("Please Wait ...");
  con.set_colour(cs.entry_fg, cs.background);

  std::vector<int> steps;
  if (!parse_path(path, steps)) return invalid_command(shell);

  // A path without letters stays in the open menu and takes its item A.
  if (steps.empty()) {
    if (shell.items[1].label.empty()) return invalid_command(shell);
    paint_menu(shell);
    shell.selected_index = 1;
    return Next{Next::resume_selection};
  }

  const Position start{shell.menu_stack, shell.menu_level, shell.menu_name, shell.selected_index};
  const int final_item = steps.back();
  bool found = false;
  {
    // The walk and, when it fails, the return to the menu where "=" was
    // typed are one step: a function key never finds the stack and the
    // loaded tables describing different menus.
    Console::Step step(con);
    found = walk(shell, steps) && !shell.items[final_item].label.empty();
    if (!found) restore(shell, start);
  }
  if (!found) return invalid_command(shell);

  paint_menu(shell);
  shell.selected_index = final_item;
  return Next{Next::resume_selection};
}

}  // namespace ms
