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

// Where the invalid-key message stands.
constexpr int kMessageRow = 24;
constexpr int kMessageCol = 30;

void refresh_clock(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(1, 1);
  con.set_colour(shell.colours.clock_fg, shell.colours.background);
  con.put_text(con.time_text());
}

// Shows `letter` (or a blank) as the echo of the highlighted item.
void echo(Shell& shell, char letter) {
  Console& con = shell.con;
  con.set_cursor(kPromptRow, kEchoCol);
  con.set_colour(shell.colours.entry_fg, shell.colours.background);
  con.put_text(Text(1, letter));
}

void blank_entry_field(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(kPromptRow, kEchoCol);
  con.set_colour(shell.colours.background, shell.colours.background);
  con.put_text(Text(9, ' '));
}

void invalid_key(Shell& shell) {
  Console& con = shell.con;
  con.set_cursor(kMessageRow, kMessageCol);
  con.set_colour(colour::kLightGrey, colour::kBlue);
  con.beep();
  con.put_text("    Invalid Key - Try Again    ");
  // Keys typed during the pause wait in the queue.
  con.pause(30000);
  con.set_cursor(kMessageRow, kMessageCol);
  con.set_colour(colour::kLightGrey, colour::kBlack);
  con.put_text(Text(32, ' '));
}

// The ordinary keys that leave the loop for an entry of the main cycle.
struct EntryKey {
  int key;
  Next::Kind next;
};
constexpr EntryKey kEntryKeys[] = {
    {'X', Next::show_idle_then_menu}, {'x', Next::show_idle_then_menu},
    {key::kEsc, Next::menu_back},     {key::kCtrlC, Next::quit_to_dos},
    {'=', Next::path_command},        {'?', Next::show_help},
};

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

// One run of the loop from its highlight step.
class Selection {
 public:
  explicit Selection(Shell& shell) : shell_(shell), con_(shell.con), count_(shell.item_count) {}
  Next run();

 private:
  void highlight();
  bool move(int scan);
  void empty_poll();
  void quiet_polls(long n);
  std::optional<Next> ordinary_key(int c);
  bool take_letter(int c);
  void refuse();

  Shell& shell_;
  Console& con_;
  const int count_;
  double idle_ = 0;
  bool typed_ = false;
  long quiet_ = 0;  // empty polls left up to the next one that draws; 0: unknown
};

Next Selection::run() {
  highlight();
  for (;;) {
    if (idle_ >= kIdleLimit) return Next{Next::show_idle_then_menu};

    if (quiet_ <= 0) quiet_ = polls_until_visible(idle_, typed_);
    // The polls before the one that draws only count: those the console
    // has already waited through are taken all at once.
    if (const long n = con_.take_waited_polls(quiet_ - 1); n > 0) {
      quiet_polls(n);
      continue;
    }
    const std::optional<KeyEvent> pressed = con_.poll_key(quiet_);
    if (!pressed) {
      empty_poll();
      continue;
    }
    // Every key may change the counter or the state.
    quiet_ = 0;

    if (pressed->extended) {
      if (!move(pressed->code)) refuse();
      continue;
    }
    if (std::optional<Next> next = ordinary_key(pressed->code)) return *next;
  }
}

// Draws the highlight, restarts the idle counter and echoes its letter.
void Selection::highlight() {
  if (count_ > 0) draw_item_line(shell_, shell_.selected_index, true);
  idle_ = 0;
  typed_ = false;
  echo(shell_, count_ > 0 ? item_letter(shell_.selected_index) : ' ');
}

// Moves the highlight by a cursor key (space acts as Down); false for an
// extended key that is no cursor key. Without items nothing moves.
bool Selection::move(int scan) {
  const std::optional<int> target = cursor_target(scan, shell_.selected_index, count_);
  if (!target) return false;
  if (count_ > 0) {
    draw_item_line(shell_, shell_.selected_index, false);
    shell_.selected_index = *target;
  }
  highlight();
  return true;
}

// One poll's time passes: the counter grows, and the clock is rewritten
// at each multiple of its period.
void Selection::empty_poll() {
  --quiet_;
  idle_ += typed_ ? 1.0 : 0.5;
  const auto whole = static_cast<long>(std::floor(idle_ + 0.5));
  if (whole % (typed_ ? 1000 : 500) == 0) refresh_clock(shell_);
}

// `n` empty polls of which none draws (all before the quiet_-th): the
// counter grows as for each of them.
void Selection::quiet_polls(long n) {
  quiet_ -= n;
  idle_ += static_cast<double>(n) * (typed_ ? 1.0 : 0.5);
}

// The entry an ordinary key leads to, or nullopt when the loop goes on.
std::optional<Next> Selection::ordinary_key(int c) {
  if (typed_ && c == key::kBackspace) {
    // Takes the typed letter back; the highlight and the counter stay.
    con_.set_colour(shell_.colours.background, shell_.colours.background);
    con_.set_cursor(kPromptRow, kEchoCol);
    con_.put_text(" ");
    typed_ = false;
    return std::nullopt;
  }

  for (const EntryKey& row : kEntryKeys)
    if (row.key == c) return Next{row.next};
  switch (c) {
    case ' ':
      blank_entry_field(shell_);
      move(scan::kDown);
      return std::nullopt;
    case key::kEnter:
      if (count_ == 0) shell_.selected_index = 0;
      return classify_selected(shell_);
    default:
      break;
  }
  if (!take_letter(c)) refuse();
  return std::nullopt;
}

// Highlights the item of a typed letter, in either case; false for a key
// that names no item.
bool Selection::take_letter(int c) {
  const int highest = item_letter(count_);  // no letter is valid without items
  const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
  const bool letter = (c >= 'A' && c <= highest) || (c >= 'a' && c <= highest + 32);
  if (count_ == 0 || !letter) return false;
  echo(shell_, static_cast<char>(upper));
  draw_item_line(shell_, shell_.selected_index, false);
  shell_.selected_index = item_index(upper);
  draw_item_line(shell_, shell_.selected_index, true);
  idle_ = 0;
  typed_ = true;
  return true;
}

void Selection::refuse() {
  invalid_key(shell_);
  typed_ = false;
}

}  // namespace

Next selection_loop(Shell& shell) {
  if (shell.item_count > 0) shell.selected_index = 1;
  return resume_selection(shell);
}

Next resume_selection(Shell& shell) {
  // A highlight outside the table would name no screen position.
  if (shell.item_count > 0 && (shell.selected_index < 1 || shell.selected_index > 20))
    shell.selected_index = 1;
  return Selection(shell).run();
}

}  // namespace ms
