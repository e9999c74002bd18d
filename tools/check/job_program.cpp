/*
 * Predicts what sh will do with the lines of a job without running them. job_findings splits the
 * command into lines, job_word classifies the first word of each against the shell's words, the
 * file system and PATH, and job_finding turns that into an error, a warning, a note or nothing. A
 * copy of JobPlace carries each cd over to the lines after it, and a name that depends on an
 * unknown folder is passed over. job_commands is a separate splitter that takes quotes away and
 * yields whole commands. MenuProbe tells a menu from other files by loading it.
 */
#include "job_program.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "console/console.hpp"
#include "handoff/job_file.hpp"
#include "hosts/scripted_host.hpp"
#include "menu/menu_file.hpp"
#include "menu/shell.hpp"

namespace ms::check {

namespace {

// The reserved words and builtins of POSIX sh and of Debian's /bin/sh
// (dash), which sh runs without looking for a program.
const std::set<std::string_view> kShellWords = {
    "!",       "{",        "}",        "case",   "do",    "done",    "elif",   "else",
    "esac",    "fi",       "for",      "if",     "in",    "then",    "until",  "while",
    ".",       ":",        "[",        "alias",  "bg",    "break",   "cd",     "chdir",
    "command", "continue", "echo",     "eval",   "exec",  "exit",    "export", "false",
    "fc",      "fg",       "getopts",  "hash",   "jobs",  "kill",    "local",  "printf",
    "pwd",     "read",     "readonly", "return", "set",   "shift",   "test",   "times",
    "trap",    "true",     "type",     "ulimit", "umask", "unalias", "unset",  "wait",
};

// The PATH of /bin/sh when its environment has none.
constexpr std::string_view kDefaultPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Bytes that end a word of sh (outside quotes).
bool word_end(char c) {
  // Line ends are not in this set; breaks_word adds them for job_commands.
  return c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' ||
         c == '(' || c == ')';
}

// Bytes after which the word means something only sh's expansion knows:
// parameters, commands, quotes and patterns.
bool expanded(char c) {
  // The ~ is left out because it expands just at the start of a word, which read_word checks by
  // position.
  return c == '$' || c == '`' || c == '"' || c == '\'' || c == '*' || c == '?' || c == '[';
}

// One word from `at`: its bytes as sh reads them (a backslash takes the
// byte after it as it is), and whether sh would expand it.
struct Word {
  // begin and end are a range in the line, end excluded. text can be shorter than that range,
  // because backslashes are dropped from it.
  std::size_t begin = 0, end = 0;
  std::string text;
  bool expands = false;
};

Word read_word(std::string_view line, std::size_t at) {
  Word w;
  w.begin = at;
  std::size_t i = at;
  for (; i < line.size() && !word_end(line[i]); ++i) {
    if (line[i] == '\\') {
      if (++i < line.size()) w.text += line[i];
      continue;
    }
    // An escaped byte never reaches this test, so \$x is plain text while $x expands.
    if (expanded(line[i]) || (line[i] == '~' && i == at)) w.expands = true;
    w.text += line[i];
  }
  w.end = i;
  return w;
}

// The NAME of a NAME=value word, or nullopt.
std::optional<std::string_view> assigned_name(std::string_view word) {
  const std::size_t eq = word.find('=');
  if (eq == 0 || eq == std::string_view::npos) return std::nullopt;
  // Setting bit 0x20 folds upper case onto lower case. "A1=x" yields A1, but "1A=x" yields nothing
  // and is then taken as the name of a program.
  const auto letter = [](char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
  if (!letter(word[0])) return std::nullopt;
  for (std::size_t i = 1; i < eq; ++i)
    if (!letter(word[i]) && !(word[i] >= '0' && word[i] <= '9')) return std::nullopt;
  return word.substr(0, eq);
}

// The folder of a cd whose name ends at `at`, when it is plain text.
std::optional<std::string> cd_folder(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // A leading - is an option or the previous folder, neither of which can be told from the line.
  // The nullopt makes follow_cd treat the folder as unknown from then on.
  if (at == line.size() || word_end(line[at]) || line[at] == '-') return std::nullopt;
  const Word w = read_word(line, at);
  if (w.expands || w.text.empty()) return std::nullopt;
  return w.text;
}

enum class Entry { none, program, file, folder };

// What a host path is for sh: a program (a file it may run), another file,
// a folder, or nothing.
Entry entry_at(const std::string& path) {
  struct stat st;
  // stat follows links, so a link is judged by its target and a dangling one counts as nothing.
  if (::stat(path.c_str(), &st) != 0) return Entry::none;
  // Tested before the permission, because on a folder the x bit means that it may be entered, not
  // run.
  if (S_ISDIR(st.st_mode)) return Entry::folder;
  if (::access(path.c_str(), X_OK) == 0) return Entry::program;
  return Entry::file;
}

std::string in_folder(const std::string& dir, const std::string& name) {
  // A run folder of "." adds nothing, so "a.sh" stays "a.sh", while "jobs" gives "jobs/a.sh".
  return (dir.empty() || dir == ".") ? name : dir + "/" + name;
}

// Whether a name is looked for in the folder the job runs in: a relative
// path, or any name when PATH holds a relative folder.
bool from_folder(const JobWord& w, const JobPlace& place) {
  if (w.name.find('/') != std::string::npos) return w.name[0] != '/';
  // An empty PATH entry stands for the current folder, so it counts as relative here.
  return std::any_of(place.path.begin(), place.path.end(),
                     [](const std::string& dir) { return dir.empty() || dir[0] != '/'; });
}

// Whether `name` is a program in one of the PATH folders of `place`.
bool on_path(const std::string& name, const JobPlace& place) {
  if (place.cache)
    if (const std::optional<bool> known = place.cache->on_path(name, place.path)) return *known;
  for (const std::string& dir : place.path) {
    const std::string folder = dir.empty()     ? place.run_dir
                               : dir[0] == '/' ? dir
                                               : in_folder(place.run_dir, dir);
    // A file without run permission does not end the search: the next PATH folder is still tried.
    if (entry_at(in_folder(folder, name)) == Entry::program) return true;
  }
  return false;
}

// The order matters. Shell words need no file, so they come before the test for an unknown folder;
// that test comes before any lookup that would use run_dir; and PATH comes before the run folder,
// which serves just to give a more helpful finding.
JobWord looked_up(JobWord w, const JobPlace& place) {
  if (kShellWords.count(w.name)) {
    w.kind = JobWord::Kind::builtin;
    return w;
  }
  if (!place.folder_known && from_folder(w, place)) {
    w.kind = JobWord::Kind::none;
    return w;
  }
  if (w.name.find('/') != std::string::npos) {
    const std::string path = w.name[0] == '/' ? w.name : in_folder(place.run_dir, w.name);
    switch (entry_at(path)) {
      case Entry::none:
        w.kind = JobWord::Kind::missing;
        break;
      case Entry::program:
        w.kind = JobWord::Kind::found;
        break;
      case Entry::file:
        w.kind = JobWord::Kind::no_run;
        w.file = path;
        break;
      case Entry::folder:
        w.kind = JobWord::Kind::folder;
        break;
    }
    return w;
  }
  if (on_path(w.name, place)) {
    w.kind = JobWord::Kind::found;
    return w;
  }
  const std::string here = in_folder(place.run_dir, w.name);
  // With the folder unknown, a name gets this far if all PATH folders are absolute. That PATH
  // search still holds, but there is no folder to look in for a hint, so the name is plainly
  // missing.
  const Entry e = place.folder_known ? entry_at(here) : Entry::none;
  w.kind = e == Entry::program ? JobWord::Kind::here_program
           : e == Entry::file  ? JobWord::Kind::here_file
                               : JobWord::Kind::missing;
  if (e == Entry::file) w.file = here;
  return w;
}

}  // namespace

std::optional<bool> PathCache::on_path(const std::string& name,
                                       const std::vector<std::string>& path) {
  // The cache serves one PATH at a time. Another absolute PATH replaces it and drops the
  // remembered names; a PATH with a relative or empty entry is refused and leaves the cache as it
  // was. Answers are not refreshed, so a program installed later is not noticed while its name is
  // remembered.
  if (path != path_) {
    const bool absolute = std::all_of(path.begin(), path.end(), [](const std::string& dir) {
      return !dir.empty() && dir[0] == '/';
    });
    if (!absolute) return std::nullopt;
    path_ = path;
    known_.clear();
  }
  if (const auto it = known_.find(name); it != known_.end()) return it->second;
  if (known_.size() == kMostNames) known_.clear();
  bool found = false;
  for (const std::string& dir : path)
    found = found || entry_at(in_folder(dir, name)) == Entry::program;
  known_.emplace(name, found);
  return found;
}

std::vector<std::string> own_path() {
  const char* env = std::getenv("PATH");
  const std::string_view path = env ? std::string_view(env) : kDefaultPath;
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const std::size_t colon = path.find(':', at);
    // Empty pieces are kept because they mean the run folder: "/bin::/usr/bin" gives "/bin", ""
    // and "/usr/bin". A PATH that is set but empty gives one empty entry, not the default list.
    out.emplace_back(path.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) return out;
    at = colon + 1;
  }
}

// Each turn of the loop passes one assignment. For "LANG=C ls -l" the first turn skips LANG=C and
// the second looks up ls, at offset 7.
JobWord job_word(std::string_view line, const JobPlace& place) {
  JobWord out;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size() || line[at] == '#' || word_end(line[at])) return out;
    const Word w = read_word(line, at);
    out.offset = w.begin;
    out.word = std::string(line.substr(w.begin, w.end - w.begin));
    // Digits right before < or > are a descriptor number, not a program: "2>log" must not be
    // reported as a missing program named 2.
    const bool redirection =
        w.end < line.size() && (line[w.end] == '<' || line[w.end] == '>') &&
        std::all_of(w.text.begin(), w.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (redirection) return JobWord{};
    if (const std::optional<std::string_view> name = assigned_name(out.word)) {
      // A quote or backslash in the value may hold blanks: where the next
      // word starts is then sh's to say.
      const bool quoted = out.word.find_first_of("\"'`\\") != std::string::npos;
      // After an assignment to PATH, the folders in place.path are no longer those sh will search,
      // so a lookup would prove nothing.
      if (*name == "PATH" || quoted) {
        out.kind = JobWord::Kind::unchecked;
        out.sets_path = *name == "PATH";
        return out;
      }
      at = w.end;
      continue;
    }
    // A lone [ is the test command, although expanded() also takes that byte for the start of a
    // pattern.
    if (w.expands && w.text != "[") {
      out.kind = JobWord::Kind::unchecked;
      return out;
    }
    out.name = w.text;
    if (out.name == "cd" || out.name == "chdir") out.cd_to = cd_folder(line, w.end);
    return looked_up(std::move(out), place);
  }
}

namespace {

bool breaks_word(char c) {
  return word_end(c) || c == '\n' || c == '\r';
}

// The end of a $(...) or ${...} that starts at `at` (on its bracket): the
// byte after the bracket that closes it, quotes inside skipped.
std::size_t past_group(std::string_view line, std::size_t at) {
  // Depth counts brackets of the opening kind alone. In "$(a (b) c) d" from 1 it rises to 2 at the
  // inner bracket, and the result is 10, just after the outer one. A group that is never closed
  // runs to the end of the line.
  const char open = line[at], close = open == '(' ? ')' : '}';
  int depth = 0;
  for (std::size_t i = at; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      ++i;
    } else if (c == '\'') {
      const std::size_t q = line.find('\'', i + 1);
      i = q == std::string_view::npos ? line.size() : q;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return i + 1;
    }
  }
  return line.size();
}

// The word that starts at `at`, with quotes and backslashes taken away;
// `end` is where it stops.
ShellWord shell_word(std::string_view line, std::size_t at, std::size_t& end) {
  // Unlike read_word, this joins quoted parts into the word: a"b c"d is one word with the text "ab
  // cd" and the end 7.
  ShellWord w;
  w.offset = at;
  std::size_t i = at;
  const auto expansion = [&](std::size_t from) {
    // $name, ${...}, $(...) or `...`: kept as written, marked.
    w.expands = true;
    // For $name just the $ is taken here; the letters of the name then pass through the caller's
    // loop as ordinary bytes.
    std::size_t to = from + 1;
    if (line[from] == '`') {
      const std::size_t q = line.find('`', to);
      to = q == std::string_view::npos ? line.size() : q + 1;
    } else if (to < line.size() && (line[to] == '(' || line[to] == '{')) {
      to = past_group(line, to);
    }
    w.text.append(line.substr(from, to - from));
    return to;
  };
  while (i < line.size() && !breaks_word(line[i])) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 < line.size()) w.text += line[i + 1];
      i += 2;
    } else if (c == '\'') {
      // Nothing between single quotes marks the word as expanding. Without a closing quote the
      // rest of the line belongs to the word.
      const std::size_t q = line.find('\'', i + 1);
      const std::size_t stop = q == std::string_view::npos ? line.size() : q;
      w.text.append(line.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (c == '"') {
      ++i;
      // Between double quotes, $ and a backquote still expand, but pattern bytes and ~ are plain
      // text.
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) {
          w.text += line[i + 1];
          i += 2;
        } else if (line[i] == '$' || line[i] == '`') {
          i = expansion(i);
        } else {
          w.text += line[i++];
        }
      }
      ++i;
    } else if (c == '$' || c == '`') {
      i = expansion(i);
    } else {
      if (c == '*' || c == '?' || c == '[' || (c == '~' && i == at)) w.expands = true;
      w.text += c;
      ++i;
    }
  }
  // A trailing backslash or an unclosed quote moves i one past the line, so the end is cut back.
  end = std::min(i, line.size());
  return w;
}

}  // namespace

// "A=1 ls <in | wc" gives two commands: A=1 with ls, whose input is given by the redirection, and
// wc, whose input is given by the pipe.
std::vector<ShellCommand> job_commands(std::string_view line) {
  std::vector<ShellCommand> out;
  ShellCommand cmd;
  // Closes the current command and starts the next one. Commands without words are dropped, so a
  // doubled separator adds nothing. The flag piped belongs to the command that follows, not to the
  // one just closed.
  const auto finish = [&](bool piped) {
    if (!cmd.words.empty()) out.push_back(std::move(cmd));
    cmd = ShellCommand{};
    cmd.input_given = piped;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // Reached just where a word could start; in a#b the # is taken by shell_word as part of the
      // word.
      break;
    } else if (c == ';' || c == '(' || c == ')' || c == '\n') {
      finish(false);
      ++i;
    } else if (c == '&') {
      finish(false);
      i += i + 1 < line.size() && line[i + 1] == '&' ? 2 : 1;
    } else if (c == '|') {
      const bool either = i + 1 < line.size() && line[i + 1] == '|';
      finish(!either);
      i += either ? 2 : 1;
    } else {
      // Looks past digits for a redirection without consuming them. In "2>&1" the 2, the > and the
      // & are passed and 1 is the word it names; in "12 x" no redirection follows, so 12 is read
      // as a word from i.
      std::size_t j = i;
      while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
      std::size_t end = 0;
      if (j < line.size() && (line[j] == '<' || line[j] == '>')) {
        // A redirection and the word it names.
        if (line[j] == '<' && (j == i || line.substr(i, j - i) == "0")) cmd.input_given = true;
        const char op = line[j++];
        if (j < line.size() &&
            (line[j] == '>' || line[j] == '&' || line[j] == '|' || (op == '<' && line[j] == '<')))
          ++j;
        if (j < line.size() && line[j] == '-') ++j;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
        if (j < line.size() && !breaks_word(line[j])) shell_word(line, j, end);
        // end is still 0 when no word followed the operator, and j then decides where to go on.
        i = std::max(end, j);
        continue;
      }
      cmd.words.push_back(shell_word(line, i, end));
      i = std::max(end, i + 1);
    }
  }
  finish(false);
  return out;
}

namespace {

// Where sh stands after the cd of `w` from `place`.
void follow_cd(const JobWord& w, JobPlace& place) {
  // Once the folder is unknown it stays so for the rest of the job, even after a later cd to an
  // absolute path.
  if (!w.cd_to || !place.folder_known) {
    place.folder_known = false;
    return;
  }
  // cd_folder never gives an empty name, so the first byte can be read.
  const std::string to = (*w.cd_to)[0] == '/' ? *w.cd_to : in_folder(place.run_dir, *w.cd_to);
  // A cd that fails leaves sh where it was, with a message of its own.
  if (entry_at(to) == Entry::folder) place.run_dir = to;
}

}  // namespace

std::optional<JobFinding> job_finding(const JobWord& w, const std::string& who, MenuProbe& probe,
                                      QuoteText quote) {
  using Kind = JobWord::Kind;
  using Level = JobFinding::Level;
  // The finding shows the word as the line spells it, whereas the answer of sh below uses the name
  // with its backslashes taken away.
  const std::string starts = "the job of " + who + " starts " + quote(w.word, 40);
  const auto answers = [&](const std::string& what) {
    return "sh answers " + quote(w.name + ": " + what, 60);
  };
  JobFinding f{Level::error, w.offset, ""};
  switch (w.kind) {
    case Kind::none:
    case Kind::builtin:
    case Kind::found:
      return std::nullopt;
    case Kind::unchecked:
      f.level = Level::warning;
      f.text = w.sets_path ? "the job of " + who +
                                 " sets PATH before the program it starts, so where sh finds "
                                 "that program was not checked"
                           : starts +
                                 ", which sh expands only when it runs the job: what it names "
                                 "was not checked";
      return f;
    case Kind::here_program:
      f.text = starts + ", a program of the folder the job runs in, but sh does not look here; " +
               "write " + quote("./" + w.name, 40) + " (as it stands, " + answers("not found") +
               ")";
      return f;
    case Kind::here_file:
    case Kind::no_run:
      // Asked before the permission is reported, because advice to use chmod would mislead for a
      // menu file that was named without .MNU.
      if (probe.is_menu(w.file)) {
        f.level = Level::note;
        f.text = starts +
                 ", a file that holds a menu, but it runs as a job; a submenu's name "
                 "ends in .MNU";
        return f;
      }
      if (w.kind == Kind::no_run) {
        f.text = starts + ", which has no run permission: " + answers("Permission denied") +
                 "; make it executable with chmod +x";
        return f;
      }
      // A plain file in the run folder is not found by sh either, so it shares the text for
      // missing programs below.
      break;
    case Kind::folder:
      f.text = starts + ", which is a folder: " + answers("Permission denied");
      return f;
    case Kind::missing:
      break;
  }
  f.text = starts +
           (w.name.find('/') != std::string::npos
                ? ", which does not exist: "
                : ", which is neither a command of sh nor a program on PATH: ") +
           answers("not found");
  return f;
}

std::vector<JobFinding> job_findings(std::string_view command, const std::string& who,
                                     const JobPlace& place, MenuProbe& probe, QuoteText quote) {
  std::vector<JobFinding> out;
  const Text text(command);
  std::size_t from = 0;
  // The breaks are positions of separators, and the size of the command closes the last line. For
  // "cd x+ls", with a break at 4, the lines are [0, 4) and [5, 7), and a finding on ls gets the
  // offset 5.
  std::vector<std::size_t> ends = job_line_breaks(text);
  ends.push_back(command.size());
  // A copy, so that a cd in this job does not move the caller's place for other jobs.
  JobPlace here = place;
  for (const std::size_t end : ends) {
    const JobWord w = job_word(command.substr(from, end - from), here);
    if (std::optional<JobFinding> f = job_finding(w, who, probe, quote)) {
      f->offset += from;
      out.push_back(std::move(*f));
    }
    // Followed after the line has been judged, so a cd affects just the lines after it.
    if (w.kind == JobWord::Kind::builtin && (w.name == "cd" || w.name == "chdir"))
      follow_cd(w, here);
    from = end + 1;
  }
  return out;
}

MenuProbe::MenuProbe(std::uint64_t limit) : limit_(limit) {}

MenuProbe::~MenuProbe() {
  // The marker "-" is not a folder the probe made; without this test remove_all would delete an
  // entry of that name in the current folder.
  if (scratch_.empty() || scratch_ == "-") return;
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

bool MenuProbe::is_menu(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > limit_)
    return false;
  if (scratch_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/menushell-check-XXXXXX";
    // mkdtemp writes the final name into pattern itself. A failure is remembered as "-", so later
    // calls give up at once instead of trying again.
    scratch_ = ::mkdtemp(pattern.data()) ? pattern : "-";
  }
  if (scratch_ == "-") return false;
  std::error_code ec;
  // The link needs an absolute target, since a relative one would be resolved from the scratch
  // folder.
  const std::string target = std::filesystem::absolute(file, ec).string();
  const std::string link = scratch_ + "/PROBE.MNU";
  if (ec || ::symlink(target.c_str(), link.c_str()) != 0) return false;
  ScriptedHost host;
  Console con(host, scratch_);
  bool items = false;
  {
    // The inner block ends the shell's life before the link is removed.
    Shell shell(con);
    shell.menu_name = "PROBE";
    const bool loaded = !load_menu_outcome(shell);
    // Closes the menu slot whether or not the load succeeded.
    con.close_abandoned(kMenuSlot);
    for (int i = 1; i <= 20 && loaded; ++i) items = items || is_present(shell.items[i].label);
  }
  ::unlink(link.c_str());
  // The link is gone by now, which lets the next call create PROBE.MNU again; symlink fails when
  // the name exists.
  return items;
}

}  // namespace ms::check
