// The shape of a menu file as the loader reads it: quotes and long fields,
// entries whose fields stand otherwise than their line shows, unquoted
// commas, settings, end marks, entries that replace or are dropped, and the
// end byte 26.
#include <string_view>

#include "dosfs/text_format.hpp"
#include "fkeys/fkey_types.hpp"
#include "menu/menu_layout.hpp"
#include "menu_check.hpp"

namespace ms::check {

// Quotes that do not hold the whole field, and fields cut at 255 characters.
void MenuCheck::field_shape(const LoadedField& f) {
  const std::size_t p = start(f);
  if (quoted(f)) {
    // The search starts after the opening quote, so the first quote found is the closing one.
    const std::size_t close = raw_.find('"', p + 1);
    // Only up to the quote: a search to the end for every quoted field
    // would read a large file once per field.
    if (close == std::string::npos ||
        std::string_view(raw_).substr(p + 1, close - p - 1).find(kEndMark) != std::string::npos) {
      warn(p, "this quote is never closed: the field runs to the end of the file");
      return;
    }
    // When no line end follows, find_first_of gives npos, which is greater than any `close`, so
    // the one comparison covers that case too.
    const std::size_t line_end = raw_.find_first_of("\r\n", p + 1);
    if (line_end < close) {
      warn(p, "the quotes run over a line end (the closing quote is on line " +
                  std::to_string(lines_.line(close)) + "), so the field holds the line end");
    }
    // After the closing quote and any blanks, a comma, a line end, a zero byte, the end byte or
    // the end of the file may follow. In "Backup" now, with the quotes around the first word, `q`
    // stops at the n of "now" and the warning is placed there.
    std::size_t q = close + 1;
    while (q < raw_.size() && raw_[q] == ' ') ++q;
    if (q < raw_.size() && raw_[q] != ',' && raw_[q] != '\r' && raw_[q] != 26 && raw_[q] != '\n' &&
        raw_[q] != '\0') {
      warn(q,
           "text after the closing quote is read as a field of its own; put the whole "
           "field in quotes");
    }
  } else if (f.text.size() == 255 && !comma_after(f)) {
    // A length of 255 alone does not show a cut, since a field may be exactly that long. If the
    // read ended by consuming a comma or a line end, or at the end of the file, the field was
    // whole; otherwise it stopped within the text.
    const std::size_t end = static_cast<std::size_t>(f.end);
    if (end < raw_.size() && raw_[end - 1] != '\r' && raw_[end - 1] != '\n')
      warn(p, "this field is longer than 255 characters: the rest is read as a field of its own");
  }
}

// An entry whose fields stand otherwise than its line shows.
void MenuCheck::entry_shape(const Entry& e, const LoadedField* next) {
  // Looks at the label before the command and returns at the first one that is missing or stands
  // on another line, because the fields after it are then displaced as well and would only repeat
  // the complaint.
  const std::string who = owner(e.first);
  const int line = lines_.line(start(e.first));
  for (const std::optional<LoadedField>* field : {&e.label, &e.command}) {
    if (!*field) continue;
    const LoadedField& f = **field;
    const char* what = f.role == LoadedField::label ? "label" : "command";
    const std::size_t p = start(f);
    // An empty field at the end of the file counts as missing only when nothing but filler follows
    // from where its read began. This is tested before the line comparison, which would call it
    // read from the next line.
    if (f.text.empty() && f.at_end && lines_with_content(static_cast<std::size_t>(f.begin)) == 0) {
      warn(start(e.first),
           "the file ends after this line, which holds no " + std::string(what) + " for " + who);
      return;
    }
    // start() skips line ends, so a short line shows up as a field on a later line. With
    // "A,Backup" followed by "B,Edit,EDIT", the command of A is "B".
    if (lines_.line(p) != line) {
      warn(p, std::string("the ") + what + " of " + who + " is read from the next line (" +
                  quote(f.text) + "): its own line holds fewer fields than an entry takes");
      return;
    }
    if (!quoted(f)) {
      // One blank after a comma is common and passes; from two on, they look like meant
      // indentation. Quoted fields are left out, as are empty ones.
      std::size_t b = static_cast<std::size_t>(f.begin), blanks = 0;
      while (b < p && (raw_[b] == ' ' || raw_[b] == '\t')) ++b, ++blanks;
      if (blanks >= 2 && !f.text.empty())
        warn(static_cast<std::size_t>(f.begin),
             std::string("the blanks before this ") + what +
                 " are dropped; put it in double quotes to keep them");
    }
  }
  // Here no command field was read at all, unlike the case above, where one was read and came out
  // empty.
  if (e.label && !e.command && e.label->at_end && !e.label->text.empty()) {
    warn(start(*e.label),
         "the file ends after this label: " + who + " has no command (an empty job)");
  }
  // In "D,Backup, full,BACKUP C: A:" the label is "Backup", the command "full", and "BACKUP C: A:"
  // starts a new entry. A next field on another line is no surplus, so the lines are compared. The
  // quotes are proposed from the label on, with the last field left as the command.
  if (e.command && comma_after(*e.command) && next) {
    if (lines_.line(start(*next)) == line) {
      comma(start(*next),
            "this line holds more fields than " + who + " takes: its label is " +
                quote(e.label->text) + " and its command " + quote(e.command->text) + ", and " +
                quote(next->text) +
                " starts a new entry; put a label or command that holds a comma in double quotes",
            start(*e.label), true);
    }
  }
}

// Splits the field at its first "=", so "D1=A=B" has the name D1 and the value "A=B". The name
// loses its trailing blanks and is put in capitals before the lookup, so "d1 =" is also D1.
void MenuCheck::setting(const Entry& e, const LoadedField* next) {
  const LoadedField& f = e.first;
  const std::size_t p = start(f);
  const std::size_t eq = f.text.find('=');
  Text key = f.text.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  key = upper_case(key);
  // Trailing blanks are dropped so that they do not count against the room for the value.
  Text value = f.text.substr(eq + 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  // True when the line goes on after this setting. `next` is null for the last entry of the file,
  // so it is tested before it is used.
  const bool more = comma_after(f) && next && lines_.line(start(*next)) == lines_.line(p);
  static const std::map<Text, std::size_t> kRoom = {{"D1", layout::kTitle1Width},
                                                    {"D2", layout::kTitle2Width},
                                                    {"B1", layout::kIdleWidth},
                                                    {"B2", layout::kIdleWidth},
                                                    {"B3", layout::kIdleWidth}};
  auto room = kRoom.find(key);
  if (room == kRoom.end()) {
    // An unknown name with more fields after it may be an ordinary entry that holds an "=" early
    // on, so its warning explains why the line was taken for a setting.
    if (more) {
      warn(p, quote(f.text) +
                  " is read as a settings line, because an \"=\" stands within its "
                  "first four characters; the name " +
                  quote(key) +
                  " is unknown, so it is ignored, and the fields after it start "
                  "new entries");
    } else {
      warn(p, "unknown setting " + quote(key) +
                  ": the line is ignored (the settings are D1, D2, B1, B2 and B3)");
    }
    return;
  }
  if (more) {
    // `p` is the start of the whole field, so the proposed quotes take in the name as well: for
    // "D1=Sales, North" they enclose all of it. A setting has no command after it, hence no last
    // field apart.
    comma(start(*next),
          "the value of " + key + " ends at the comma before " + quote(next->text) +
              ", which is read as a new entry; put a value that holds a comma in double quotes",
          p, false);
  }
  // A value exactly as long as its place fits and gets no warning.
  if (value.size() > room->second) {
    warn(p, "the " + key + " value is " + std::to_string(value.size()) +
                " characters long; its place has room for " + std::to_string(room->second) +
                (key[0] == 'B' ? ", so it is cut" : ", so it is not centred"));
  }
}

// The field the author most likely meant runs from `from` to the end of its
// line, its trailing blanks left out, or with `last_field_apart` to the last
// comma on the line: the label of "D,Backup, full,BACKUP C: A:" holds every
// field but the last, which is the command. A line that holds a quote
// already is not told.
void MenuCheck::comma(std::size_t pos, std::string text, std::size_t from, bool last_field_apart) {
  // The final zero ends the array as a C string for find_first_of; it is not itself a byte
  // searched for.
  const char stops[] = {'\r', '\n', kEndMark, '\0'};
  std::size_t end = std::min(raw_.find_first_of(stops, from), raw_.size());
  const std::string_view line = std::string_view(raw_).substr(from, end - from);
  std::optional<check::QuoteSpan> span;
  const std::size_t last_comma = line.rfind(',');
  if (line.find('"') == std::string_view::npos &&
      (!last_field_apart || last_comma != std::string_view::npos)) {
    // If "D,Backup, full,BACKUP C: A:" starts the file, `from` is 2 and the last comma on the line
    // is at byte 14, so the span is 2 up to but not including 14: "Backup, full".
    if (last_field_apart) end = from + last_comma;
    while (end > from && (raw_[end - 1] == ' ' || raw_[end - 1] == '\t')) --end;
    if (end > from)
      span = check::QuoteSpan{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(end)};
  }
  // The warning is given with or without a span; an empty span means that no place for quotes is
  // proposed.
  c_.comma(shown_, lines_.at(pos), std::move(text), span);
}

// Checks each field's own shape as it comes, and each entry once the field
// after it is read.
void MenuCheck::read(const LoadedField& field) {
  field_shape(field);
  last_ = field;
  // A first field closes the entry before it, so that entry must be finished before pending_ is
  // overwritten. Labels and commands are added to the pending entry; with none pending they get
  // the shape check alone.
  if (field.role == LoadedField::first) {
    entry_done(&field);
    pending_ = Entry{field, std::nullopt, std::nullopt};
  } else if (pending_) {
    (field.role == LoadedField::label ? pending_->label : pending_->command) = field;
  }
}

// The kind of a field is told after the field was read, when copies of it already stand in last_
// and pending_, so both are updated. It has to come before the next first field, since entry_done
// then chooses the checks by it.
void MenuCheck::taken_as(LoadedField::Kind kind, int index) {
  for (LoadedField* f : {last_ ? &*last_ : nullptr, pending_ ? &pending_->first : nullptr}) {
    if (!f) continue;
    f->kind = kind;
    f->index = index;
  }
}

// The checks of the entry being read, now that `next` (or nothing) follows.
void MenuCheck::entry_done(const LoadedField* next) {
  if (!pending_) return;
  // The entry is taken out of pending_ first, so it cannot be checked twice, and a call with
  // nothing pending does nothing.
  const Entry e = std::move(*pending_);
  pending_.reset();
  // This return leaves first_entry_ as it is: an end mark that follows nothing but skipped fields
  // still counts as the first entry, and so as an empty menu.
  if (stopped_ || e.first.kind == LoadedField::skipped) return;
  entry(e, next, first_entry_);
  first_entry_ = false;
  if (e.first.kind == LoadedField::end_mark) stopped_ = true;
}

// An entry is otherwise checked when the next one begins, so without this call the last entry of
// the file would go unchecked.
void MenuCheck::loaded() {
  entry_done(nullptr);
  end_byte();
}

void MenuCheck::entry(const Entry& e, const LoadedField* next, bool first_entry) {
  const LoadedField& f = e.first;
  switch (f.kind) {
    case LoadedField::skipped:
      break;
    case LoadedField::none:
      // Kind none means that the load did not take the field as anything. An empty field of this
      // kind loses nothing and gets no warning.
      if (!f.text.empty()) {
        said_empty_ = true;
        warn(start(f), "the file ends right after " + quote(f.text) +
                           ", so menushell never acts on it: end the line with CR LF, and "
                           "put no end byte 26 right after it");
      }
      break;
    case LoadedField::end_mark:
      end_mark(e, first_entry);
      break;
    case LoadedField::setting:
      setting(e, next);
      break;
    case LoadedField::fkey:
      fkey_entry(e);
      entry_shape(e, next);
      break;
    case LoadedField::item:
      item_entry(e);
      entry_shape(e, next);
      break;
  }
}

// An entry that stops the reading: the menu is empty, or lines are never read.
void MenuCheck::end_mark(const Entry& e, bool first_entry) {
  const LoadedField& f = e.first;
  const std::size_t p = start(f);
  // The mark is recognised only as the first three bytes of the file, and is named before the
  // other cases because its bytes would mean little when quoted.
  const bool bom = p == 0 && raw_.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string what =
      bom                ? "the UTF-8 byte order mark at the start of the file"
      : f.text[0] == ' ' ? "a field that starts with a blank"
                         : quote(f.text, 20) + " (an entry starts with a letter, a digit or NAME=)";
  // As the first entry an end mark is reported whatever follows. Later on it is a normal way to
  // end a menu, so it is reported only if lines with content are lost.
  if (first_entry) {
    said_empty_ = true;
    warn(p, what + " is an end mark, so menushell stops reading at once: the menu is empty" +
                (bom ? "; save the file without it" : ""));
  } else if (int n = lines_with_content(static_cast<std::size_t>(f.end)); n > 0) {
    // The count starts right behind the field, so further fields on the end mark's own line count
    // as one line.
    warn(p, what + " is an end mark, so menushell stops reading here: " + std::to_string(n) +
                (n == 1 ? " line after it is" : " lines after it are") + " never read");
  }
}

// Notes `e` as the entry that fills `who` (item or key `index`) now; an
// earlier one is replaced.
void MenuCheck::fills(std::map<int, Filled>& last, int index, const std::string& who,
                      const Entry& e) {
  if (auto it = last.find(index); it != last.end())
    warn(start(e.first), who + " is given again here: the entry on line " +
                             std::to_string(it->second.line) + " is replaced");
  Filled& f = last[index];
  f.first = start(e.first);
  f.line = lines_.line(f.first);
  // The slot may still hold the replaced entry, so an old command position has to be cleared when
  // the new entry has no command.
  f.command.reset();
  if (e.command) f.command = start(*e.command);
  f.command_quoted = e.command && quoted(*e.command);
}

void MenuCheck::fkey_entry(const Entry& e) {
  const LoadedField& f = e.first;
  const std::size_t p = start(f);
  // Returning here keeps key 0 out of key_entry_, so it is not recorded as a filled key.
  if (f.index == 0) {
    warn(p, "key 0 is never shown or used (the keys are 1 to 9, and 10)");
    return;
  }
  // The type is the last character of the field. A key with an unknown type is still recorded
  // below, because it works as a job.
  const Text type(1, f.text.back());
  if (!find_fkey_type(type)) {
    const std::string types = fkey_type_letters();
    warn(p + f.text.size() - 1,
         "the type letter " + quote(type) + " names no action, so " + key_name(f.index) +
             " hands its command off as a job (the types are " + types + ", in capitals)");
  }
  fills(key_entry_, f.index, key_name(f.index), e);
}

void MenuCheck::item_entry(const Entry& e) {
  const LoadedField& f = e.first;
  const char letter = f.text[0];
  // A to T are 20 letters. An entry beyond them is not recorded, as the load drops it.
  if (f.index <= 20) {
    fills(item_entry_, f.index, item_name(f.index), e);
    return;
  }
  warn(start(f), letter >= 'a' && letter <= 'z'
                     ? quote(Text(1, letter)) +
                           " is a small letter: item letters are the capitals A to T, so this "
                           "entry is read and dropped"
                     : quote(Text(1, letter)) +
                           " lies beyond T: the menu has items A to T only, so this entry is "
                           "read and dropped");
}

// The end byte 26 ends the file where the loader met it.
void MenuCheck::end_byte() {
  // The first byte 26 matters only if the last read reached the end of the file and finished no
  // later than that byte. After an end mark, it was the mark that stopped the reading, and
  // end_mark has dealt with that.
  const std::size_t stop = raw_.find(kEndMark);
  if (stop != std::string::npos && last_ && last_->at_end && last_->kind != LoadedField::end_mark &&
      last_->end <= stop) {
    bool content = false;
    // Filler after the end byte is harmless padding; the loop stops at the first byte that is
    // something else.
    for (std::size_t q = stop + 1; q < raw_.size() && !content; ++q) content = !filler(raw_[q]);
    if (content) warn(stop, "the end byte 26 here ends the file: what follows it is never read");
  }
}

}  // namespace ms::check
