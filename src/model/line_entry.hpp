// The line editor of typed entries: echo on the screen model, overwrite and
// insert mode, the editing keys, the 255-character limit. It is fed one key
// at a time so it can be tested without a keyboard; the console waits for
// the keys and serves function-key presses around it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/keys.hpp"
#include "model/screen.hpp"
#include "model/text.hpp"

namespace ms {

class LineEntry {
 public:
  enum class Status { more, done, break_ };

  // Starts an entry at the screen's cursor (the prompt is already written).
  explicit LineEntry(Screen& screen);

  // Handles one key. `done`: Enter was typed, the line break is made and
  // text() is the entry. `break_`: Ctrl-C; the caller writes "*Break*".
  // Refused keys ask for the two-tone signal through take_refused().
  Status feed(KeyEvent key);

  const Text& text() const { return text_; }
  // True in insert mode, false in overwrite mode.
  bool inserting() const { return insert_; }
  // Number of refused keys since the last call (each one sounds two tones).
  int take_refused();

 private:
  struct Place {
    int row;
    int col;
  };
  std::size_t first_length() const;
  std::size_t segment_of(std::size_t i) const;
  Place place(std::size_t i) const;
  void draw(std::size_t i, std::uint8_t c);
  void redraw(std::size_t from, std::size_t old_size);
  void type(std::uint8_t c);
  void tab();
  void erase_at(std::size_t i);
  void erase_to_end();
  void extended_key(std::uint8_t code);
  // Ends the entry for Enter and Ctrl-C; nullopt for every other key.
  std::optional<Status> ordinary_key(std::uint8_t c);

  Screen& screen_;
  int start_col_;
  // The screen row of each row-long segment the entry has reached: the first
  // starts at start_col_, the others at column 1. Rows move up as the screen
  // scrolls under the entry.
  std::vector<int> rows_;
  Text text_;
  std::size_t pos_ = 0;
  bool insert_ = false;
  int refused_ = 0;
};

// The field form's parse of a finished entry: the single field, or nullopt
// when more than blanks and tabs follow it ("?Redo from start").
std::optional<Text> parse_entry_field(const Text& entry);

}  // namespace ms
