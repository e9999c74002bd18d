// How the checker reads the files it checks, and rewrites the line ends of
// those that end lines with LF alone when --fix-line-ends is given.
#include <cstring>

#include "checker.hpp"
#include "cli/command_line.hpp"
#include "line_end_fix.hpp"

namespace ms::check {

// Reads a file whole for the checks on its bytes; with --fix-line-ends,
// rewrites LF-only line ends first. False (and an error) when it cannot.
bool Checker::read_raw(const std::string& shown, const std::string& path, std::string& raw,
                       std::string_view lf_effect) {
  if (!read_bytes(shown, path, raw)) return false;
  std::size_t bare = 0, first_bare = std::string::npos;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\n' || (i > 0 && raw[i - 1] == '\r')) continue;
    if (bare++ == 0) first_bare = i;
  }
  if (bare == 0) return true;
  if (fix_) {
    std::string fixed;
    fixed.reserve(raw.size() + bare);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) fixed += '\r';
      fixed += raw[i];
    }
    if (rewrite(shown, path, fixed, bare)) {
      raw = std::move(fixed);
      return true;
    }
  }
  add(shown, LineMap(raw).at(first_bare), Severity::warning,
      "this line ends with LF alone (" + std::to_string(bare) + (bare == 1 ? " line" : " lines") +
          "): " + std::string(lf_effect) + "; --fix-line-ends rewrites them",
      kLineEndsRank);
  pass_.line_ends = true;
  return true;
}

// Rewrites the file at `path` with `fixed`, its `bare` line ends made CR
// LF, and says so; false (and why, on err) when it is left as it was. A
// file with other names is rewritten where it stands, so that they see the
// new bytes too; a link only where plan_fix allows it.
bool Checker::rewrite(const std::string& shown, const std::string& path, const std::string& fixed,
                      std::size_t bare) {
  const check::FixPlan plan = check::plan_fix(path);
  if (!plan.refusal.empty()) {
    err_ << "menushell-check: " << cli::shown(shown)
         << ": line ends not fixed: " << cli::shown(plan.refusal) << '\n';
    trouble_ = true;
    return false;
  }
  const bool in_place = plan.names > 1;
  const std::optional<FileFailure> unwritten = in_place
                                                   ? write_in_place(plan.target, fixed, ops_)
                                                   : write_whole(plan.target, fixed, false, ops_);
  // After a failed sync of the folder the new file is in place all the
  // same: only a crash could still bring the old one back.
  const bool unsynced = unwritten && unwritten->stage == FileFailure::Stage::sync_folder;
  if (unsynced) {
    err_ << "menushell-check: " << shown << ": line ends fixed, but the folder cannot be "
         << "synced: " << std::strerror(unwritten->err) << '\n';
    trouble_ = true;
  }
  if (Error e = menushell_error(unwritten, true); e != Error::none && !unsynced) {
    err_ << "menushell-check: " << shown << ": cannot rewrite the line ends: " << error_message(e)
         << (in_place ? "; the file, written where it stands, may now hold part of the new bytes"
                      : "")
         << '\n';
    trouble_ = true;
    return false;
  }
  out_ << cli::shown(shown) << ": line ends fixed: " << bare
       << (bare == 1 ? " line now ends" : " lines now end") << " with CR LF";
  if (plan.link) out_ << " in " << cli::shown(plan.target) << ", where the link leads";
  if (in_place)
    out_ << "; written where it stands, as the file has " << plan.names
         << " names: this write is not atomic";
  out_ << '\n';
  return true;
}

// Reads a file whole; false (and an error) when it cannot.
bool Checker::read_bytes(const std::string& shown, const std::string& path, std::string& raw) {
  if (Error e = menushell_error(read_whole(path, raw, kReadLimit)); e != Error::none) {
    add(shown, {1, 1}, Severity::error,
        e == Error::out_of_memory
            ? "the file is larger than 64 MiB, more than menushell-check reads; not checked"
            : "cannot be read: menushell ends with " + quote_error(e) + " when it opens it");
    return false;
  }
  return true;
}

}  // namespace ms::check
