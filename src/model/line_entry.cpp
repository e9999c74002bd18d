#include "model/line_entry.hpp"

#include <algorithm>

namespace ms {

namespace {
constexpr std::size_t kMaxEntry = 255;
}  // namespace

LineEntry::LineEntry(Screen& screen)
    : screen_(screen), start_col_(screen.cursor_col()), rows_{screen.cursor_row()} {}

// Characters in the entry's first row segment.
std::size_t LineEntry::first_length() const {
  return static_cast<std::size_t>(Screen::kCols + 1 - start_col_);
}

std::size_t LineEntry::segment_of(std::size_t i) const {
  return i < first_length() ? 0 : 1 + (i - first_length()) / Screen::kCols;
}

// Where the entry's character i stands on the screen (i may be the place
// just behind the last character).
LineEntry::Place LineEntry::place(std::size_t i) const {
  if (i < first_length()) return {rows_[0], start_col_ + static_cast<int>(i)};
  std::size_t rest = i - first_length();
  return {rows_[1 + rest / Screen::kCols], 1 + static_cast<int>(rest % Screen::kCols)};
}

// Shows byte c as the entry's character i. Reaching column 80 for the first
// time wraps as text output does (scrolling on rows 24 and 25); a redraw of
// a character already shown never scrolls again.
void LineEntry::draw(std::size_t i, std::uint8_t c) {
  Place p = place(i);
  screen_.put_cell(p.row, p.col, c);
  if (p.col < Screen::kCols || segment_of(i + 1) < rows_.size()) return;
  screen_.move_cursor(p.row, p.col);
  if (p.row >= Screen::kRows - 1) {
    // Rows 1 to 24 move up, row 25 stays. An entry of at most 255
    // characters scrolls at most four times, so no segment leaves the top.
    for (int& r : rows_)
      if (r < Screen::kRows) --r;
  }
  screen_.line_break();
  rows_.push_back(screen_.cursor_row());
}

// Redraws the characters from `from` on and blanks what the entry held
// beyond its end before the change.
void LineEntry::redraw(std::size_t from, std::size_t old_size) {
  for (std::size_t i = from; i < text_.size(); ++i) draw(i, static_cast<std::uint8_t>(text_[i]));
  for (std::size_t i = std::max(from, text_.size()); i < old_size; ++i) draw(i, ' ');
}

void LineEntry::type(std::uint8_t c) {
  if (!insert_ && pos_ < text_.size()) {
    text_[pos_] = static_cast<char>(c);
    draw(pos_, c);
  } else if (text_.size() >= kMaxEntry) {
    ++refused_;
    return;
  } else {
    std::size_t old = text_.size();
    text_.insert(pos_, 1, static_cast<char>(c));
    redraw(pos_, old);
  }
  ++pos_;
}

// Blanks up to the next screen column that is a multiple of 8.
void LineEntry::tab() {
  int col = place(pos_).col;
  std::size_t n = static_cast<std::size_t>(8 - col % 8);
  std::size_t after = insert_ ? text_.size() + n : std::max(text_.size(), pos_ + n);
  if (after >= kMaxEntry) {
    ++refused_;
    return;
  }
  for (std::size_t k = 0; k < n; ++k) type(' ');
}

void LineEntry::erase_at(std::size_t i) {
  if (i >= text_.size()) return;
  std::size_t old = text_.size();
  text_.erase(i, 1);
  redraw(i, old);
}

void LineEntry::erase_to_end() {
  std::size_t old = text_.size();
  text_.resize(pos_);
  redraw(pos_, old);
}

LineEntry::Status LineEntry::feed(KeyEvent key) {
  if (key.extended) {
    extended_key(key.code);
  } else if (std::optional<Status> end = ordinary_key(key.code)) {
    return *end;
  }
  Place p = place(pos_);
  screen_.move_cursor(p.row, p.col);
  return Status::more;
}

void LineEntry::extended_key(std::uint8_t code) {
  switch (code) {
    case scan::kLeft:
      insert_ = false;
      if (pos_ > 0) --pos_;
      break;
    case scan::kRight:
      insert_ = false;
      if (pos_ < text_.size()) ++pos_;
      break;
    case scan::kEnd:
      insert_ = false;
      pos_ = text_.size();
      break;
    case scan::kCtrlEnd:
      insert_ = false;
      erase_to_end();
      break;
    case scan::kDel:
      erase_at(pos_);
      break;
    case scan::kIns:
      insert_ = !insert_;
      break;
    case scan::kCtrlPgDn:
      type(1);  // enters the character of code 1 (a smiling face)
      break;
    default:
      ++refused_;
  }
}

std::optional<LineEntry::Status> LineEntry::ordinary_key(std::uint8_t c) {
  switch (c) {
    case key::kCtrlC:
      return Status::break_;
    case key::kEnter: {
      Place end = place(text_.size());
      screen_.move_cursor(end.row, end.col);
      screen_.line_break();
      return Status::done;
    }
    case key::kEsc: {
      insert_ = false;
      std::size_t old = text_.size();
      text_.clear();
      pos_ = 0;
      redraw(0, old);
      break;
    }
    case key::kBackspace:
      if (pos_ > 0) erase_at(--pos_);
      break;
    case key::kCtrlN:
      pos_ = text_.size();
      break;
    case key::kCtrlE:
      erase_to_end();
      break;
    case key::kCtrlR:
      insert_ = !insert_;
      break;
    case key::kTab:
      tab();
      break;
    case key::kCtrlB:
    case key::kCtrlF:
    case key::kCtrlJ:
    case key::kCtrlK:
    case key::kCtrlL:
      ++refused_;
      break;
    default:
      type(c);
  }
  return std::nullopt;
}

int LineEntry::take_refused() {
  int n = refused_;
  refused_ = 0;
  return n;
}

std::optional<Text> parse_entry_field(const Text& entry) {
  auto blank_or_tab = [](char c) { return c == ' ' || c == '\t'; };
  auto only_blanks_from = [&](std::size_t i) {
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(i), entry.end(), blank_or_tab);
  };
  std::size_t i = 0;
  while (i < entry.size() && blank_or_tab(entry[i])) ++i;
  if (i == entry.size()) return Text();
  if (entry[i] == '"') {
    std::size_t close = entry.find('"', i + 1);
    if (close == Text::npos) return entry.substr(i + 1);
    if (!only_blanks_from(close + 1)) return std::nullopt;
    return entry.substr(i + 1, close - i - 1);
  }
  // An unquoted field ends at the first comma, and nothing may follow it.
  if (entry.find(',', i) != Text::npos) return std::nullopt;
  std::size_t end = entry.find_last_not_of(' ');
  return entry.substr(i, end + 1 - i);
}

}  // namespace ms
