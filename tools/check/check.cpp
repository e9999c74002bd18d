#include "check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "cause_copy.hpp"
#include "cli/command_line.hpp"
#include "deployment.hpp"
#include "dosfs/error.hpp"
#include "finding_store.hpp"
#include "fkeys/fkey_types.hpp"
#include "handoff/handoff.hpp"
#include "help_check.hpp"
#include "hosts/scripted_host.hpp"
#include "hosts/start.hpp"
#include "job_folder.hpp"
#include "job_program.hpp"
#include "line_end_fix.hpp"
#include "login_check.hpp"
#include "menu/main_cycle.hpp"
#include "menu/menu_file.hpp"
#include "menu/menu_layout.hpp"
#include "menu/path_command.hpp"
#include "model/directory_record.hpp"
#include "sshd_check.hpp"
#include "toolkit/tool_files.hpp"

namespace ms {

namespace {

// Menu files and help texts larger than this are not read whole.
constexpr std::uint64_t kReadLimit = 64u << 20;

enum class Severity { error, warning, note };

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::note:
      return "note";
  }
  return "error";
}

Severity severity_of(check::JobFinding::Level level) {
  switch (level) {
    case check::JobFinding::Level::error:
      return Severity::error;
    case check::JobFinding::Level::warning:
      return Severity::warning;
    case check::JobFinding::Level::note:
      return Severity::note;
  }
  return Severity::error;
}

// Bytes of a menu file as a quoted text for a message: control and non-ASCII
// bytes as \xNN, a long text shortened.
std::string quote(std::string_view text, std::size_t limit = 40) {
  std::string s = "\"";
  std::size_t n = 0;
  for (char ch : text) {
    if (n++ == limit) {
      s += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string quote_error(Error e) {
  return std::string("\"") + error_message(e) + "\"";
}

// What menushell itself would end with where a tool-file call failed: a
// file too large to read whole as out of memory, one that is not a regular
// file as a device error, else its errno as the program maps it.
Error menushell_error(const std::optional<FileFailure>& failure, bool writing = false) {
  if (!failure) return Error::none;
  if (failure->stage == FileFailure::Stage::too_large) return Error::out_of_memory;
  if (failure->stage == FileFailure::Stage::not_regular) return Error::device_io_error;
  return error_from_errno(failure->err, writing);
}

std::string item_name(int i) {
  return std::string("item ") + static_cast<char>(64 + i);
}

std::string key_name(int k) {
  return std::string("F").append(std::to_string(k));
}

std::string leaf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool ends_with_mnu(const std::string& name) {
  return name.size() > 4 && upper_case(name.substr(name.size() - 4)) == ".MNU";
}

// Line and column (from 1) of byte offsets in a file; lines end at LF. The
// places asked for come nearly in file order, so the lines are counted from
// the place asked for last: no table of lines is kept.
class LineMap {
 public:
  explicit LineMap(const std::string& raw) : raw_(raw) {}
  std::pair<int, int> at(std::size_t pos) const {
    pos = std::min(pos, raw_.size());
    const char* b = raw_.data();
    if (pos >= pos_) {
      line_ += std::count(b + pos_, b + pos, '\n');
    } else {
      line_ -= std::count(b + pos, b + pos_, '\n');
    }
    pos_ = pos;
    const std::size_t nl = pos == 0 ? std::string::npos : raw_.rfind('\n', pos - 1);
    const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
    return {static_cast<int>(line_), static_cast<int>(pos - start) + 1};
  }
  int line(std::size_t pos) const { return at(pos).first; }

 private:
  const std::string& raw_;
  mutable std::size_t pos_ = 0;
  mutable std::ptrdiff_t line_ = 1;  // the line of pos_
};

// The bytes that hold nothing for the reader at the end of a file.
bool filler(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == 26;
}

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

// The line after the findings that follow from a cause: an error when
// errors are among them, so that whoever looks for the errors alone (as
// menushell-loop does) still learns what ends menushell.
std::string more_follow(std::size_t n, std::size_t errors, const std::string& from,
                        const std::string& until) {
  std::string text = errors ? "error: " : "note: ";
  text += std::to_string(n) + (n == 1 ? " more follows from " : " more follow from ") + from;
  if (errors)
    text += n == 1        ? ", an error,"
            : errors == 1 ? ", 1 of them an error,"
                          : ", " + std::to_string(errors) + " of them errors,";
  return text + (n == 1 ? " and goes away " : " and go away ") + until;
}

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
           int rank = 0) {
    text = severity_name(s) + (": " + text);
    if (pass_.copy) {
      pass_.copy->add(where.first, where.second, text);
      if (rank == 0 || !pass_.comma_leads) return;
    }
    if (rank != 0 && !pass_.causes)
      pass_.lead_prints.push_back(check::fingerprint(where.first, where.second, text));
    if (rank == 0 && pass_.causes && follows_from_cause(where, text)) return;
    // Once the file's first load has found a comma, it is loaded again
    // against a copy: what it finds now is found again then.
    if (!pass_.causes && !pass_.line_ends && !pass_.quotes.empty()) return;
    findings_.add(file, where.first, where.second, text, rank);
  }

  // Whether a finding of the file follows from a cause (then counted there)
  // or is a cause's own.
  bool follows_from_cause(std::pair<int, int> where, const std::string& text) {
    const std::uint64_t fp = check::fingerprint(where.first, where.second, text);
    if (std::binary_search(pass_.lead_prints.begin(), pass_.lead_prints.end(), fp)) return true;
    for (Cause& c : *pass_.causes) {
      if (!c.checked || c.copy.has(fp)) continue;
      if (c.left_out == 0 || c.last_left_out != fp) {
        ++c.left_out;
        c.errors += text.starts_with("error: ");
      }
      c.last_left_out = fp;
      return true;
    }
    return false;
  }

  // A field that holds an unquoted comma, which the loader split: `quote`
  // the field as its author meant it, when it can be told.
  void comma(const std::string& file, std::pair<int, int> where, std::string text,
             std::optional<check::QuoteSpan> quote) {
    const bool cause = quote && pass_.comma_leads;
    if (cause && !pass_.causes) pass_.quotes.push_back(*quote);  // not again in the last load
    add(file, where, Severity::warning, std::move(text), cause ? kCommaRank : 0);
  }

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
  std::size_t print(const std::vector<check::FindingStore::Note>& notes = {}) {
    written_ += findings_.write(
        out_, [](const std::string& file) { return cli::shown(file); }, notes);
    return written_;
  }

  bool trouble() const { return trouble_; }
  void set_trouble() { trouble_ = true; }

  // Where sh looks for the programs of jobs from the menus of `f`.
  check::JobPlace job_place(const CheckedFolder& f) {
    return {dirs_.run_dir.empty() ? f.dir : dirs_.run_dir, path_, &path_cache_};
  }
  check::MenuProbe& probe() { return probe_; }

  // Keeps every job line the menus hand off in `lines`, each once.
  void keep_job_lines(std::vector<MenuJobLine>* lines) { job_lines_ = lines; }
  bool keeps_job_lines() const { return job_lines_ != nullptr && !pass_.copy; }
  void job_line(const std::string& file, std::pair<int, int> where, const std::string& who,
                std::string text) {
    if (!keeps_job_lines() || !job_lines_seen_.emplace(file, where.first, where.second).second)
      return;
    job_lines_->push_back({file, where.first, where.second, who, std::move(text)});
  }

 private:
  // Reads a file whole for the checks on its bytes; with --fix-line-ends,
  // rewrites LF-only line ends first. False (and an error) when it cannot.
  bool read_raw(const std::string& shown, const std::string& path, std::string& raw,
                std::string_view lf_effect =
                    "menushell needs CR LF and reads such a line and the next as one field") {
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
  bool rewrite(const std::string& shown, const std::string& path, const std::string& fixed,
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
  bool read_bytes(const std::string& shown, const std::string& path, std::string& raw) {
    if (Error e = menushell_error(read_whole(path, raw, kReadLimit)); e != Error::none) {
      add(shown, {1, 1}, Severity::error,
          e == Error::out_of_memory
              ? "the file is larger than 64 MiB, more than menushell-check reads; not checked"
              : "cannot be read: menushell ends with " + quote_error(e) + " when it opens it");
      return false;
    }
    return true;
  }

  void check_help(CheckedFolder& f) {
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

  // Whether menushell can write NEXTJOB.BAT where it runs for `f`, or in
  // the one job folder given.
  void check_job_folder(const CheckedFolder& f) {
    if (!dirs_.job_dir.empty() && job_dir_checked_) return;
    job_dir_checked_ = true;
    const bool own = !dirs_.job_dir.empty();
    if (std::optional<check::JobFinding> found =
            check::job_folder_finding(own ? dirs_.job_dir : f.dir))
      add((own ? dirs_.job_dir + "/" : f.prefix) + "NEXTJOB.BAT", {1, 1}, severity_of(found->level),
          found->text);
  }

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

// Quotes that do not hold the whole field, and fields cut at 255 characters.
void MenuCheck::field_shape(const LoadedField& f) {
  const std::size_t p = start(f);
  if (quoted(f)) {
    const std::size_t close = raw_.find('"', p + 1);
    // Only up to the quote: a search to the end for every quoted field
    // would read a large file once per field.
    if (close == std::string::npos ||
        std::string_view(raw_).substr(p + 1, close - p - 1).find('\x1a') != std::string::npos) {
      warn(p, "this quote is never closed: the field runs to the end of the file");
      return;
    }
    const std::size_t line_end = raw_.find_first_of("\r\n", p + 1);
    if (line_end < close) {
      warn(p, "the quotes run over a line end (the closing quote is on line " +
                  std::to_string(lines_.line(close)) + "), so the field holds the line end");
    }
    std::size_t q = close + 1;
    while (q < raw_.size() && raw_[q] == ' ') ++q;
    if (q < raw_.size() && raw_[q] != ',' && raw_[q] != '\r' && raw_[q] != 26 && raw_[q] != '\n' &&
        raw_[q] != '\0') {
      warn(q,
           "text after the closing quote is read as a field of its own; put the whole "
           "field in quotes");
    }
  } else if (f.text.size() == 255 && !comma_after(f)) {
    const std::size_t end = static_cast<std::size_t>(f.end);
    if (end < raw_.size() && raw_[end - 1] != '\r' && raw_[end - 1] != '\n')
      warn(p, "this field is longer than 255 characters: the rest is read as a field of its own");
  }
}

// An entry whose fields stand otherwise than its line shows.
void MenuCheck::entry_shape(const Entry& e, const LoadedField* next) {
  const std::string who = owner(e.first);
  const int line = lines_.line(start(e.first));
  for (const std::optional<LoadedField>* field : {&e.label, &e.command}) {
    if (!*field) continue;
    const LoadedField& f = **field;
    const char* what = f.role == LoadedField::label ? "label" : "command";
    const std::size_t p = start(f);
    if (f.text.empty() && f.at_end && lines_with_content(static_cast<std::size_t>(f.begin)) == 0) {
      warn(start(e.first),
           "the file ends after this line, which holds no " + std::string(what) + " for " + who);
      return;
    }
    if (lines_.line(p) != line) {
      warn(p, std::string("the ") + what + " of " + who + " is read from the next line (" +
                  quote(f.text) + "): its own line holds fewer fields than an entry takes");
      return;
    }
    if (!quoted(f)) {
      std::size_t b = static_cast<std::size_t>(f.begin), blanks = 0;
      while (b < p && (raw_[b] == ' ' || raw_[b] == '\t')) ++b, ++blanks;
      if (blanks >= 2 && !f.text.empty())
        warn(static_cast<std::size_t>(f.begin),
             std::string("the blanks before this ") + what +
                 " are dropped; put it in double quotes to keep them");
    }
  }
  if (e.label && !e.command && e.label->at_end && !e.label->text.empty()) {
    warn(start(*e.label),
         "the file ends after this label: " + who + " has no command (an empty job)");
  }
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

void MenuCheck::setting(const Entry& e, const LoadedField* next) {
  const LoadedField& f = e.first;
  const std::size_t p = start(f);
  const std::size_t eq = f.text.find('=');
  Text key = f.text.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  key = upper_case(key);
  Text value = f.text.substr(eq + 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  const bool more = comma_after(f) && next && lines_.line(start(*next)) == lines_.line(p);
  static const std::map<Text, std::size_t> kRoom = {{"D1", layout::kTitle1Width},
                                                    {"D2", layout::kTitle2Width},
                                                    {"B1", layout::kIdleWidth},
                                                    {"B2", layout::kIdleWidth},
                                                    {"B3", layout::kIdleWidth}};
  auto room = kRoom.find(key);
  if (room == kRoom.end()) {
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
    comma(start(*next),
          "the value of " + key + " ends at the comma before " + quote(next->text) +
              ", which is read as a new entry; put a value that holds a comma in double quotes",
          p, false);
  }
  if (value.size() > room->second) {
    warn(p, "the " + key + " value is " + std::to_string(value.size()) +
                " characters long; its place has room for " + std::to_string(room->second) +
                (key[0] == 'B' ? ", so it is cut" : ", so it is not centred"));
  }
}

// A "+" in a job splits it into lines; one right after a blank or after
// another "+" most likely belongs to a command ("date +%H", "g++").
void MenuCheck::plus_split(const Text& command, const Filled& entry, const std::string& who) {
  for (const std::size_t i : job_line_breaks(command)) {
    const bool doubled = i > 0 && command[i - 1] == '+';
    const bool option = i > 0 && command[i - 1] == ' ' && i + 1 < command.size() &&
                        command[i + 1] != ' ' && command[i + 1] != '+';
    if (!doubled && !option) continue;
    const std::vector<Text> pieces = job_lines(command);
    std::string list;
    for (std::size_t n = 0; n < pieces.size() && n < 6; ++n)
      list += (n == 0 ? "" : n + 1 == pieces.size() ? " and " : ", ") + quote(pieces[n], 20);
    if (pieces.size() > 6) list += ", ...";
    std::size_t pos = *entry.command + i;
    if (entry.command_quoted) ++pos;
    warn(pos, "the job of " + who + " is split at every \"+\" into the lines " + list +
                  "; a command that needs a \"+\" (such as \"date +%H\" or \"g++\") belongs in "
                  "a .BAT file");
    return;
  }
}

// The program each line of a job starts, as sh finds it where the job runs.
void MenuCheck::job_programs(const Text& command, const Filled& entry, const std::string& who) {
  for (const check::JobFinding& f :
       check::job_findings(command, who, c_.job_place(f_), c_.probe(), quote))
    warn_at(*entry.command + f.offset + (entry.command_quoted ? 1 : 0), severity_of(f.level),
            f.text);
  if (!c_.keeps_job_lines()) return;
  std::size_t from = 0;
  std::vector<std::size_t> ends = job_line_breaks(command);
  ends.push_back(command.size());
  for (const std::size_t end : ends) {
    c_.job_line(shown_, lines_.at(*entry.command + from + (entry.command_quoted ? 1 : 0)), who,
                command.substr(from, end - from));
    from = end + 1;
  }
}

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

// The field the author most likely meant runs from `from` to the end of its
// line, its trailing blanks left out, or with `last_field_apart` to the last
// comma on the line: the label of "D,Backup, full,BACKUP C: A:" holds every
// field but the last, which is the command. A line that holds a quote
// already is not told.
void MenuCheck::comma(std::size_t pos, std::string text, std::size_t from, bool last_field_apart) {
  std::size_t end = std::min(raw_.find_first_of("\r\n\x1a", from), raw_.size());
  const std::string_view line = std::string_view(raw_).substr(from, end - from);
  std::optional<check::QuoteSpan> span;
  const std::size_t last_comma = line.rfind(',');
  if (line.find('"') == std::string_view::npos &&
      (!last_field_apart || last_comma != std::string_view::npos)) {
    if (last_field_apart) end = from + last_comma;
    while (end > from && (raw_[end - 1] == ' ' || raw_[end - 1] == '\t')) --end;
    if (end > from)
      span = check::QuoteSpan{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(end)};
  }
  c_.comma(shown_, lines_.at(pos), std::move(text), span);
}

// Checks each field's own shape as it comes, and each entry once the field
// after it is read.
void MenuCheck::read(const LoadedField& field) {
  field_shape(field);
  last_ = field;
  if (field.role == LoadedField::first) {
    entry_done(&field);
    pending_ = Entry{field, std::nullopt, std::nullopt};
  } else if (pending_) {
    (field.role == LoadedField::label ? pending_->label : pending_->command) = field;
  }
}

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
  const Entry e = std::move(*pending_);
  pending_.reset();
  if (stopped_ || e.first.kind == LoadedField::skipped) return;
  entry(e, next, first_entry_);
  first_entry_ = false;
  if (e.first.kind == LoadedField::end_mark) stopped_ = true;
}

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
  const bool bom = p == 0 && raw_.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string what =
      bom                ? "the UTF-8 byte order mark at the start of the file"
      : f.text[0] == ' ' ? "a field that starts with a blank"
                         : quote(f.text, 20) + " (an entry starts with a letter, a digit or NAME=)";
  if (first_entry) {
    said_empty_ = true;
    warn(p, what + " is an end mark, so menushell stops reading at once: the menu is empty" +
                (bom ? "; save the file without it" : ""));
  } else if (int n = lines_with_content(static_cast<std::size_t>(f.end)); n > 0) {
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
  f.command.reset();
  if (e.command) f.command = start(*e.command);
  f.command_quoted = e.command && quoted(*e.command);
}

void MenuCheck::fkey_entry(const Entry& e) {
  const LoadedField& f = e.first;
  const std::size_t p = start(f);
  if (f.index == 0) {
    warn(p, "key 0 is never shown or used (the keys are 1 to 9, and 10)");
    return;
  }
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
  const std::size_t stop = raw_.find('\x1a');
  if (stop != std::string::npos && last_ && last_->at_end && last_->kind != LoadedField::end_mark &&
      last_->end <= stop) {
    bool content = false;
    for (std::size_t q = stop + 1; q < raw_.size() && !content; ++q) content = !filler(raw_[q]);
    if (content) warn(stop, "the end byte 26 here ends the file: what follows it is never read");
  }
}

// Where the entry that filled slot `i` last stands: its first field, or
// with `command` its command where it has one.
std::size_t MenuCheck::field_pos(const std::map<int, Filled>& defs, int i, bool command) {
  const Filled& e = defs.at(i);
  return command && e.command ? *e.command : e.first;
}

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
  if (present && i > items.count)
    warn(p, item_name(i) + " is not shown: the menu shows the first " +
                std::to_string(items.count) + " items from A, and " + item_name(items.first_hole) +
                " has no label");
  const std::size_t room = layout::item_label_width(i);
  if (present && i <= items.count && item.label.size() > room)
    warn(p, "the label of " + item_name(i) + " is " + std::to_string(item.label.size()) +
                " characters wide; its column has room for " + std::to_string(room));
  item_command(i, entry, i <= items.count);
}

// Where an item's command leads, by Enter and by a typed path through it.
void MenuCheck::item_command(int i, const Filled& entry, bool shown) {
  const Item& item = shell_.items[i];
  const std::size_t cp = field_pos(item_entry_, i, true);
  const std::optional<Text> by_enter = enter_submenu(item.command);
  const std::optional<Text> by_path = path_submenu(item.command);
  if (by_enter) {
    std::string path;
    const Found found = Checker::find(f_, *by_enter + ".MNU", path);
    if (shown || found == Found::ok)
      submenu(found, path, *by_enter, item_name(i), "choosing it", cp);
  } else if (shown && entry.command) {
    plus_split(item.command, entry, item_name(i));
    job_programs(item.command, entry, item_name(i));
  }
  if (by_enter == by_path) return;
  std::string text = "Enter and a typed path take " + item_name(i) + " differently: ";
  text += by_enter ? "Enter opens the submenu " + quote(*by_enter) : "Enter hands it off as a job";
  if (by_path) {
    std::string path;
    const Found found = Checker::find(f_, *by_path + ".MNU", path);
    text += ", but a typed path through it opens the menu " + quote(*by_path);
    if (found == Found::invalid) text += ", and ends menushell with \"Bad file number\"";
    if (found == Found::missing) text += ", and ends menushell with \"File not found\"";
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
  if (k <= keys.count) fkey_action_checks(k, entry);
}

// What pressing a shown key does: the program, file or menu it needs.
void MenuCheck::fkey_action_checks(int k, const Filled& entry) {
  const FKey& key = shell_.fkeys[k];
  const std::size_t cp = field_pos(key_entry_, k, true);
  std::string path;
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
    std::uint64_t size = 0;
    if (menushell_error(file_size(path, size)) == Error::none &&
        size % directory_record::kLength != 0)
      warn(cp, "the directory file " + leaf(path) + " is " + std::to_string(size) +
                   " bytes long, not a whole number of " +
                   std::to_string(directory_record::kLength) +
                   "-byte records: its short last record reads with NUL bytes");
  }
}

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
  std::vector<check::FindingStore::Note> notes;
  for (Cause& c : causes) {
    const std::size_t n = c.left_out;
    if (n == 0) continue;
    const std::size_t e = c.errors;
    notes.push_back({c.rank, c.rank == kLineEndsRank
                                 ? more_follow(n, e, "the line ends", "with --fix-line-ends")
                             : c.copy.several() ? more_follow(n, e, "the unquoted commas",
                                                              "once the fields that hold "
                                                              "them are in double quotes")
                                                : more_follow(n, e, "the unquoted comma",
                                                              "once the field that holds it "
                                                              "is in double quotes")});
  }
  print(notes);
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

enum Opt {
  kDirectory,
  kFixLineEnds,
  kJobDir,
  kRunDir,
  kLoginConf,
  kUser,
  kTrustedOwner,
  kSyntaxOnly,
  kFrom
};

constexpr cli::OptionInfo kOptions[] = {
    {'C', "directory", "DIR", kDirectory},
    {'\0', "fix-line-ends", "", kFixLineEnds},
    {'\0', "job-dir", "DIR", kJobDir},
    {'\0', "run-dir", "DIR", kRunDir},
    {'\0', "login-conf", "FILE", kLoginConf},
    {'\0', "user", "NAME", kUser},
    {'\0', "trusted-owner", "NAME", kTrustedOwner},
    {'\0', "syntax-only", "", kSyntaxOnly},
    {'\0', "from", "ADDR", kFrom},
};

const std::string kHelp =
    "   or: menushell-check --login-conf FILE [--user NAME [--from ADDR]]\n"
    "                       [--trusted-owner NAME] [--syntax-only]\n"
    "\n"
    "Reads menu files with menushell's own loader, starting at MAIN.MNU (or at each\n"
    "FILE) and following every submenu of items and of type " +
    fkey_type_letters({FkeyAction::submenu}) +
    " keys, each file once,\n"
    "and reports what would end menushell or not do what the file seems to say:\n"
    "\n"
    "  FILE:LINE:COLUMN: error: ...    menushell would end with an error report, or\n"
    "                                  cannot do what the file asks\n"
    "  FILE:LINE:COLUMN: warning: ...  it loads, but not as the author surely meant\n"
    "  FILE:LINE:COLUMN: note: ...     a .MNU file that no menu reaches, a menu\n"
    "                                  file run as a job, a user's folder that only\n"
    "                                  root may write\n"
    "\n"
    "MENU.HLP is checked too: the ? key is offered on every menu. So is the first\n"
    "word of each line of a job, as /bin/sh finds it, and whether NEXTJOB.BAT can\n"
    "be written.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  check the menus in DIR; file names are shown relative\n"
    "                       to it, and a second -C is taken relative to the first\n"
    "      --fix-line-ends  rewrite files whose lines end with LF alone to CR LF\n"
    "                       (a new file renamed over the old one, mode kept; a\n"
    "                       file with several names where it stands) and say\n"
    "                       which; a link only to your own file in a folder\n"
    "                       only you can write\n"
    "      --job-dir=DIR    menushell is run with --job-dir=DIR: check that it can\n"
    "                       write NEXTJOB.BAT in DIR, not in the menu folder\n"
    "      --run-dir=DIR    jobs run in DIR, not in the menu folder: look for the\n"
    "                       programs of jobs from there\n"
    "\n"
    "The settings file of login mode (menushell-login.conf(5)), instead of menus:\n"
    "      --login-conf=FILE\n"
    "                       report what is wrong with FILE as FILE:LINE:COLUMN:\n"
    "                       error lines, and whether it and each menu folder and\n"
    "                       PATH folder it names pass the trust test\n"
    "      --user=NAME      also show what the user NAME gets (section, menu\n"
    "                       folder, job folder, umask, PATH, idle time-out,\n"
    "                       locale, audit target) and the trust test of it,\n"
    "                       and check the rest of that login: the passwd\n"
    "                       entry, the home folder and the files PAM and sshd\n"
    "                       read from it, /etc/shells, the PAM services sshd,\n"
    "                       login and su, sshd's settings for the user (sshd -T,\n"
    "                       as root), and the programs of the user's menus\n"
    "                       that have a way out\n"
    "      --from=ADDR      the client address sshd's Match blocks see for\n"
    "                       --user (default 127.0.0.1)\n"
    "      --trusted-owner=NAME\n"
    "                       trust the files of NAME as well as root's\n"
    "      --syntax-only    read FILE only, without the trust test\n"
    "\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was found, 1 when something was, 2 for a wrong\n"
    "command line or a folder or file that cannot be read or rewritten, a link\n"
    "--fix-line-ends does not follow included (or a --user or --trusted-owner\n"
    "that names no account). With --user, warnings and notes alone give 0.\n"
    "\n"
    "See menushell-check(1), menushell-menus(5) and menushell-login.conf(5).\n";

const cli::ProgramInfo kProgram = {"menushell-check", "[-C DIR] [--fix-line-ends] [FILE...]", kHelp,
                                   kOptions};

// The options of the login settings check: nullopt when none is given; a
// request without a file when they are wrong together (refused on `err`).
std::optional<LoginCheckRequest> login_request(const cli::Parsed& cmd, std::ostream& err) {
  LoginCheckRequest r;
  bool menu_options = !cmd.operands.empty(), login_options = false, from_given = false;
  for (const cli::Given& g : cmd.options) {
    if (g.id == kDirectory || g.id == kFixLineEnds || g.id == kJobDir || g.id == kRunDir)
      menu_options = true;
    if (g.id == kUser || g.id == kTrustedOwner || g.id == kSyntaxOnly || g.id == kFrom)
      login_options = true;
    if (g.id == kLoginConf) r.file = g.value;
    if (g.id == kUser) r.user = g.value;
    if (g.id == kFrom) {
      r.from = g.value;
      from_given = true;
    }
    if (g.id == kTrustedOwner) r.trusted_owner = g.value;
    if (g.id == kSyntaxOnly) r.syntax_only = true;
  }
  if (r.file.empty() && !login_options) return std::nullopt;
  if (r.file.empty()) {
    err << cli::refusal(kProgram,
                        "--user, --from, --trusted-owner and --syntax-only go with --login-conf");
  } else if (from_given && r.user.empty()) {
    err << cli::refusal(kProgram, "--from goes with --user");
  } else if (from_given && !check::ip_address(r.from)) {
    err << cli::refusal(kProgram,
                        "--from needs an IPv4 or IPv6 address, not '" + cli::shown(r.from) + "'");
  } else if (menu_options) {
    err << cli::refusal(kProgram,
                        "--login-conf checks the settings file alone: no -C, "
                        "--fix-line-ends, --job-dir, --run-dir or menu file goes with it");
  } else {
    return r;
  }
  r.file.clear();
  return r;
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

// Prints the findings: the exit status.
int report(Checker& checker, std::ostream& out, std::ostream& err) {
  const std::size_t found = checker.print();
  out.flush();
  if (!out) {
    err << "menushell-check: cannot write the findings\n";
    return 2;
  }
  if (checker.trouble()) return 2;
  return found ? 1 : 0;
}

}  // namespace

std::vector<MenuJobLine> menu_job_lines(const std::string& folder) {
  std::vector<MenuJobLine> lines;
  if (std::string why; !usable_directory(folder, why)) return lines;
  // The checker's own findings are not wanted here: they go nowhere.
  std::ostream none(nullptr);
  Checker checker(false, none, none, host_tool_ops());
  checker.keep_job_lines(&lines);
  CheckedFolder& f = checker.folder(folder, folder == "/" ? folder : folder + "/");
  std::string path;
  if (Checker::find(f, "MAIN.MNU", path) != Found::ok) return lines;
  checker.enqueue(f, "MAIN", path);
  checker.run();
  return lines;
}

namespace {

int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const ToolFileOps& ops, const check::SystemPlaces& places) {
  const cli::Parsed cmd = cli::parse(kProgram, args);
  if (const std::optional<int> status = cli::answer(kProgram, cmd, out, err)) return *status;
  if (std::optional<LoginCheckRequest> login = login_request(cmd, err)) {
    if (login->file.empty()) return cli::kExitUsage;
    login->places = &places;
    return check_login_conf(*login, out, err);
  }
  std::string dir;
  bool fix = false;
  JobDirs job_dirs;
  for (const cli::Given& g : cmd.options) {
    if (g.id == kFixLineEnds) fix = true;
    if (g.id == kJobDir) job_dirs.job_dir = g.value;
    if (g.id == kRunDir) job_dirs.run_dir = g.value;
    if (g.id == kDirectory)
      dir = dir.empty() || g.value.starts_with('/') ? g.value : dir + "/" + g.value;
  }

  const std::string base = dir.empty() ? "." : dir;
  // A folder menushell refuses is refused with menushell's words.
  if (std::string why; !usable_directory(base, why)) {
    err << "menushell-check: " << cli::shown(base) << ": " << why << '\n';
    return 2;
  }
  std::vector<std::string> names;
  if (Error e = menushell_error(list_files(base, names)); e != Error::none) {
    err << "menushell-check: cannot read the folder " << cli::shown(base) << ": "
        << error_message(e) << '\n';
    return 2;
  }

  Checker checker(fix, out, err, ops, job_dirs);
  if (cmd.operands.empty()) {
    check_from_main(checker, base, names);
  } else {
    for (const std::string& file : cmd.operands) enqueue_given(checker, base, file, err);
    checker.run();
  }
  return report(checker, out, err);
}

}  // namespace

int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const ToolFileOps& ops) {
  return run_check(args, out, err, ops, check::system_places());
}

int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const check::SystemPlaces& places) {
  return run_check(args, out, err, host_tool_ops(), places);
}

}  // namespace ms
