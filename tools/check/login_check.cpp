/*
 * Checks one login settings file and prints what is wrong with it and, for a named user, the
 * findings on the rest of that user's login and the settings the user gets. check_login_conf
 * settles the trusted uid and the account first and loads the file; trouble there ends the run
 * before anything goes to `out`. Then file_findings, deployment_findings and show_user run in that
 * order on the same Config, each writing to `out` and returning whether it passed. Settings are
 * resolved from a valid Config only.
 */
#include "login_check.hpp"

#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "deployment.hpp"
#include "login/login_config.hpp"
#include "login/trust.hpp"

namespace ms {
namespace {

using login::Config;
using login::ConfigSection;

// Findings are gathered in this form, not printed at once, so that file_findings can sort those of
// the load and those of the trust test into one list.
struct Found {
  int line;
  int column;
  std::string text;
};

// The trust test of every folder the file names, at the value that names it.
void trust_findings(const Config& config, uid_t trusted, std::vector<Found>& found) {
  for (const ConfigSection& s : config.sections) {
    for (const auto& [key, v] : s.values) {
      if (key == "menus") {
        for (const login::Distrust& d : login::check_menu_folder(v.value, trusted))
          found.push_back({v.line, v.column, "the menu folder fails the trust test: " + d.text()});
      } else if (key == "path") {
        // The value is one string here, so settings_of turns the section into settings, whose
        // `path` is the list of entries. Each entry is tested by itself, and all failures of one
        // value share its line and column.
        const login::Settings one = login::settings_of(s, nullptr);
        for (const std::string& entry : one.path)
          if (std::optional<login::Distrust> d = login::check_trusted(entry, trusted))
            found.push_back({v.line, v.column,
                             "the PATH entry " + entry +
                                 " fails the trust test and is left out: " + d->text()});
      }
    }
  }
}

// "  label:" and `text` after it from the 18th column.
std::string labelled(std::string_view label, const std::string& text) {
  std::string line = "  " + std::string(label) + ":";
  // "section" makes 10 characters and is padded to 17, so the text starts in column 18. A label of
  // 14 letters already makes 17; the size + 1 then keeps one blank before the text, which moves to
  // column 19.
  line.resize(std::max<std::size_t>(line.size() + 1, 17), ' ');
  return line + text;
}

// The settings `s`, a line a label, in the table's order.
void write_settings(const login::Settings& s, std::ostream& out) {
  // The line is held back until the next key with a label comes, because keys without one are
  // joined to it with "; ". The last line therefore has to be written after the loop.
  std::string line;
  for (const login::ConfigKey& k : login::config_keys()) {
    if (k.shown_as.empty()) {
      line += "; " + k.shown(s);
      continue;
    }
    if (!line.empty()) out << line << '\n';
    line = labelled(k.shown_as, k.shown(s));
  }
  if (!line.empty()) out << line << '\n';
}

// What `user` gets, and whether it passes the trust test; false when it
// gets nothing or fails.
bool show_user(const Config& config, const std::string& user,
               const std::vector<std::string>& groups, const LoginCheckRequest& request,
               uid_t trusted, std::ostream& out) {
  const login::Resolution r = login::resolve_for(config, user, groups);
  out << "user " << user << ":\n";
  // A refused user fails the check even with syntax_only, as this comes before the test of that
  // flag.
  if (!r.settings) {
    out << "  refused: " << r.why << '\n';
    return false;
  }
  const login::Settings& s = *r.settings;
  out << "  section:       " << login::section_title(*r.section) << " (line " << r.section->line
      << ")\n";
  write_settings(s, out);
  if (request.syntax_only) {
    out << "  trust test:    not run\n";
    return true;
  }
  // Failures are gathered and not returned at the first one, so a single run shows every reason.
  // These are the tests of file_findings and trust_findings again, but for the menu folder and
  // PATH this user gets, not for those of all sections.
  std::vector<std::string> failures;
  if (std::optional<login::Distrust> d = login::check_trusted(request.file, trusted))
    failures.push_back(d->text());
  for (const login::Distrust& d : login::check_menu_folder(s.menus, trusted))
    failures.push_back(d.text());
  for (const std::string& entry : s.path)
    if (std::optional<login::Distrust> d = login::check_trusted(entry, trusted))
      failures.push_back("PATH entry " + d->text());
  if (failures.empty()) {
    out << "  trust test:    passes\n";
    return true;
  }
  out << "  trust test:    fails\n";
  for (const std::string& f : failures) out << "    " << cli::shown(f) << '\n';
  return false;
}

// The findings on the settings file itself, as FILE:LINE:COLUMN: error
// lines; true when there are none.
bool file_findings(const Config& config, const LoginCheckRequest& request, uid_t trusted,
                   std::ostream& out) {
  std::vector<Found> found;
  for (const login::ConfigFinding& f : config.findings) found.push_back({f.line, f.column, f.text});
  if (!request.syntax_only) {
    // This finding concerns the file as a whole, so it is placed at 1:1 and sorts to the top.
    if (std::optional<login::Distrust> d = login::check_trusted(request.file, trusted))
      found.push_back({1, 1, "the file fails the trust test: " + d->text()});
    if (config.valid()) trust_findings(config, trusted, found);
  }
  // A stable sort keeps findings at the same place in the order they were added: several failures
  // of one menu folder stay as check_menu_folder gave them.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  for (const Found& f : found)
    out << cli::shown(request.file) << ':' << f.line << ':' << f.column
        << ": error: " << cli::shown(f.text) << '\n';
  return found.empty();
}

// The rest of the user's login: only on the host whose files these are.
// False when it holds an error.
bool deployment_findings(const Config& config, const LoginCheckRequest& request,
                         const check::Account& account, uid_t trusted,
                         const check::SystemPlaces& places, std::ostream& out) {
  check::DeploymentRequest d;
  d.account = account;
  d.conf_file = request.file;
  // `d` takes a pointer into this resolution, so `r` must outlive the call of check_deployment.
  // With an invalid file or a refused user, `d.settings` and `d.section` are left as
  // DeploymentRequest sets them, and the rest of the login is still checked.
  std::optional<login::Resolution> r;
  if (config.valid()) r = login::resolve_for(config, account.name, account.groups);
  if (r && r->settings) {
    d.settings = &*r->settings;
    d.section = r->section;
  }
  d.from = request.from;
  d.trusted = trusted;
  d.places = &places;
  const std::vector<check::Finding> deployment = check::check_deployment(d);
  check::write_findings(deployment, out);
  // Findings below the error level are printed but do not fail the check.
  return std::none_of(deployment.begin(), deployment.end(), [](const check::Finding& f) {
    return f.level == check::Finding::Level::error;
  });
}

}  // namespace

int check_login_conf(const LoginCheckRequest& request, std::ostream& out, std::ostream& err) {
  // Uid 0, root, is the trusted owner unless the request names another.
  uid_t trusted = 0;
  if (!request.trusted_owner.empty()) {
    const std::optional<uid_t> uid = login::uid_of(request.trusted_owner);
    if (!uid) {
      err << "menushell-check: no such user: " << cli::shown(request.trusted_owner) << '\n';
      return 2;
    }
    trusted = *uid;
  }
  const check::SystemPlaces& places = request.places ? *request.places : check::system_places();
  std::vector<std::string> groups;
  std::string user_name;
  std::optional<check::Account> account;
  if (!request.user.empty()) {
    // An account set in `places` is taken instead of a lookup, whatever name was asked for.
    account = places.account ? places.account : check::lookup_account(request.user);
    if (!account) {
      err << "menushell-check: no such user: " << cli::shown(request.user) << '\n';
      return 2;
    }
    // The name as given, should two names share the uid.
    user_name = request.user;
    account->name = user_name;
    groups = account->groups;
  }
  std::string why;
  const std::optional<Config> config = login::load_config(request.file, why);
  if (!config) {
    err << "menushell-check: cannot read " << cli::shown(request.file) << ": " << why << '\n';
    return 2;
  }

  // The three results are kept apart and joined at the end, so a failure in the file does not hide
  // those of the login or the user.
  const bool file_ok = file_findings(*config, request, trusted, out);

  bool deployment_ok = true;
  if (account && !request.syntax_only)
    deployment_ok = deployment_findings(*config, request, *account, trusted, places, out);

  bool user_ok = true;
  if (!request.user.empty() && config->valid())
    user_ok = show_user(*config, user_name, groups, request, trusted, out);
  // Buffered output may fail only when it is flushed. Without the flush before the test, a full
  // disk could still end in status 0.
  out.flush();
  if (!out) {
    err << "menushell-check: cannot write the findings\n";
    return 2;
  }
  return file_ok && user_ok && deployment_ok ? 0 : 1;
}

}  // namespace ms
