// The menu engine on a console of its own, for tests that need the Shell
// itself: to call one activity directly, or to look at the program state
// after a whole run. Files live in the Scenario's temporary directory.
#pragma once

#include <functional>

#include "app/app.hpp"
#include "expect_screen.hpp"
#include "fkeys/fkeys.hpp"
#include "menu/handoff.hpp"
#include "menu/main_cycle.hpp"
#include "menu/menu_file.hpp"
#include "menu/menu_screen.hpp"
#include "scenario.hpp"

namespace ms::test {

// A scripted host that shows a test every wait as it begins (a pause asks
// for its count of steps, a run of quiet polls for 30 ticks each), with the
// screen as it stands at that moment, and every reading of the clock.
class WatchedHost : public ScriptedHost {
 public:
  std::function<void(std::int64_t ticks, const Screen& screen)> on_time;
  std::function<void()> on_clock;

  LocalTime local_time() override {
    if (on_clock) on_clock();
    return ScriptedHost::local_time();
  }

  std::int64_t wait_for(std::int64_t ticks, const Screen& screen,
                        std::vector<KeyEvent>& out) override {
    if (on_time) on_time(ticks, screen);
    return ScriptedHost::wait_for(ticks, screen, out);
  }
};

class Engine {
 public:
  explicit Engine(Scenario& s) : con(host, s.dir()), shell(con) { wire_actions(shell); }

  // Loads `name` as the open menu at level 1 and paints it, as the main
  // cycle leaves things right before the selection loop.
  void show(const Text& name = "MAIN") {
    shell.menu_name = name;
    shell.menu_stack[1] = name;
    load_menu(shell);
    paint_menu(shell);
  }

  // Runs the whole program; the end, a failure or the end of the script
  // stops it.
  Outcome run() {
    return outcome(run_to_end([this] { run_shell(shell); }));
  }

  const Screen& screen() const { return con.screen(); }
  std::string text_at(int r, int col, int len) const {
    return screen().row_text(r).substr(col - 1, len);
  }

  WatchedHost host;
  Console con;
  Shell shell;
};

// The colours of the menu screen.
inline const Legend kMenuColours = {
    {' ', {kAnyFg, 0}},    // blanks on black
    {'R', {12, 0}},        // light red: clock, date, Esc, the entry arrow
    {'g', {2, 0}},         // green: titles, arrows, prompt text
    {'W', {15, 0}},        // white: letters, labels
    {'b', {15, 1}},        // white on blue: function-key boxes, the entry field
    {'k', {0, 0}},         // black on black
    {'h', {8, 7}},         // the highlight: dark grey on light grey
    {'*', {12, 0, true}},  // its arrow, blinking light red on black
    {'l', {0, 7}},         // its label, black on light grey
};

// The backgrounds of the menu screen alone, for tests where only they matter.
inline const Legend kMenuBackgrounds = {
    {' ', {kAnyFg, 0}},  // black
    {'b', {kAnyFg, 1}},  // blue: function-key boxes, the entry field
};

// The letter whose item line shows the highlight (letter box on light grey),
// or '\0' when none does, '?' when more than one does.
inline char highlighted_letter(const Screen& screen) {
  char found = '\0';
  for (int i = 1; i <= 20; ++i) {
    const int row = i <= 10 ? i + 13 : i + 3;
    const int col = i <= 10 ? 3 : 43;
    const Cell& c = screen.cell(row, col + 1);
    if (c.bg == 7 && c.code == 64 + i) found = found ? '?' : static_cast<char>(64 + i);
  }
  return found;
}

// A menu file of `count` items A.. with labels "Item A"... and commands
// "CMD A"...
inline std::string items_menu(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    const char letter = static_cast<char>(64 + i);
    s += std::string(1, letter) + ",Item " + letter + ",CMD " + letter + "\r\n";
  }
  return s;
}

}  // namespace ms::test
