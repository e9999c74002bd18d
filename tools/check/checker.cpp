// The checker's walk and its loads: each menu file, and the copies of it
// without a cause of many findings, loaded with the checks of MenuCheck;
// the menus it starts from, MAIN.MNU or the files given.
#include "checker.hpp"

#include <algorithm>
#include <filesystem>

#include "cli/command_line.hpp"
#include "menu/menu_file.hpp"
#include "menu_check.hpp"

namespace ms::check {

// The checks of a menu file, and of a copy without each cause of many
// findings that it has: lines that end with LF alone first (the copy ends
// them with CR LF), then unquoted commas, as the file with CR LF shows
// them (the copy quotes their fields). The copies are checked one at a
// time, each made from the one before, and only their findings'
// fingerprints are kept; the file is then checked against them, and of its
// findings only those that no cause explains are held. The file's findings
// are then written, the causes' first; a copy that cannot be served in
// memory leaves every finding of the file kept.
void Checker::check_menu(const Menu& m) {
  print();  // what came before is another file's
  CheckedFolder& f = *m.folder;
  const std::string shown = f.prefix + leaf(m.path);
  std::string raw;
  pass_ = Pass{};
  if (!read_raw(shown, m.path, raw)) return;
  std::vector<Cause> causes;
  causes.reserve(2);  // the passes keep pointers into it
  // A copy takes the room of the file's bytes, which are read again for the
  // last load; the causes count only if they are the same bytes.
  const std::uint64_t bytes_print = check::fingerprint(0, 0, raw);
  if (pass_.line_ends) {
    // The commas are those of the copy, whose lines are the author's.
    std::string copy = check::with_cr_line_ends(raw);
    release(raw);
    causes.emplace_back(kLineEndsRank, check::CopyFindings());
    pass_.comma_leads = true;
    causes.back().checked = check_copy(m, copy, causes.back().copy);
    pass_.comma_leads = false;
    if (!pass_.quotes.empty()) quoted_copy(m, std::move(copy), causes);
  } else {
    pass_.comma_leads = true;
    raw = load(m, std::move(raw), f.con);
    pass_.comma_leads = false;
    if (pass_.quotes.empty()) {
      print();
      return;
    }
    // The file is checked again against the copy, its causes included.
    findings_.forget();
    release(pass_.lead_prints);
    quoted_copy(m, std::move(raw), causes);
    pass_.comma_leads = true;
  }
  pass_.causes = &causes;
  if (!read_bytes(shown, m.path, raw)) {
    pass_ = Pass{};
    print();
    return;
  }
  if (check::fingerprint(0, 0, raw) != bytes_print)
    for (Cause& c : causes) c.checked = false;  // the file changed meanwhile
  std::sort(pass_.lead_prints.begin(), pass_.lead_prints.end());
  raw = load(m, std::move(raw), f.con);
  release(raw);
  pass_ = Pass{};
  print(cause_notes(causes));
}

// Checks a copy of `from` (given up once copied) with the fields that hold
// the unquoted commas the pass found in double quotes.
void Checker::quoted_copy(const Menu& m, std::string from, std::vector<Cause>& causes) {
  std::vector<std::pair<int, int>> added;
  std::string bytes = check::with_quotes(from, pass_.quotes, added);
  release(from);
  release(pass_.quotes);
  causes.emplace_back(kCommaRank, check::CopyFindings(std::move(added)));
  causes.back().checked = check_copy(m, bytes, causes.back().copy);
}

// Loads a copy of the menu file, `bytes`, in its place, keeping its findings
// in `copy`; false when no copy can be served.
bool Checker::check_copy(const Menu& m, std::string& bytes, check::CopyFindings& copy) {
  const check::StandIn stand_in(m.path, bytes);
  if (!stand_in.ok()) return false;
  check::CopyFindings* const was = pass_.copy;
  pass_.copy = &copy;
  ScriptedHost host;
  Console con(host, m.folder->dir, "", stand_in.ops());
  bytes = load(m, std::move(bytes), con);
  pass_.copy = was;
  return true;
}

// Loads the menu file from `con` with the checks of `raw`, its bytes; gives
// them back.
std::string Checker::load(const Menu& m, std::string raw, Console& con) {
  Shell shell(con);
  MenuCheck check(*this, m, std::move(raw), shell);
  shell.load_trace = &check;
  shell.menu_name = m.name;
  const std::optional<Failure> failure = load_menu_outcome(shell);
  // A failed load leaves its file open.
  con.close_abandoned(kMenuSlot);

  check.loaded();
  if (failure) {
    check.failed(failure->error);
  } else {
    check.tables();
  }
  return check.take_raw();
}

// Checks MAIN.MNU of `base` and every menu it reaches; notes the menu files
// among `names` that none reaches.
void check_from_main(Checker& checker, const std::string& base,
                     const std::vector<std::string>& names) {
  CheckedFolder& f = checker.folder(base, "");
  std::string path;
  if (Checker::find(f, "MAIN.MNU", path) == Found::ok) {
    checker.enqueue(f, "MAIN", path);
  } else {
    checker.add("MAIN.MNU", {1, 1}, Severity::error,
                "MAIN.MNU does not exist: menushell ends at its start with \"File not found\"");
  }
  checker.run();
  checker.check_help_once(f);
  for (const std::string& name : names) {
    if (!ends_with_mnu(name) || checker.visited(base + "/" + name)) continue;
    checker.add(name, {1, 1}, Severity::note, "no menu reaches this file");
  }
}

// Queues the menu file `file`, given relative to `base`, for checking, or
// says why it cannot be checked.
void enqueue_given(Checker& checker, const std::string& base, const std::string& file,
                   std::ostream& err) {
  namespace fs = std::filesystem;
  const fs::path given(file);
  const std::string parent = given.parent_path().string();
  const std::string name = given.filename().string();
  const std::string folder_dir = parent.empty() ? base : (fs::path(base) / parent).string();
  if (!ends_with_mnu(name)) {
    err << "menushell-check: " << cli::shown(file)
        << ": not a menu file (menu files end in .MNU)\n";
    checker.set_trouble();
    return;
  }
  if (!fs::is_directory(folder_dir)) {
    err << "menushell-check: " << cli::shown(file) << ": no such folder\n";
    checker.set_trouble();
    return;
  }
  CheckedFolder& f = checker.folder(folder_dir, parent.empty() ? "" : parent + "/");
  const Text menu = name.substr(0, name.size() - 4);
  std::string path;
  const Found found = Checker::find(f, menu + ".MNU", path);
  if (found == Found::invalid) {
    checker.add(file, {1, 1}, Severity::error,
                "menushell cannot open a menu by this name: a menu name is a short file "
                "name of at most 8 characters");
  } else if (found == Found::missing) {
    checker.add(file, {1, 1}, Severity::error, "no such file");
  } else if (leaf(path) != name && fs::exists(fs::path(folder_dir) / name)) {
    checker.add(file, {1, 1}, Severity::error,
                "menushell reads " + leaf(path) + " for the menu " + quote(upper_case(menu)) +
                    ", not this file");
  } else {
    checker.enqueue(f, menu, path);
  }
}

}  // namespace ms::check
