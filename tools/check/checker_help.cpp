// The help text: MENU.HLP of each menu folder, which the ? key of every
// menu shows.
#include "checker.hpp"
#include "help_check.hpp"

namespace ms::check {

void Checker::check_help(CheckedFolder& f) {
  std::string path;
  const Found found = find(f, "MENU.HLP", path);
  if (found != Found::ok) {
    add(f.prefix + "MENU.HLP", {1, 1}, Severity::error,
        "MENU.HLP does not exist: the ? key, offered on every menu, ends menushell with "
        "\"File not found\"");
    return;
  }
  const std::string shown = f.prefix + leaf(path);
  std::string raw;
  if (!read_raw(shown, path, raw, check::kHelpLfEffect)) return;
  Files& files = f.con.files();
  Error e = files.open_input(kMenuSlot, "MENU.HLP");
  if (e == Error::none) {
    Text line;
    e = files.read_line(kMenuSlot, line);
    // The close of a file being read cannot fail.
    (void)files.close_file(kMenuSlot);
  }
  if (e == Error::input_past_end) {
    add(shown, {1, 1}, Severity::error,
        "the help text is empty: the ? key, offered on every menu, ends menushell with "
        "\"Input past end\"");
  } else if (e != Error::none) {
    add(shown, {1, 1}, Severity::error,
        "the help text cannot be read: the ? key ends menushell with " + quote_error(e));
  } else if (std::optional<check::HelpFinding> hidden = check::hidden_help(files, raw)) {
    add(shown, LineMap(raw).at(hidden->offset), Severity::warning, hidden->text);
  }
}

}  // namespace ms::check
