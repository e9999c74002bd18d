// The checks of one menu file, as the loader reads it: the shape of its
// fields and entries, its settings and end marks (menu_shape.cpp), the
// items and function keys the load left (menu_tables.cpp), and the jobs
// they hand off (menu_jobs.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "checker.hpp"
#include "menu/menu_file.hpp"

namespace ms::check {

// The checks of one menu file: its bytes, the fields the loader read from
// it, and the tables the load left. The fields are checked as the loader
// reads them, each entry once the field after it is read, so that a menu of
// any length takes the memory of one entry (and of the last entry of each
// item and key).
class MenuCheck : public LoadTrace {
 public:
  MenuCheck(Checker& checker, const Menu& menu, std::string raw, const Shell& shell)
      : c_(checker),
        f_(*menu.folder),
        shown_(menu.folder->prefix + leaf(menu.path)),
        raw_(std::move(raw)),
        lines_(raw_),
        shell_(shell) {}

  void read(const LoadedField& field) override;
  void taken_as(LoadedField::Kind kind, int index) override;

  void failed(Error e) {
    if (!last_) {
      if (e == Error::input_past_end) {
        warn_at(0, Severity::error,
                "the file holds no entry: menushell ends with \"Input past end\" when it loads "
                "this menu");
      } else {
        warn_at(0, Severity::error,
                "menushell ends with " + quote_error(e) + " when it loads this menu");
      }
      return;
    }
    const std::size_t pos = static_cast<std::size_t>(last_->end);
    std::string why = e == Error::input_past_end ? "nothing but blanks follows here, and " : "";
    warn_at(pos, Severity::error,
            why + "menushell ends with " + quote_error(e) + " when it loads this menu");
  }

  // The load has read its last field.
  void loaded();
  void tables();
  // The bytes checked, given back once the check is done.
  std::string take_raw() { return std::move(raw_); }

 private:
  // A first field and the label and command read after it.
  struct Entry {
    LoadedField first;
    std::optional<LoadedField> label, command;
  };
  // Where the entry that filled an item or key last stands.
  struct Filled {
    std::size_t first;                   // where its first field starts
    int line = 0;                        // the line of that place
    std::optional<std::size_t> command;  // where its command starts
    bool command_quoted = false;
  };

  void warn_at(std::size_t pos, Severity s, std::string text) {
    c_.add(shown_, lines_.at(pos), s, std::move(text));
  }
  void warn(std::size_t pos, std::string text) { warn_at(pos, Severity::warning, std::move(text)); }
  // A warning of an unquoted comma in the field from `from` to the end of
  // its line.
  void comma(std::size_t pos, std::string text, std::size_t from, bool last_field_apart);

  // Where the field's first character stands: after the blanks, tabs and
  // line ends the read skipped.
  std::size_t start(const LoadedField& f) const {
    std::size_t p = static_cast<std::size_t>(f.begin);
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(f.end), raw_.size());
    while (p < end && (raw_[p] == ' ' || raw_[p] == '\t' || raw_[p] == '\n' || raw_[p] == '\r' ||
                       raw_[p] == '\0'))
      ++p;
    return p < end ? p : std::min<std::size_t>(static_cast<std::size_t>(f.begin), raw_.size());
  }
  bool quoted(const LoadedField& f) const {
    const std::size_t p = start(f);
    return p < raw_.size() && raw_[p] == '"';
  }
  // The read ended by consuming a comma: more fields follow on the line.
  bool comma_after(const LoadedField& f) const {
    const std::size_t end = static_cast<std::size_t>(f.end);
    return end > 0 && end <= raw_.size() && raw_[end - 1] == ',';
  }
  // Lines with non-filler bytes between `from` and the end byte 26 (or the
  // end).
  int lines_with_content(std::size_t from) const {
    int lines = 0, line = lines_.line(from), counted = 0;
    for (std::size_t p = from; p < raw_.size() && raw_[p] != 26; ++p) {
      if (raw_[p] == '\n') ++line;
      if (!filler(raw_[p]) && line != counted) {
        counted = line;
        ++lines;
      }
    }
    return lines;
  }
  std::string owner(const LoadedField& f) const {
    return f.kind == LoadedField::item ? item_name(f.index) : key_name(f.index);
  }

  // How many of slots 1..n the menu shows (from the first, up to the count
  // that has a label), and the first among those without a label.
  struct Shown {
    int count = 0;
    int first_hole = 0;
  };
  template <class Slots>
  static Shown shown_slots(const Slots& slots, int n) {
    Shown s;
    for (int i = 1; i <= n; ++i) s.count += is_present(slots[i].label);
    for (int i = 1; i <= s.count && !s.first_hole; ++i)
      if (!is_present(slots[i].label)) s.first_hole = i;
    return s;
  }

  void entry_done(const LoadedField* next);
  void entry(const Entry& e, const LoadedField* next, bool first_entry);
  void end_mark(const Entry& e, bool first_entry);
  void fills(std::map<int, Filled>& last, int index, const std::string& who, const Entry& e);
  void fkey_entry(const Entry& e);
  void item_entry(const Entry& e);
  void end_byte();
  static std::size_t field_pos(const std::map<int, Filled>& defs, int i, bool command);
  void item(int i, const Filled& entry, const Shown& items);
  void item_command(int i, const Filled& entry, bool shown);
  void fkey(int k, const Filled& entry, const Shown& keys);
  void fkey_action_checks(int k, const Filled& entry);
  void fkey_program(int k, bool rolvek);
  void fkey_search(int k, std::size_t cp);
  void field_shape(const LoadedField& f);
  void entry_shape(const Entry& e, const LoadedField* next);
  void setting(const Entry& e, const LoadedField* next);
  void plus_split(const Text& command, const Filled& entry, const std::string& who);
  void job_programs(const Text& command, const Filled& entry, const std::string& who);
  void submenu(Found found, const std::string& path, const Text& name, const std::string& who,
               const std::string& how, std::size_t pos);

  Checker& c_;
  CheckedFolder& f_;
  std::string shown_;
  std::string raw_;
  LineMap lines_;
  const Shell& shell_;
  std::optional<Entry> pending_;     // the entry whose fields are being read
  std::optional<LoadedField> last_;  // the field read last
  bool first_entry_ = true;          // no entry acted upon yet
  bool stopped_ = false;             // an end mark ended the entries
  // The entry that filled each item and key last.
  std::map<int, Filled> item_entry_, key_entry_;
  bool said_empty_ = false;  // a warning has told why the menu is empty
};

}  // namespace ms::check
