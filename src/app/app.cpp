#include "app/app.hpp"

#include <new>

#include "fkeys/fkeys.hpp"
#include "handoff/handoff.hpp"
#include "menu/main_cycle.hpp"

namespace ms {

void wire_actions(Shell& shell) {
  shell.actions.launch_selected = launch_selected;
  shell.actions.quit_to_dos = quit_to_dos;
  shell.actions.dispatch_fkey = dispatch_fkey;
}

void run_menushell(Console& console) {
  try {
    Shell shell(console);
    wire_actions(shell);
    run_shell(shell);
  } catch (const std::bad_alloc&) {
    console.fail(Error::out_of_memory);
  }
}

}  // namespace ms
