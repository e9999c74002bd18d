// The menu definition file: a stream of comma- and line-separated fields
// read entry by entry into the item table, the function-key table and the
// screen texts.

#include "menu/menu_file.hpp"

#include <cstdint>

#include "menu/menu_layout.hpp"

namespace ms {

namespace {

Text trim_trailing_blanks(Text text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The value preceded by the blanks that centre it over `width` columns, an
// odd spare blank going to the left. A value too long to centre is kept
// whole without leading blanks.
Text centred(const Text& value, std::size_t width) {
  const std::size_t n = value.size() >= width ? 0 : (width - value.size() + 1) / 2;
  return Text(n, ' ') + value;
}

// An idle-box line: the value centred in exactly the box's width, an odd
// spare blank going to the right; a longer value is cut to the width.
Text idle_line(const Text& value) {
  constexpr std::size_t kWidth = layout::kIdleWidth;
  const std::size_t n = value.size() >= kWidth ? 0 : (kWidth - value.size()) / 2;
  Text line = Text(n, ' ') + value;
  line.resize(kWidth, ' ');
  return line;
}

// A settings line KEY=value, with the "=" at index `eq` (0 to 3).
void apply_setting(Shell& shell, const Text& field, std::size_t eq) {
  const Text key = upper_case(trim_trailing_blanks(field.substr(0, eq)));
  const Text value = trim_trailing_blanks(field.substr(eq + 1));
  if (key == "D1") {
    shell.title_line_1 = centred(value, layout::kTitle1Width);
  } else if (key == "D2") {
    shell.title_line_2 = centred(value, layout::kTitle2Width);
  } else if (key == "B1") {
    shell.idle_line_1 = idle_line(value);
  } else if (key == "B2") {
    shell.idle_line_2 = idle_line(value);
  } else if (key == "B3") {
    shell.idle_line_3 = idle_line(value);
  }
}

}  // namespace

Text upper_case(const Text& text) {
  Text out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

bool is_present(const Text& label) {
  // Greater than a single blank, comparing bytes as unsigned numbers.
  if (label.empty()) return false;
  const auto first = static_cast<std::uint8_t>(label[0]);
  if (first != ' ') return first > ' ';
  return label.size() > 1;
}

namespace {

void clear_tables(Shell& shell) {
  for (int k = 1; k <= 10; ++k) {
    shell.fkeys[k].label.clear();
    shell.fkeys[k].command.clear();
  }
  for (int i = 1; i <= 20; ++i) shell.items[i] = Item{};
  for (int t = 1; t <= 30; ++t) shell.type_letters[t].clear();
}

// The screen texts a menu file that sets none of them leaves.
void default_texts(Shell& shell) {
  shell.title_line_1.clear();
  shell.title_line_2 = Text(24, ' ') + "Quennrivald Menu - Version 3.0";
  shell.idle_line_1 = Text(layout::kIdleWidth, ' ');
  shell.idle_line_2 = "Press any Key!";
  shell.idle_line_3 = Text(layout::kIdleWidth, ' ');
}

// Reads the entries of the menu file open in the menu slot, recording every
// field in the load trace when there is one.
class EntryReader {
 public:
  explicit EntryReader(Shell& shell) : shell_(shell), con_(shell.con), trace_(shell.load_trace) {}

  // Up to the end mark or the end of the file.
  void read_all() {
    for (;;) {
      Text first;
      // A first field after which the file ends is never acted upon.
      if (!read(LoadedField::first, first)) return;
      if (!entry(first)) return;
    }
  }

 private:
  // Reads one field; false when the file is at its end after it.
  bool read(LoadedField::Role role, Text& out) {
    out = con_.read_field(kMenuSlot);
    const bool ended = con_.at_end(kMenuSlot);
    if (trace_) {
      const auto [begin, end] = con_.files().last_field_span(kMenuSlot);
      trace_->read(LoadedField{role, LoadedField::none, 0, out, begin, end, ended});
    }
    return !ended;
  }

  void taken_as(LoadedField::Kind kind, int index = 0) {
    if (trace_) trace_->taken_as(kind, index);
  }

  // Reads the label and command that follow a first field into `label` and
  // `command`; false when the file ended after either of them.
  bool read_pair(Text& label, Text& command) {
    return read(LoadedField::label, label) && read(LoadedField::command, command);
  }

  // Acts on the entry that `first` begins; false when the reading ends.
  bool entry(const Text& first);

  Shell& shell_;
  Console& con_;
  LoadTrace* trace_;
};

bool EntryReader::entry(const Text& first) {
  // An empty line, a line of blanks or a leading comma holds no entry.
  if (first.empty()) {
    taken_as(LoadedField::skipped);
    return true;
  }

  const auto c = static_cast<std::uint8_t>(first[0]);
  if (c == ' ') {  // a quoted field beginning with a blank: end mark
    taken_as(LoadedField::end_mark);
    return false;
  }

  const std::size_t eq = first.find('=');
  if (eq != Text::npos && eq < 4) {
    taken_as(LoadedField::setting);
    apply_setting(shell_, first, eq);
    return true;
  }

  int key = -1;
  if (first.size() >= 2 && first[0] == '1' && first[1] == '0') {
    key = 10;
  } else if (c >= '0' && c <= '9') {
    key = c - '0';
  }
  if (key >= 0) {
    taken_as(LoadedField::fkey, key);
    FKey& entry = shell_.fkeys[key];
    shell_.type_letters[key] = Text(1, first.back());
    return read_pair(entry.label, entry.command);
  }

  if (c >= 'A' && c <= 'z') {
    const int index = item_index(c);
    taken_as(LoadedField::item, index);
    // Letters past T have no entry: their label and command are read and
    // dropped.
    Item dropped;
    Item& entry = index <= 20 ? shell_.items[index] : dropped;
    return read_pair(entry.label, entry.command);
  }

  taken_as(LoadedField::end_mark);
  return false;  // fits no line kind: end mark
}

}  // namespace

void load_menu(Shell& shell) {
  Console& con = shell.con;
  // The whole load is one step: a function key pressed meanwhile acts after
  // the file has been read and closed.
  Console::Step step(con);

  clear_tables(shell);
  con.open_input(kMenuSlot, shell.menu_name + ".MNU");
  default_texts(shell);
  EntryReader(shell).read_all();
  con.close_file(kMenuSlot);
}

std::optional<Failure> load_menu_outcome(Shell& shell) {
  try {
    load_menu(shell);
  } catch (const Failure& f) {
    return f;
  } catch (const FkeyPress&) {
  } catch (const ScriptEnd&) {
  }
  return std::nullopt;
}

}  // namespace ms
