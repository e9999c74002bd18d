// The items and function keys a menu file's load left: which are shown,
// whether their labels fit, and what choosing an item or pressing a key
// needs (a submenu, a program, a directory file).
#include "fkeys/fkey_types.hpp"
#include "menu/menu_layout.hpp"
#include "menu/path_command.hpp"
#include "menu_check.hpp"
#include "model/directory_record.hpp"

namespace ms::check {

// The lookup is already done: `found` and `path` are its result, and `path` counts only when the
// file exists. `who` and `how` are pieces of the message, such as a key's name and "pressing" with
// that name, and `pos` is where the error points.
void MenuCheck::submenu(Found found, const std::string& path, const Text& name,
                        const std::string& who, const std::string& how, std::size_t pos) {
  const std::string file = Checker::short_form(name + ".MNU");
  if (found == Found::invalid) {
    warn_at(pos, Severity::error,
            who + " names the submenu " + quote(name) + ", which is not a valid file name: " + how +
                " ends menushell with \"Bad file number\"");
  } else if (found == Found::missing) {
    warn_at(pos, Severity::error,
            who + " opens the submenu " + file + ", which does not exist: " + how +
                " ends menushell with \"File not found\"");
  } else {
    c_.enqueue(f_, name, path);
  }
}

// Where the entry that filled slot `i` last stands: its first field, or
// with `command` its command where it has one.
std::size_t MenuCheck::field_pos(const std::map<int, Filled>& defs, int i, bool command) {
  // at() throws for a slot without an entry, so `i` must be a key of `defs`; the callers take it
  // from a walk over the same map.
  const Filled& e = defs.at(i);
  return command && e.command ? *e.command : e.first;
}

// Works out first how many slots are shown, since the checks of each slot compare its number with
// that count. Then it visits only the slots in the entry maps, which is also what lets field_pos
// find an entry for each of them.
void MenuCheck::tables() {
  const Shown items = shown_slots(shell_.items, 20);
  for (const auto& [i, entry] : item_entry_) item(i, entry, items);
  const Shown keys = shown_slots(shell_.fkeys, 10);
  if (items.count == 0 && keys.count == 0 && !said_empty_)
    warn(0, "the menu is empty: no item and no function key has a label");
  for (const auto& [k, entry] : key_entry_) fkey(k, entry, keys);
}

// Items: the screen shows the first items.count of them.
void MenuCheck::item(int i, const Filled& entry, const Shown& items) {
  const Item& item = shell_.items[i];
  const std::size_t p = field_pos(item_entry_, i, false);
  const bool present = is_present(item.label);
  if (!present && !item.command.empty())
    warn(p, item_name(i) + " has a command but no label, so it is not shown");
  // Slots count from 1, and showing stops at the first gap. With labels on A, B and D, items.count
  // is 2, so D (slot 4) is reported and C is named as the gap.
  if (present && i > items.count)
    warn(p, item_name(i) + " is not shown: the menu shows the first " +
                std::to_string(items.count) + " items from A, and " + item_name(items.first_hole) +
                " has no label");
  // The room depends on the slot. A label exactly as wide as its room passes, and a hidden one is
  // not measured.
  const std::size_t room = layout::item_label_width(i);
  if (present && i <= items.count && item.label.size() > room)
    warn(p, "the label of " + item_name(i) + " is " + std::to_string(item.label.size()) +
                " characters wide; its column has room for " + std::to_string(room));
  // Hidden items are passed on too, because a typed path through them is still examined.
  item_command(i, entry, i <= items.count);
}

// Where an item's command leads, by Enter and by a typed path through it.
void MenuCheck::item_command(int i, const Filled& entry, bool shown) {
  const Item& item = shell_.items[i];
  const std::size_t cp = field_pos(item_entry_, i, true);
  // The two readings of one command are worked out apart so that they can be compared below; an
  // empty result means that this way opens no submenu.
  const std::optional<Text> by_enter = enter_submenu(item.command);
  const std::optional<Text> by_path = path_submenu(item.command);
  if (by_enter) {
    std::string path;
    const Found found = Checker::find(f_, *by_enter + ".MNU", path);
    // A hidden item gets no error for an invalid or missing submenu, since it is not on the screen
    // to be chosen, but a submenu that exists is still queued.
    if (shown || found == Found::ok)
      submenu(found, path, *by_enter, item_name(i), "choosing it", cp);
  } else if (shown && entry.command) {
    plus_split(item.command, entry, item_name(i));
    job_programs(item.command, entry, item_name(i));
  }
  // Two empty results compare equal, as do two equal names. What goes on from here has a submenu
  // on one side only, or two different ones.
  if (by_enter == by_path) return;
  std::string text = "Enter and a typed path take " + item_name(i) + " differently: ";
  text += by_enter ? "Enter opens the submenu " + quote(*by_enter) : "Enter hands it off as a job";
  if (by_path) {
    std::string path;
    const Found found = Checker::find(f_, *by_path + ".MNU", path);
    text += ", but a typed path through it opens the menu " + quote(*by_path);
    if (found == Found::invalid) text += ", and ends menushell with \"Bad file number\"";
    if (found == Found::missing) text += ", and ends menushell with \"File not found\"";
    // This menu is not the one Enter opens, so the call above has not queued it.
    if (found == Found::ok) c_.enqueue(f_, *by_path, path);
  } else {
    text += ", but a typed path through it fails";
  }
  warn(cp, text);
}

// Function keys: keys 1 to keys.count are shown and act.
void MenuCheck::fkey(int k, const Filled& entry, const Shown& keys) {
  const FKey& key = shell_.fkeys[k];
  const std::size_t p = field_pos(key_entry_, k, false);
  const bool present = is_present(key.label);
  if (!present && !key.command.empty())
    warn(p, key_name(k) + " has a command but no label, so it is not shown");
  if (present && k > keys.count)
    warn(p, key_name(k) + " is not shown and does not act: the menu shows the first " +
                std::to_string(keys.count) + " keys from F1, and " + key_name(keys.first_hole) +
                " has no label");
  const std::size_t room = layout::fkey_label_width(k);
  if (present && k <= keys.count && key.label.size() > room)
    warn(p, "the label of " + key_name(k) + " is " + std::to_string(key.label.size()) +
                " characters wide; its place has room for " + std::to_string(room));
  // A key past the gap does not act, so its action is not checked, unlike the command of a hidden
  // item.
  if (k <= keys.count) fkey_action_checks(k, entry);
}

// What pressing a shown key does: the program, file or menu it needs.
void MenuCheck::fkey_action_checks(int k, const Filled& entry) {
  const FKey& key = shell_.fkeys[k];
  const std::size_t cp = field_pos(key_entry_, k, true);
  std::string path;
  // The type letter alone picks the action; the same command text then serves as a program, a
  // file, a menu or a job.
  const FkeyAction action = fkey_action(shell_.type_letters[k]);
  switch (action) {
    case FkeyAction::rolvek:
    case FkeyAction::program:
      fkey_program(k, action == FkeyAction::rolvek);
      break;
    case FkeyAction::search:
      fkey_search(k, cp);
      break;
    case FkeyAction::submenu:
      // find fills `path` while the arguments are evaluated. submenu takes it by reference and so
      // sees the filled value whatever the order of evaluation; taken by value, it could arrive
      // still empty.
      submenu(Checker::find(f_, key.command + ".MNU", path), path, key.command, key_name(k),
              "pressing " + key_name(k), cp);
      break;
    case FkeyAction::job:
      if (entry.command) plus_split(key.command, entry, key_name(k));
      if (entry.command) job_programs(key.command, entry, key_name(k));
      break;
    case FkeyAction::away_message:
      break;
  }
}

// A key that starts a program: its command, or ROLVEK for `rolvek`.
void MenuCheck::fkey_program(int k, bool rolvek) {
  const FKey& key = shell_.fkeys[k];
  const std::string press = "pressing " + key_name(k);
  const Text name = rolvek ? Text("ROLVEK") : key.command;
  std::string program = Checker::short_form(name);
  // The extension is added for the messages only; the lookup below gets the name as it stands.
  if (program.find('.') == std::string::npos) program += ".EXE";
  std::string path;
  const Error e = f_.con.find_program(name, path);
  const std::size_t at = field_pos(key_entry_, k, !rolvek);
  if (e == Error::bad_file_number)
    warn_at(at, Severity::error,
            key_name(k) + " starts " + quote(name) + ", which is not a valid file name: " + press +
                " ends menushell with \"Bad file number\"");
  else if (e == Error::file_not_found)
    warn_at(at, Severity::error,
            key_name(k) + " starts " + program + ", which does not exist: " + press +
                " ends menushell with \"File not found\"");
  else if (e != Error::none)
    warn_at(at, Severity::error,
            key_name(k) + " starts " + program +
                ", which cannot be started (no run permission, or not a program): " + press +
                " ends menushell with " + quote_error(e));
}

// A key that searches a directory file.
void MenuCheck::fkey_search(int k, std::size_t cp) {
  const FKey& key = shell_.fkeys[k];
  std::string path;
  const Found found = Checker::find(f_, key.command, path);
  if (found == Found::invalid) {
    warn_at(cp, Severity::error,
            key_name(k) + " searches " + quote(key.command) +
                ", which is not a valid file name: pressing " + key_name(k) +
                " ends menushell with \"Bad file number\"");
  } else if (found == Found::missing) {
    warn(cp, key_name(k) + " searches " + Checker::short_form(key.command) +
                 ", which does not exist: the search creates it empty and finds nothing");
  } else {
    // A size that cannot be read is passed over without a warning. An empty file passes too, as 0
    // leaves no remainder.
    std::uint64_t size = 0;
    if (menushell_error(file_size(path, size)) == Error::none &&
        size % directory_record::kLength != 0)
      warn(cp, "the directory file " + leaf(path) + " is " + std::to_string(size) +
                   " bytes long, not a whole number of " +
                   std::to_string(directory_record::kLength) +
                   "-byte records: its short last record reads with NUL bytes");
  }
}

}  // namespace ms::check
