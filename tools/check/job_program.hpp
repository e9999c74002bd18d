// The program a job line starts, found as /bin/sh finds it: the loop runs a
// job's lines as one sh script in the folder jobs run in, so the first word
// of each line (after its NAME=value words) is a keyword or builtin of sh, a
// path when it holds "/", or else a program in one of the PATH folders. The
// checker names the words sh would answer with "not found" before a user
// chooses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ms::check {

// Which names the PATH folders hold as programs, remembered: the jobs of a
// menu tree start the same few programs again and again. Only for a PATH
// of absolute folders, whose programs do not depend on where a job runs.
class PathCache {
 public:
  // Whether `name` is a program in a folder of `path`; nullopt when this
  // cache does not answer for that path.
  std::optional<bool> on_path(const std::string& name, const std::vector<std::string>& path);

 private:
  static constexpr std::size_t kMostNames = 4096;  // then it starts afresh
  std::vector<std::string> path_;
  std::unordered_map<std::string, bool> known_;
};

// Where the jobs of a menu folder run, and the PATH their sh searches.
struct JobPlace {
  std::string run_dir;            // host path of the folder jobs run in
  std::vector<std::string> path;  // the PATH folders in order ("" is run_dir)
  PathCache* cache = nullptr;     // for `path`, when given
  // False after a cd to a folder that only sh works out: names taken from
  // the folder are then not looked up.
  bool folder_known = true;
};

// The PATH of the checker's own environment, split at ":"; sh's default
// list when PATH is not set.
std::vector<std::string> own_path();

// What sh makes of the first word of a job line.
struct JobWord {
  enum class Kind {
    none,          // nothing to check: an empty line, a comment, an
                   // assignment alone, a line that starts with "(" or a
                   // redirection, or a name taken from the folder where
                   // the folder is not known
    builtin,       // a keyword or builtin of sh
    found,         // a program sh finds
    unchecked,     // holds $, a quote, a backquote, ~ or a pattern, or PATH
                   // is set before it: known only when sh expands it
    missing,       // no such program
    here_program,  // on no PATH folder, but a program of that name is in
                   // the folder jobs run in
    here_file,     // on no PATH folder; the folder jobs run in holds a file
                   // of that name that is no program (see `file`)
    no_run,        // a path to a file without run permission (see `file`)
    folder,        // a path to a folder
  };
  Kind kind = Kind::none;
  std::size_t offset = 0;  // where the word starts in the line
  std::string word;        // as the line spells it
  std::string name;        // as sh reads it: each backslash taken away
  std::string file;        // for here_file and no_run: the host path
  bool sets_path = false;  // for unchecked: an assignment to PATH comes first
  // For cd and chdir: the folder it goes to as plain text; nullopt when sh
  // works it out (no folder, a word it expands, an option).
  std::optional<std::string> cd_to;
};

// The first word of `line` and what sh finds for it from `place`.
JobWord job_word(std::string_view line, const JobPlace& place);

// A word of a job line as sh reads it, for the checks that look past the
// first word: quotes and backslashes taken away.
struct ShellWord {
  std::size_t offset = 0;  // where it starts in the line
  std::string text;
  bool expands = false;  // $, a backquote or a pattern outside single quotes
};

// One simple command of a job line: its words (assignments first, as the
// line gives them), without its redirections.
struct ShellCommand {
  std::vector<ShellWord> words;
  bool input_given = false;  // standard input is redirected, or a pipe
};

// The simple commands of `line`, split where sh splits them (; & | && || (
// ) and the end), a comment left out. A $(...) or backquote is one word
// that expands; what runs inside it is not looked at.
std::vector<ShellCommand> job_commands(std::string_view line);

// Whether a host file reads, with menushell's own loader, as a menu with
// at least one item. Files larger than `limit` bytes are not read (false).
// The loader only opens NAME.MNU in its folder, so the file is reached
// through a link in a scratch folder of the checker's own, made at the
// first use and removed with this object.
class MenuProbe {
 public:
  explicit MenuProbe(std::uint64_t limit);
  ~MenuProbe();
  MenuProbe(const MenuProbe&) = delete;
  MenuProbe& operator=(const MenuProbe&) = delete;

  bool is_menu(const std::string& file);

 private:
  std::uint64_t limit_;
  std::string scratch_;  // empty until made; "-" when it cannot be made
};

// A finding on a job line: what goes after "error: " (or "warning: ",
// "note: "), and where in the line it stands.
struct JobFinding {
  enum class Level { error, warning, note };
  Level level = Level::error;
  std::size_t offset = 0;
  std::string text;
};

// How the checker shows a text of a menu file in a finding.
using QuoteText = std::string (*)(std::string_view text, std::size_t limit);

// The finding on the program `w` that a job line of `who` ("item A", "F2")
// starts, or nullopt when sh finds it.
std::optional<JobFinding> job_finding(const JobWord& w, const std::string& who, MenuProbe& probe,
                                      QuoteText quote);

// The findings on every line of the job `command` (split at its "+" signs
// as the hand-off splits it), each offset from the start of the command.
// The lines run as one script, so a cd on one line moves the next ones.
std::vector<JobFinding> job_findings(std::string_view command, const std::string& who,
                                     const JobPlace& place, MenuProbe& probe, QuoteText quote);

}  // namespace ms::check
