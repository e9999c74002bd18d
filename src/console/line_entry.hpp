// The line editor of typed entries: echo on the screen model, overwrite and
// insert mode, the editing keys, the 255-character limit. It is fed one key
// at a time so it can be tested without a keyboard; the console waits for
// the keys and serves function-key presses around it.
#pragma once

#include <optional>
#include <string>

#include "error.hpp"
#include "keys.hpp"
#include "screen.hpp"

namespace ms {

class LineEntry {
 public:
  enum class Status { more, done, break_ };

  // Starts an entry at the screen's cursor (the prompt is already written).
  explicit LineEntry(Screen& screen);

  // Handles one key. `done`: Enter was typed, the line break is made and
  // text() is the entry. `break_`: Ctrl-C; the caller writes "*Break*".
  // Refused keys ask for the two-tone signal through refused_tones().
  Status feed(KeyEvent key);

  const Text& text() const { return text_; }
  // Number of refused keys since the last call (each one sounds two tones).
  int take_refused();

 private:
  Screen& screen_;
  int start_row_;
  int start_col_;
  Text text_;
  std::size_t pos_ = 0;
  bool insert_ = false;
  int refused_ = 0;
};

// The field form's parse of a finished entry: the single field, or nullopt
// when more than blanks and tabs follow it ("?Redo from start").
std::optional<Text> parse_entry_field(const Text& entry);

}  // namespace ms
