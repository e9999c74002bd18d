// The checker of a menu setup: the folders it reads, the queue of menus
// it walks from MAIN.MNU (or from the files given), and the passes that
// load each menu file, and a copy of it without a cause of many findings,
// with the checks of MenuCheck; the findings it holds until their file is
// done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cause_copy.hpp"
#include "check.hpp"
#include "check_basics.hpp"
#include "finding_store.hpp"
#include "hosts/scripted_host.hpp"
#include "job_program.hpp"
#include "menu/main_cycle.hpp"
#include "toolkit/tool_files.hpp"

namespace ms::check {

// One host folder the check reads: the program's console on a scripted host,
// so files are found and read exactly as the program finds and reads them.
struct CheckedFolder {
  CheckedFolder(std::string d, std::string p)
      : dir(std::move(d)), prefix(std::move(p)), con(host, dir) {}
  std::string dir;     // host path
  std::string prefix;  // put before file names in findings ("" or "sub/")
  ScriptedHost host;
  Console con;
  bool help_checked = false;
};

struct Menu {
  CheckedFolder* folder;
  Text name;         // the menu name, as the program would set menu_name
  std::string path;  // the host file
};

enum class Found { ok, invalid, missing };

// Where the loop runs the jobs of the checked menus and has menushell write
// NEXTJOB.BAT; empty: the menu folder.
struct JobDirs {
  std::string job_dir;
  std::string run_dir;
};

// Gives back the memory `x` holds: an assignment of an empty value may keep
// it.
template <class T>
void release(T& x) {
  T().swap(x);
}

// The ranks of the findings that name a cause of many others: they lead
// their file's findings in this order.
constexpr int kLineEndsRank = 1;
constexpr int kCommaRank = 2;

// A cause of many findings, and the findings of a copy of the file without
// it; the file's findings that the copy does not have follow from the cause.
struct Cause {
  Cause(int r, check::CopyFindings c) : rank(r), copy(std::move(c)) {}
  int rank;
  check::CopyFindings copy;
  bool checked = false;  // the copy could be loaded
  // How many of those findings there are: one that repeats the one before
  // it counts once, as the report leaves such a repeat out.
  std::size_t left_out = 0;
  std::size_t errors = 0;  // of them
  std::uint64_t last_left_out = 0;
};

// One load of a menu file: of the file itself, or of a copy without a cause.
struct Pass {
  check::CopyFindings* copy = nullptr;  // the copy's findings go here; null: the file's
  bool line_ends = false;               // the file's lines end with LF alone, unfixed
  bool comma_leads = false;             // an unquoted comma found now is a cause
  check::QuoteSpans quotes;             // the fields that hold those commas
  // The causes the file's findings are held against, as they come, so that
  // those that follow from a cause take no room; and the fingerprints of
  // the causes' own findings that came before (sorted then), which are not
  // held twice.
  std::vector<Cause>* causes = nullptr;
  std::vector<std::uint64_t> lead_prints;
};

class Checker {
 public:
  Checker(bool fix, std::ostream& out, std::ostream& err, const ToolFileOps& ops, JobDirs dirs = {})
      : fix_(fix), out_(out), err_(err), ops_(ops), dirs_(std::move(dirs)) {}

  CheckedFolder& folder(const std::string& dir, const std::string& prefix) {
    std::unique_ptr<CheckedFolder>& f = folders_[dir];
    if (!f) f = std::make_unique<CheckedFolder>(dir, prefix);
    return *f;
  }

  // The host file that opening `file_name` in `f` reads.
  static Found find(CheckedFolder& f, const Text& file_name, std::string& path) {
    std::optional<ShortName> parsed = parse_short_name(file_name);
    if (!parsed) return Found::invalid;
    std::optional<std::string> found = f.con.files().find(*parsed);
    if (!found) return Found::missing;
    path = *found;
    return Found::ok;
  }

  // The name a file opened as `file_name` is known by: "SALES.MNU".
  static std::string short_form(const Text& file_name) {
    std::optional<ShortName> parsed = parse_short_name(file_name);
    return parsed ? parsed->upper() : file_name;
  }

  // A finding; in a copy's pass, only its fingerprint is kept, but for the
  // finding of a cause that is the copy's to report.
  void add(const std::string& file, std::pair<int, int> where, Severity s, std::string text,
           int rank = 0);

  // Whether a finding of the file follows from a cause (then counted there)
  // or is a cause's own.
  bool follows_from_cause(std::pair<int, int> where, const std::string& text);

  // A field that holds an unquoted comma, which the loader split: `quote`
  // the field as its author meant it, when it can be told.
  void comma(const std::string& file, std::pair<int, int> where, std::string text,
             std::optional<check::QuoteSpan> quote);

  // Queues a menu to check; not from a copy, whose submenus are the file's.
  void enqueue(CheckedFolder& f, const Text& name, const std::string& path) {
    if (pass_.copy) return;
    if (visited_.insert(path).second) queue_.push_back(Menu{&f, name, path});
  }

  bool visited(const std::string& path) const { return visited_.count(path) != 0; }

  void run() {
    while (!queue_.empty()) {
      Menu m = queue_.front();
      queue_.pop_front();
      check_menu(m);
      check_help_once(*m.folder);
    }
  }

  // Writes the findings not yet written; returns how many were written in
  // all.
  std::size_t print(const std::vector<check::FindingStore::Note>& notes = {});

  bool trouble() const { return trouble_; }
  void set_trouble() { trouble_ = true; }

  // Where sh looks for the programs of jobs from the menus of `f`.
  check::JobPlace job_place(const CheckedFolder& f);
  check::MenuProbe& probe() { return probe_; }

  // Keeps every job line the menus hand off in `lines`, each once.
  void keep_job_lines(std::vector<MenuJobLine>* lines) { job_lines_ = lines; }
  bool keeps_job_lines() const { return job_lines_ != nullptr && !pass_.copy; }
  void job_line(const std::string& file, std::pair<int, int> where, const std::string& who,
                std::string text);

 private:
  // Reads a file whole for the checks on its bytes; with --fix-line-ends,
  // rewrites LF-only line ends first. False (and an error) when it cannot.
  bool read_raw(const std::string& shown, const std::string& path, std::string& raw,
                std::string_view lf_effect =
                    "menushell needs CR LF and reads such a line and the next as one field");

  // Rewrites the file at `path` with `fixed`, its `bare` line ends made CR
  // LF, and says so; false (and why, on err) when it is left as it was. A
  // file with other names is rewritten where it stands, so that they see the
  // new bytes too; a link only where plan_fix allows it.
  bool rewrite(const std::string& shown, const std::string& path, const std::string& fixed,
               std::size_t bare);

  // Reads a file whole; false (and an error) when it cannot.
  bool read_bytes(const std::string& shown, const std::string& path, std::string& raw);

  void check_help(CheckedFolder& f);

  // Whether menushell can write NEXTJOB.BAT where it runs for `f`, or in
  // the one job folder given.
  void check_job_folder(const CheckedFolder& f);

  void check_menu(const Menu& m);
  std::string load(const Menu& m, std::string raw, Console& con);
  bool check_copy(const Menu& m, std::string& bytes, check::CopyFindings& copy);
  void quoted_copy(const Menu& m, std::string from, std::vector<Cause>& causes);

 public:
  void check_help_once(CheckedFolder& f) {
    if (f.help_checked) return;
    f.help_checked = true;
    check_help(f);
    check_job_folder(f);
  }

 private:
  bool fix_;
  std::ostream& out_;
  std::ostream& err_;
  const ToolFileOps& ops_;
  bool trouble_ = false;
  Pass pass_;
  std::size_t written_ = 0;
  std::map<std::string, std::unique_ptr<CheckedFolder>> folders_;
  std::set<std::string> visited_;
  std::deque<Menu> queue_;
  check::FindingStore findings_;
  JobDirs dirs_;
  std::vector<std::string> path_ = check::own_path();
  check::PathCache path_cache_;
  check::MenuProbe probe_{kReadLimit};
  bool job_dir_checked_ = false;
  std::vector<MenuJobLine>* job_lines_ = nullptr;
  std::set<std::tuple<std::string, int, int>> job_lines_seen_;
};

// Checks MAIN.MNU of `base` and every menu it reaches; notes the menu files
// among `names` that none reaches.
void check_from_main(Checker& checker, const std::string& base,
                     const std::vector<std::string>& names);

// Queues the menu file `file`, given relative to `base`, for checking, or
// says why it cannot be checked.
void enqueue_given(Checker& checker, const std::string& base, const std::string& file,
                   std::ostream& err);

// The lines after the findings that follow from each cause, for those
// causes that have any.
std::vector<check::FindingStore::Note> cause_notes(const std::vector<Cause>& causes);

// Prints the findings: the exit status.
int report(Checker& checker, std::ostream& out, std::ostream& err);

}  // namespace ms::check
