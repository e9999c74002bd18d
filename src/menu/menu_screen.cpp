// The menu screen: header with clock, date and titles, the function-key
// entries, the items in two columns and the prompt line.

#include "menu/menu_screen.hpp"

#include "menu/menu_file.hpp"
#include "menu/menu_layout.hpp"

namespace ms {

namespace {

// The three looks of an item line.
enum class ItemLook { painted, redrawn, highlighted };

void draw_line(Shell& shell, int i, ItemLook form) {
  if (i < 1 || i > 20) return;
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;
  const int row = i <= 10 ? i + 13 : i + 3;
  const int col = layout::item_col(i);
  const Text letter_box{' ', item_letter(i), ' '};

  int letter_fg = cs.item_letter_fg, letter_bg = cs.background;
  int arrow_fg = cs.item_arrow_fg, arrow_bg = cs.background;
  int label_fg = cs.item_label_fg, label_bg = cs.background;
  if (form == ItemLook::redrawn) letter_bg = cs.item_letter_bg;
  if (form == ItemLook::highlighted) {
    letter_fg = cs.highlight_letter_fg;
    letter_bg = cs.highlight_letter_bg;
    arrow_fg = cs.highlight_arrow_fg;
    arrow_bg = cs.highlight_arrow_bg;
    label_fg = cs.highlight_label_fg;
    label_bg = cs.highlight_label_bg;
  }

  con.set_cursor(row, col);
  con.set_colour(letter_fg, letter_bg);
  con.put_text(letter_box);
  con.set_colour(arrow_fg, arrow_bg);
  con.put_text(" ==> ");
  con.set_colour(label_fg, label_bg);
  con.put_line(shell.items[i].label);
}

}  // namespace

void draw_item_line(Shell& shell, int i, bool highlighted) {
  draw_line(shell, i, highlighted ? ItemLook::highlighted : ItemLook::redrawn);
}

namespace {

// Counts what is shown, and switches every trap off. Enabling it first, with
// no step between, drops a press remembered while the key's action ran.
void count_and_disable_keys(Shell& shell) {
  Console& con = shell.con;
  shell.fkey_count = 0;
  shell.item_count = 0;
  for (int k = 1; k <= 10; ++k) {
    if (is_present(shell.fkeys[k].label)) ++shell.fkey_count;
    if (is_present(shell.items[k].label)) ++shell.item_count;
    {
      Console::Step at_once(con);
      con.enable_key_trap(k);
      con.disable_key_trap(k);
    }
    if (is_present(shell.items[k + 10].label)) ++shell.item_count;
  }
}

// Clock, date and the two title lines.
void paint_header(Shell& shell) {
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;
  con.set_colour(cs.clock_fg);
  const Text time = con.time_text();
  const Text date = con.today_text();
  con.set_cursor(1, 1);
  con.put_text(time);
  con.set_cursor(1, layout::kDateCol);
  con.put_text(date);

  con.set_colour(cs.title_fg);
  con.set_cursor(1, layout::kTitleCol);
  con.put_line(shell.title_line_1);
  con.put_line(shell.title_line_2);
}

// The shown function keys, two to a row; each goes live before it is drawn.
void paint_fkeys(Shell& shell) {
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;
  for (int k = 1; k <= shell.fkey_count; ++k) {
    con.enable_key_trap(k);
    const bool left = k % 2 == 1;
    const int row = 4 + 2 * ((k - 1) / 2);
    con.set_colour(cs.fkey_label_fg, cs.background);
    con.set_cursor(row, layout::fkey_col(k) + layout::kFkeyLabelOffset);
    con.put_line(shell.fkeys[k].label);
    con.set_colour(cs.fkey_box_fg, cs.fkey_box_bg);
    con.set_cursor(row, layout::fkey_col(k));
    con.put_line(k == 10 ? Text(" F10") : Text{' ', 'F', static_cast<char>('0' + k), ' '});
    if (!left) {
      con.set_cursor(row, layout::kFkeyGapCol);
      con.set_colour(cs.background, cs.background);
      con.put_line("  ");
    }
  }
}

// The prompt line; the colours are left at light green on black.
void paint_prompt(Shell& shell) {
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;
  con.set_colour(cs.prompt_fg, cs.prompt_bg);
  con.set_cursor(kPromptRow, 65);
  con.put_text("==> ");
  const Text words = shell.menu_level > 1 ? "to Back Up One Menu or " : "to DOS Command Level    ";
  con.set_colour(cs.prompt_fg, cs.prompt_bg);
  con.set_cursor(kPromptRow, 2);
  con.put_text("(Esc) ");
  con.set_colour(cs.title_fg);
  con.put_text(words);
  con.set_colour(colour::kWhite, colour::kBlue);
  con.put_text(Text(10, ' '));
  con.set_colour(colour::kLightGreen, colour::kBlack);
}

}  // namespace

void paint_menu(Shell& shell) {
  count_and_disable_keys(shell);
  shell.con.clear_screen();
  paint_header(shell);
  paint_fkeys(shell);

  const int left_count = shell.item_count <= 10 ? shell.item_count : 10;
  const int right_count = shell.item_count - left_count;
  for (int i = 1; i <= left_count; ++i) draw_line(shell, i, ItemLook::painted);
  for (int i = 1; i <= right_count; ++i) draw_line(shell, 10 + i, ItemLook::painted);

  paint_prompt(shell);
}

}  // namespace ms
