/*
 * Turns the exceptions that end a run into a RunEnd value, for one part or for the whole program
 * on a freshly wired shell; other exceptions pass through.
 */
#include "app/app.hpp"

#include <new>
#include <utility>

#include "fkeys/fkeys.hpp"
#include "menu/handoff.hpp"
#include "menu/main_cycle.hpp"

namespace ms {

void wire_actions(Shell& shell) {
  shell.actions.launch_selected = launch_selected;
  shell.actions.quit_to_dos = quit_to_dos;
  shell.actions.dispatch_fkey = dispatch_fkey;
}

RunEnd run_to_end(const std::function<void()>& part) {
  // Starts as `returned`, which stands unless a handler below changes it.
  RunEnd end;
  try {
    part();
  } catch (ProgramEnd& e) {
    end.kind = RunEnd::Kind::program_end;
    end.exec_path = std::move(e.exec_path);
  } catch (const Failure& f) {
    end.kind = RunEnd::Kind::failure;
    end.failure = f;
  } catch (const ScriptEnd&) {
    end.kind = RunEnd::Kind::script_end;
  }
  return end;
}

RunEnd run_to_end(Console& console) {
  RunEnd end = run_to_end([&console] {
    try {
      Shell shell(console);
      wire_actions(shell);
      run_shell(shell);
    } catch (const std::bad_alloc&) {
      // Unwinding has already destroyed the shell; fail() throws Failure out of this handler, and
      // the enclosing run_to_end records it.
      console.fail(Error::out_of_memory);
    }
  });
  if (end.kind == RunEnd::Kind::failure) console.report(end.failure);
  return end;
}

}  // namespace ms
