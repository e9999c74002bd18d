// Start-up and the main cycle: the loop that runs one entry after another.
// Each entry returns the entry that follows it, so no transfer ever nests;
// a served function-key press abandons the running entry by an exception
// and the cycle goes on with the key's action.

#include "menu/main_cycle.hpp"

#include "menu/help_viewer.hpp"
#include "menu/idle_screen.hpp"
#include "menu/menu_file.hpp"
#include "menu/menu_screen.hpp"
#include "menu/path_command.hpp"
#include "menu/selection.hpp"

namespace ms {

namespace {

// Runs one entry of the cycle and returns the next one.
Next run_entry(Shell& shell, const Next& next) {
  switch (next.kind) {
    case Next::show_idle_then_menu:
      return show_idle_then_menu(shell);
    case Next::show_menu:
      return show_menu(shell);
    case Next::open_submenu:
      return open_submenu(shell, next.name);
    case Next::menu_back:
      return menu_back(shell);
    case Next::show_help:
      return show_help(shell);
    case Next::path_command:
      return path_command(shell);
    case Next::resume_selection:
      return resume_selection(shell);
    case Next::launch_selected:
      if (shell.actions.launch_selected) return shell.actions.launch_selected(shell);
      break;
    case Next::quit_to_dos:
      if (shell.actions.quit_to_dos) return shell.actions.quit_to_dos(shell);
      break;
    case Next::dispatch_fkey:
      // Without actions wired in, a function key only brings the menu back.
      if (shell.actions.dispatch_fkey) return shell.actions.dispatch_fkey(shell, next.key);
      return Next{Next::show_menu};
  }
  // An end of the program that nobody wired in still ends the program.
  shell.con.end_program();
}

// After a served press or a quit request cut the running entry short. The
// menu slot only ever holds a file being read (a menu or the help text); the
// abandoned reader would leave it open and block the next load.
void abandon_entry(Shell& shell) {
  shell.con.close_abandoned(kMenuSlot);
}

}  // namespace

void run_shell(Shell& shell) {
  Next next{Next::show_idle_then_menu};
  try {
    shell.colours = ColourScheme{};
    shell.menu_level = 1;
    if (shell.menu_stack.size() < 2) shell.menu_stack.resize(2);
    shell.menu_stack[1] = "MAIN";
    shell.menu_name = "MAIN";
    load_menu(shell);
  } catch (const QuitRequest&) {
    // No trap is enabled yet, so no press can come here.
    abandon_entry(shell);
    next = Next{Next::quit_to_dos};
  }

  for (;;) {
    try {
      next = run_entry(shell, next);
    } catch (const FkeyPress& press) {
      abandon_entry(shell);
      // The index holds the key number while its action runs.
      shell.selected_index = press.key;
      next = Next{Next::dispatch_fkey, {}, press.key};
    } catch (const QuitRequest&) {
      abandon_entry(shell);
      next = Next{Next::quit_to_dos};
    }
  }
}

Next show_idle_then_menu(Shell& shell) {
  show_idle_screen(shell);
  return Next{Next::show_menu};
}

Next show_menu(Shell& shell) {
  shell.con.set_colour(std::nullopt, shell.colours.background, shell.colours.border);
  paint_menu(shell);
  return selection_loop(shell);
}

std::optional<Text> enter_submenu(const Text& command) {
  const Text upper = upper_case(command);
  // ".MNU" within the first nine positions names a submenu of at most
  // eight characters; anything else, an empty command included, is a job.
  const std::size_t at = upper.find(".MNU");
  if (at != Text::npos && at < 9) return upper.substr(0, at);
  return std::nullopt;
}

Next classify_selected(Shell& shell) {
  int i = shell.selected_index;
  if (i < 0 || i > 20) i = 0;
  if (std::optional<Text> name = enter_submenu(shell.items[i].command))
    return Next{Next::open_submenu, *name};
  return Next{Next::launch_selected};
}

Next open_submenu(Shell& shell, const Text& name) {
  ++shell.menu_level;
  // The stack grows as deep as the menus go.
  if (static_cast<int>(shell.menu_stack.size()) <= shell.menu_level)
    shell.menu_stack.resize(shell.menu_level + 1);
  shell.menu_name = name;
  shell.menu_stack[shell.menu_level] = name;
  load_menu(shell);
  return Next{Next::show_menu};
}

Next menu_back(Shell& shell) {
  if (shell.menu_level <= 1) return Next{Next::quit_to_dos};
  --shell.menu_level;
  shell.menu_name = shell.menu_stack[shell.menu_level];
  load_menu(shell);
  return Next{Next::show_menu};
}

}  // namespace ms
