#include "app/app.hpp"

#include "fkeys/fkeys.hpp"
#include "handoff/handoff.hpp"
#include "menu/main_cycle.hpp"

namespace ms {

void run_menushell(Console& console) {
  Shell shell(console);
  shell.actions.launch_selected = launch_selected;
  shell.actions.quit_to_dos = quit_to_dos;
  shell.actions.dispatch_fkey = dispatch_fkey;
  shell.actions.bind_fkey_handlers = bind_fkey_handlers;
  run_shell(shell);
}

}  // namespace ms
