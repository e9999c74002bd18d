// The selection loop: a highlight bar moved by cursor keys, space and item
// letters, chosen with Enter. Time is counted in empty keyboard polls: they
// drive the clock in the header and the idle time-out.

#include "menu/selection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "menu/main_cycle.hpp"
#include "menu/menu_screen.hpp"

namespace ms {

namespace {

constexpr double kIdleLimit = 32000;

void refresh_clock(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(1, 1);
  con.set_colour(shell.colours.clock_fg, shell.colours.background);
  con.put_text(con.time_text());
}

void blank_entry_field(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(25, 70);
  con.set_colour(shell.colours.background, shell.colours.background);
  con.put_text(Text(9, ' '));
}

void invalid_key(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(24, 30);
  con.set_colour(7, 1);
  con.beep();
  con.put_text("    Invalid Key - Try Again    ");
  // Keys typed during the pause wait in the queue.
  con.pause(30000);
  con.set_cursor(24, 30);
  con.set_colour(7, 0);
  con.put_text(Text(32, ' '));
}

// The index a cursor key moves the highlight from `i` to, or nullopt for an
// extended key that is no cursor key.
std::optional<int> cursor_target(int scan, int i, int count) {
  switch (scan) {
    case scan::kDown:
      // A highlight past item_count (left there by a typed path) steps on
      // down the table; only the step past T starts again at A.
      return i == count || i >= 20 ? 1 : i + 1;
    case scan::kUp:
      return i > 1 ? i - 1 : 1;
    case scan::kLeft:
    case scan::kRight:
      if (i >= 11) return i - 10;
      if (i + 10 <= count) return i + 10;
      return count > 10 ? 11 : 1;
    case scan::kHome:
      return 1;
    case scan::kEnd:
      return count;
    default:
      return std::nullopt;
  }
}

// Empty polls from the counter's present value up to and including the
// first one after which the loop draws something: a clock rewrite (when the
// counter, rounded, reaches a multiple of the period) or the time-out. Until
// then the polls can pass in one wait.
long polls_until_visible(double idle, bool typed) {
  // In half counts: the counter only ever moves by 0.5 or 1.
  const long h = std::lround(idle * 2);
  const long step = typed ? 2 : 1;
  const long period = typed ? 1000 : 500;
  const long limit = static_cast<long>(kIdleLimit) * 2;
  const long by_limit = h >= limit ? 1 : (limit - h + step - 1) / step;
  // The rounded counter after n polls is (h + n * step + 1) / 2; it grows by
  // at most one a poll, so the next multiple is reached exactly.
  const long first = (h + step + 1) / 2;
  long n = 1;
  if (first % period != 0) {
    const long target = (first / period + 1) * period;
    n = (2 * target - h - 1 + step - 1) / step;
  }
  return std::min(n, by_limit);
}

}  // namespace

Next selection_loop(Shell& shell) {
  if (shell.item_count > 0) shell.selected_index = 1;
  return resume_selection(shell);
}

Next resume_selection(Shell& shell) {
  Console& con = shell.con;
  const ColourScheme& cs = shell.colours;
  const int count = shell.item_count;
  // A highlight outside the table would name no screen position.
  if (count > 0 && (shell.selected_index < 1 || shell.selected_index > 20))
    shell.selected_index = 1;

  double idle = 0;
  bool typed = false;
  long quiet = 0;  // empty polls left up to the next one that draws; 0: unknown

  // Draws the highlight, restarts the idle counter and echoes its letter.
  auto highlight = [&] {
    if (count > 0) draw_item_line(shell, shell.selected_index, true);
    idle = 0;
    typed = false;
    con.set_cursor(25, 70);
    con.set_colour(cs.entry_fg, cs.background);
    con.put_text(count > 0 ? Text(1, static_cast<char>(64 + shell.selected_index)) : Text(" "));
  };

  // Moves the highlight by a cursor key (space acts as Down); false for an
  // extended key that is no cursor key. Without items nothing moves.
  auto move = [&](int scan) {
    const std::optional<int> target = cursor_target(scan, shell.selected_index, count);
    if (!target) return false;
    if (count > 0) {
      draw_item_line(shell, shell.selected_index, false);
      shell.selected_index = *target;
    }
    highlight();
    return true;
  };

  highlight();
  for (;;) {
    if (idle >= kIdleLimit) return Next{Next::show_idle_then_menu};

    if (quiet <= 0) quiet = polls_until_visible(idle, typed);
    const std::optional<KeyEvent> pressed = con.poll_key(quiet);
    if (!pressed) {
      --quiet;
      idle += typed ? 1.0 : 0.5;
      const auto whole = static_cast<long>(std::floor(idle + 0.5));
      if (whole % (typed ? 1000 : 500) == 0) refresh_clock(shell);
      continue;
    }
    // Every key may change the counter or the state.
    quiet = 0;

    if (pressed->extended) {
      if (!move(pressed->code)) {
        invalid_key(shell);
        typed = false;
      }
      continue;
    }

    const int c = pressed->code;
    if (typed && c == key::kBackspace) {
      // Takes the typed letter back; the highlight and the counter stay.
      con.set_colour(cs.background, cs.background);
      con.set_cursor(25, 70);
      con.put_text(" ");
      typed = false;
      continue;
    }

    switch (c) {
      case 'X':
      case 'x':
        return Next{Next::show_idle_then_menu};
      case ' ':
        blank_entry_field(shell);
        move(scan::kDown);
        continue;
      case key::kEsc:
        return Next{Next::menu_back};
      case key::kEnter:
        if (count == 0) shell.selected_index = 0;
        return classify_selected(shell);
      case key::kCtrlC:
        return Next{Next::quit_to_dos};
      case '=':
        return Next{Next::path_command};
      case '?':
        return Next{Next::show_help};
      default:
        break;
    }

    const int highest = 64 + count;  // no letter is valid without items
    const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    const bool letter = (c >= 'A' && c <= highest) || (c >= 'a' && c <= highest + 32);
    if (count > 0 && letter) {
      con.set_cursor(25, 70);
      con.set_colour(cs.entry_fg, cs.background);
      con.put_text(Text(1, static_cast<char>(upper)));
      draw_item_line(shell, shell.selected_index, false);
      shell.selected_index = upper - 64;
      draw_item_line(shell, shell.selected_index, true);
      idle = 0;
      typed = true;
      continue;
    }

    invalid_key(shell);
    typed = false;
  }
}

}  // namespace ms
