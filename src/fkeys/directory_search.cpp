// The directory search: lists every record (model/directory_record.hpp) of
// a directory file that holds a typed text, a screenful at a time, up to the
// first empty record.

#include <string.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "fkeys/fkeys.hpp"
#include "menu/menu_file.hpp"
#include "model/directory_record.hpp"

namespace ms {

namespace {

constexpr std::size_t kRecordLength = directory_record::kLength;

// The search's own lines are cyan, what is typed and the wait after an
// answer red, both on black.
constexpr int kTextFg = colour::kCyan;
constexpr int kEntryFg = colour::kRed;

// The views laid over the record buffer of the action slot.
struct DirectoryFile {
  int field1;  // index of the first of the nine fields
  int whole;   // the whole record
  // Field n (1..9) as bytes.
  Text field(const Console& con, int n) const { return con.field(kActionSlot, field1 + n - 1); }
};

DirectoryFile open_directory_file(Console& con, const Text& command) {
  con.close_file(kActionSlot);
  con.open_random(kActionSlot, command, static_cast<int>(kRecordLength));
  constexpr auto kWidths = directory_record::widths();
  DirectoryFile file{};
  file.field1 = con.define_fields(kActionSlot, std::vector<int>(kWidths.begin(), kWidths.end()));
  file.whole = con.define_fields(kActionSlot, {static_cast<int>(kRecordLength)});
  return file;
}

bool is_empty_record(std::string_view record) {
  static const char kNul[kRecordLength] = {};
  return record.size() == kRecordLength && std::memcmp(record.data(), kNul, kRecordLength) == 0;
}

// A plain byte-for-byte substring test; `text` is not empty. Most records
// of a search hold no byte of the text's first character at all, or only a
// few, and memchr skips those bytes many at a time; a general substring
// search costs far more for each short record. Where the first character
// comes often (a text that begins with blanks), the general search takes
// over, so no record costs much more than it would.
bool holds(std::string_view record, const Text& text) {
  if (record.size() < text.size()) return false;
  const char* p = record.data();
  const char* const last_start = record.data() + (record.size() - text.size());
  for (int tries = 0; p <= last_start; ++tries) {
    if (tries == 4) {
      const std::size_t rest = static_cast<std::size_t>(record.data() + record.size() - p);
      return memmem(p, rest, text.data(), text.size()) != nullptr;
    }
    const auto* at = static_cast<const char*>(
        std::memchr(p, text[0], static_cast<std::size_t>(last_start - p) + 1));
    if (at == nullptr) return false;
    if (std::memcmp(at + 1, text.data() + 1, text.size() - 1) == 0) return true;
    p = at + 1;
  }
  return false;
}

// One match: a blank row, then two lines that show eight of the nine fields
// (field 4 is searched but never shown).
void show_record(Console& con, const DirectoryFile& file) {
  con.put_line("");
  con.set_colour(colour::kLightRed, colour::kBlack);
  con.put_text(file.field(con, 1));
  con.put_text("  ");
  con.set_colour(colour::kWhite, colour::kBlack);
  con.put_text(file.field(con, 2));
  con.put_text("  ");
  con.set_colour(colour::kBrown, colour::kBlack);
  con.put_text(file.field(con, 6));
  con.put_text(" ");
  con.set_colour(colour::kLightGrey, colour::kBlack);
  con.put_line(file.field(con, 3));
  con.put_text(file.field(con, 5));
  con.put_text(" ");
  con.put_text(file.field(con, 7));
  con.put_text(" ");
  con.set_colour(colour::kLightCyan, colour::kBlack);
  con.put_text(file.field(con, 8));
  con.set_colour(colour::kLightBlue, colour::kBlack);
  con.put_text(file.field(con, 9));
  con.set_colour(kTextFg, colour::kBlack);
}

// Shows every record that holds `search_text`, with a pause each time the
// screen is full. The lines shown since the last pause (0 when nothing
// matched), or nullopt when Esc at a pause ends the search.
std::optional<int> show_matches(Console& con, const DirectoryFile& file, const Text& search_text) {
  int shown_lines = 0;
  // Records are read up to the first empty one; past the end of the file
  // every record reads as empty, so the search always ends there.
  for (long record = 1;; ++record) {
    con.get_record(kActionSlot, record);
    const std::string_view whole = con.field_view(kActionSlot, file.whole);
    if (is_empty_record(whole)) return shown_lines;
    if (!holds(whole, search_text)) continue;
    shown_lines += 3;
    show_record(con, file);
    if (shown_lines > 18) {
      con.put_line("");
      con.put_line("*** Press RETURN to Continue or ESC to end");
      shown_lines = 1;
      if (con.wait_key().char_code() == key::kEsc) return std::nullopt;
    }
  }
}

}  // namespace

Next search_directory(Shell& shell, const Text& label, const Text& command) {
  Console& con = shell.con;
  for (;;) {
    const DirectoryFile file = open_directory_file(con, command);
    con.set_colour(colour::kLightGrey, colour::kBlack);
    con.clear_screen();

    con.set_colour(kTextFg, colour::kBlack);
    con.put_line("");
    con.put_line("");
    con.put_text(label + " --- ENTER SEARCH STRING ? ");
    con.set_colour(kEntryFg, colour::kBlack);
    const Text search_text = upper_case(con.read_keyboard_line("", LineForm::whole_line));
    // Enter alone ends the search; the file stays open until the action
    // slot is next closed.
    if (search_text.empty()) return Next{Next::show_idle_then_menu};

    con.set_colour(kTextFg, colour::kBlack);
    con.put_line("");
    con.put_line("");
    con.put_line("*** SEARCHING ***");
    con.put_line("");
    con.set_colour(kEntryFg, colour::kBlack);

    const std::optional<int> shown_lines = show_matches(con, file, search_text);
    if (!shown_lines) return Next{Next::show_idle_then_menu};

    if (*shown_lines == 0) {
      con.set_colour(kTextFg, colour::kBlack);
      con.put_line("");
      con.put_line("");
      con.put_line("Search string not found - Press RETURN to end");
      con.put_line("       or any other key to search again ...");
    } else {
      con.put_line("");
      con.put_text("All occurences found -- Press RETURN to end ");
      con.put_line("-- or any other key to search again");
    }
    const std::uint8_t answer = con.wait_key().char_code();
    con.put_line("");
    con.put_line("*** PLEASE WAIT ***");
    con.set_colour(kEntryFg, colour::kBlack);
    if (answer == key::kEnter) {
      con.close_file(kActionSlot);
      return Next{Next::show_idle_then_menu};
    }
  }
}

}  // namespace ms
