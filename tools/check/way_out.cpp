#include "way_out.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "job_program.hpp"

namespace ms::check {
namespace {

using Level = Finding::Level;

// When a row holds, given the command's arguments.
enum class Rule {
  always,
  unless_option,   // not with one of `options` (then the row `otherwise`, if any)
  with_option,     // only with one of `options`
  loop_pager,      // only where the loop's environment does not reach it,
                   // or with one of `options`
  interactive,     // only with no script or command to run, or with -i
  terminal_input,  // only when it reads the terminal
  awk_program,     // only when its program runs commands
};

struct Row {
  const char* names;  // blank-separated; "python*" also names python3.11
  Level level;
  Rule rule;
  const char* options;    // blank-separated, for the rule
  const char* otherwise;  // for unless_option: the row that holds then
  const char* allows;
  const char* instead;
};

// A new program is one row here.
const Row kRows[] = {
    {"vi vim vim.basic vim.tiny vim.nox vim.gtk3 nvim view ex vimdiff gvim nvi", Level::error,
     Rule::unless_option, "-Z", "rvim",
     ":! and :shell run commands (:set shell= picks any shell), and :e and :w open and write any "
     "file the account can",
     "nano -R with a fixed file name"},
    {"rvim rview", Level::warning, Rule::always, "", "",
     "it runs no commands, but :e and :w still open and write any file the account can",
     "nano -R with a fixed file name, or give it to another account"},
    {"nano pico", Level::error, Rule::unless_option, "-R --restricted", "",
     "^R reads and ^O writes any file the account can, and ^T runs a command",
     "nano -R with a fixed file name (restricted: that file only, no commands)"},
    {"emacs emacs-nox emacs-gtk emacs-lucid", Level::error, Rule::always, "", "",
     "M-! and M-x shell run commands, and C-x C-f opens any file",
     "nano -R with a fixed file name, or give it to another account"},
    {"ed", Level::error, Rule::always, "", "",
     "! runs a command, and e and w open and write any file",
     "red, which keeps to the folder it starts in and runs no command"},
    {"more pg", Level::error, Rule::always, "", "", "! runs a command, and v starts an editor",
     "less, which the loop makes secure with LESSSECURE=1"},
    {"less", Level::error, Rule::loop_pager, "", "",
     "! runs a command, v starts an editor and :e opens any file, unless LESSSECURE=1",
     "plain less, which the loop starts with LESSSECURE=1 (sudo and env -i drop it)"},
    {"man", Level::error, Rule::loop_pager, "-P --pager -H --html", "",
     "-P and --pager start any program as its pager, and its pager, less, runs commands unless "
     "LESSSECURE=1",
     "plain man, which pages through less with the loop's LESSSECURE=1"},
    {"find", Level::warning, Rule::with_option, "-exec -execdir -ok -okdir", "",
     "-exec and -ok run a command on each name found, and a name chosen by whoever can write "
     "the searched folders reaches that command (through {} in sh -c)",
     "find with -print and no command of its own"},
    {"awk gawk mawk nawk", Level::warning, Rule::awk_program, "", "",
     "system() and pipes to or from a command run shell commands, with what the input gives them",
     "an awk program without system() or pipes to commands"},
    {"git", Level::warning, Rule::always, "", "",
     "its pager and editor (commit, tag -a, rebase -i), the repository's hooks and its ! aliases "
     "run commands",
     "git --no-pager log or status on a repository only root can write, or give it to another "
     "account"},
    {"sh bash rbash dash zsh ksh mksh ksh93 csh tcsh fish", Level::error, Rule::interactive, "-i",
     "", "an interactive shell runs any command", "a script of its own, named by a fixed path"},
    {"python* perl* ruby* irb lua* tclsh* wish* node nodejs php*", Level::error, Rule::interactive,
     "-i", "", "its interactive prompt runs any command",
     "a script of its own, named by a fixed path"},
    {"su", Level::error, Rule::always, "", "",
     "a shell as another account (root's when none is named)",
     "give that work to another account; for one command as root, a sudoers entry that allows "
     "exactly it"},
    {"sudoedit", Level::error, Rule::always, "", "",
     "an editor as root ($SUDO_EDITOR, $VISUAL or $EDITOR, vi when none is set), which opens and "
     "writes any file",
     "a sudoers entry that allows one fixed command, never an editor"},
    {"ssh", Level::warning, Rule::always, "", "",
     "a shell on the other host, and its ~C escape opens forwardings from this one",
     "ssh -e none to an account there that has a ForceCommand of its own, or give it to another "
     "account"},
    {"ftp sftp lftp", Level::warning, Rule::always, "", "",
     "! runs a local command, and get, put and lcd read and write any local file the account can",
     "give file transfer to another account"},
    {"mail mailx bsd-mailx s-nail mutt neomutt", Level::error, Rule::terminal_input, "", "",
     "~! runs a command, ~v and ~e start an editor (vi when none is set), and | pipes a message "
     "to a command",
     "mail with a fixed text from a file (mail -s SUBJECT ADDRESS < FILE), or no mail at all"},
    {"screen tmux byobu", Level::error, Rule::always, "", "",
     "a new window starts a shell, and its command prompt runs programs",
     "give it to another account"},
    {"script", Level::warning, Rule::always, "", "",
     "it starts a shell ($SHELL, or the one -c names) and writes its record to any file the "
     "account can",
     "give it to another account"},
    {"crontab", Level::error, Rule::with_option, "-e", "",
     "-e starts an editor (vi when none is set) on the account's crontab, whose lines then run "
     "without the menu",
     "give it to another account"},
    {"mc", Level::error, Rule::always, "", "",
     "its command line and subshell run commands, and it opens and edits any file",
     "give it to another account"},
    {"gdb", Level::error, Rule::always, "", "", "shell and ! run commands",
     "give it to another account"},
};

// What the loop sets for every job; a job that sets them otherwise, or
// clears the environment, takes them away.
const std::map<std::string_view, std::string_view> kLoopValues = {
    {"LESSSECURE", "1"}, {"MANPAGER", "less"}, {"PAGER", "less"}};

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = std::min(s.find(' ', at), s.size());
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool names(const Row& row, std::string_view program) {
  for (std::string_view n : split(row.names)) {
    if (n.back() != '*') {
      if (n == program) return true;
      continue;
    }
    n.remove_suffix(1);
    if (!program.starts_with(n)) continue;
    const std::string_view rest = program.substr(n.size());
    if (std::all_of(rest.begin(), rest.end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
      return true;
  }
  return false;
}

const Row* row_named(std::string_view name) {
  for (const Row& r : kRows)
    if (names(r, name)) return &r;
  return nullptr;
}

// Whether `word` gives the option `option`: as itself, with its value
// after it ("-Pcat", "--pager=cat"), or a one-letter option among others
// ("-iq").
bool gives(std::string_view word, std::string_view option) {
  if (word == option) return true;
  if (option.starts_with("--")) return word.starts_with(std::string(option) + "=");
  if (option.size() != 2 || word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  return word.find(option[1]) != std::string_view::npos;
}

// The command's program, once the words that only start it are passed.
struct Call {
  std::size_t program = 0;  // index of its word; past the end: none
  std::string name;         // its last path part
  std::string under;        // "sudo", "doas", "pkexec" when it runs as root
  bool env_cleared = false;
  std::map<std::string, std::string> set;  // assignments before it
};

std::string last_part(const std::string& word) {
  return word.substr(word.rfind('/') + 1);
}

// Words that start the next word as a program.
bool keyword(std::string_view w) {
  static const char* const k[] = {"if",    "then",  "else", "elif", "do",
                                  "while", "until", "!",    "{",    "}"};
  return std::find(std::begin(k), std::end(k), w) != std::end(k);
}

// The options of env from words[i] on, and what they clear and unset in
// `c`; false when they make the rest a command line of its own (-S).
bool env_options(const std::vector<ShellWord>& words, std::size_t& i, Call& c) {
  while (i < words.size() && words[i].text.size() > 1 && words[i].text[0] == '-') {
    const std::string& o = words[i++].text;
    if (o == "-i" || o == "--ignore-environment") c.env_cleared = true;
    if (o == "-u" && i < words.size()) c.set[words[i++].text] = "";
    if (o.starts_with("--unset=")) c.set[o.substr(8)] = "";
    if (o == "-C" || o == "--chdir") ++i;
    if (o == "-S" || o.starts_with("--split-string")) return false;
  }
  if (i < words.size() && words[i].text == "-") c.env_cleared = true, ++i;
  return true;
}

// What the options of sudo, doas or pkexec leave: the program in the words
// after them, no program (they list, validate or forget), or `c` done as
// the shell or the editor they start.
enum class AsRoot { more, nothing, done };

// The options of sudo, doas or pkexec from words[i] on, and the
// assignments after them.
AsRoot root_options(const std::vector<ShellWord>& words, std::size_t& i, Call& c) {
  bool shell = false, edit = false;
  while (i < words.size() && words[i].text.size() > 1 && words[i].text[0] == '-') {
    const std::string& o = words[i++].text;
    if (o == "--") break;
    if (o == "-l" || o == "-v" || o == "-k" || o == "-K" || o == "-V" || o == "--list")
      return AsRoot::nothing;
    if (o == "-s" || o == "-i" || o == "--shell" || o == "--login") shell = true;
    if (o == "-e" || o == "--edit") edit = true;
    const bool valued =
        o.size() == 2 && std::string_view("ughpCDrtTUR").find(o[1]) != std::string_view::npos;
    if (valued || o == "--user") ++i;
  }
  while (i < words.size() && words[i].text.find('=') != std::string::npos) ++i;
  if (edit || (shell && i >= words.size())) {
    c.program = words.size();
    c.name = edit ? "sudoedit" : "sh";
    return AsRoot::done;
  }
  return AsRoot::more;
}

// The program that `words` run, through the programs that start another.
std::optional<Call> program_of(const std::vector<ShellWord>& words) {
  Call c;
  std::size_t i = 0;
  const auto skip_options = [&](std::string_view with_value) {
    while (i < words.size() && words[i].text.size() > 1 && words[i].text[0] == '-') {
      const std::string& w = words[i].text;
      ++i;
      if (w == "--") break;
      if (w.size() == 2 && with_value.find(w[1]) != std::string_view::npos) ++i;
    }
  };
  while (i < words.size()) {
    const ShellWord& w = words[i];
    if (w.expands) return std::nullopt;  // only sh knows what it names
    if (keyword(w.text)) {
      ++i;
      continue;
    }
    if (const std::size_t eq = w.text.find('=');
        eq != std::string::npos && eq > 0 && w.text.find('/') > eq) {
      c.set[w.text.substr(0, eq)] = w.text.substr(eq + 1);
      ++i;
      continue;
    }
    const std::string name = last_part(w.text);
    ++i;
    if (name == "exec") {
      skip_options("a");
    } else if (name == "command") {
      if (i < words.size() && (words[i].text == "-v" || words[i].text == "-V")) return std::nullopt;
      skip_options("");
    } else if (name == "nice" || name == "ionice" || name == "stdbuf" || name == "setsid" ||
               name == "nohup" || name == "time") {
      skip_options("nciote");
    } else if (name == "timeout") {
      skip_options("sk");
      ++i;  // the duration
    } else if (name == "busybox") {
      // Its next word is the program it acts as.
    } else if (name == "env") {
      if (!env_options(words, i, c)) return std::nullopt;
    } else if (name == "sudo" || name == "doas" || name == "pkexec") {
      c.under = name;
      c.env_cleared = true;  // each of them starts the program with an environment of its own
      const AsRoot then = root_options(words, i, c);
      if (then == AsRoot::nothing) return std::nullopt;
      if (then == AsRoot::done) return c;
    } else {
      c.program = i - 1;
      c.name = name;
      return c;
    }
  }
  return std::nullopt;
}

bool holds(const Row& row, const Call& c, const ShellCommand& cmd, const Row*& use) {
  const auto args_begin =
      cmd.words.begin() + static_cast<std::ptrdiff_t>(std::min(c.program + 1, cmd.words.size()));
  const auto any_option = [&] {
    for (std::string_view o : split(row.options))
      for (auto w = args_begin; w != cmd.words.end(); ++w)
        if (gives(w->text, o)) return true;
    return false;
  };
  const bool root = !c.under.empty();
  switch (row.rule) {
    case Rule::always:
      return true;
    case Rule::unless_option:
      if (!any_option()) return true;
      use = *row.otherwise ? row_named(row.otherwise) : nullptr;
      return use != nullptr || root;
    case Rule::with_option:
      return root || any_option();
    case Rule::loop_pager: {
      if (root || c.env_cleared || any_option()) return true;
      for (const auto& [name, value] : c.set)
        if (const auto it = kLoopValues.find(name); it != kLoopValues.end() && it->second != value)
          return true;
      return false;
    }
    case Rule::interactive: {
      if (any_option()) return true;
      if (c.program >= cmd.words.size()) return true;  // a shell sudo starts
      // A script, or a command of -c (-e, -E for perl, -m for python),
      // runs what the menu gives it; "-" reads the script from the input.
      for (auto w = args_begin; w != cmd.words.end(); ++w) {
        const std::string& t = w->text;
        if (t == "-c" || t == "-e" || t == "-E" || t == "-m" || t == "--eval") return false;
        if (!t.starts_with("-")) return false;
      }
      return !cmd.input_given;
    }
    case Rule::terminal_input:
      return root || !cmd.input_given;
    case Rule::awk_program: {
      for (auto w = args_begin; w != cmd.words.end(); ++w) {
        const std::string& t = w->text;
        if (t.find("system") != std::string::npos || t.find("|&") != std::string::npos) return true;
        for (std::size_t p = t.find('|'); p != std::string::npos; p = t.find('|', p + 1)) {
          std::size_t after = p + 1, before = p;
          while (after < t.size() && t[after] == ' ') ++after;
          while (before > 0 && t[before - 1] == ' ') --before;
          if ((after < t.size() && t[after] == '"') || (before > 0 && t[before - 1] == '"'))
            return true;
        }
      }
      return root;
    }
  }
  return true;
}

}  // namespace

std::vector<WayOut> way_outs(std::string_view line, const std::string& who) {
  std::vector<WayOut> out;
  for (const ShellCommand& cmd : job_commands(line)) {
    const std::optional<Call> c = program_of(cmd.words);
    if (!c) continue;
    const Row* row = row_named(c->name);
    if (!row) continue;
    const Row* use = row;
    if (!holds(*row, *c, cmd, use)) continue;
    if (!use) use = row;  // a safe form, but under sudo
    const bool root = !c->under.empty();
    const std::size_t at =
        c->program < cmd.words.size() ? cmd.words[c->program].offset : cmd.words.front().offset;
    std::string text = "the job of " + who + " starts " + c->name;
    if (root) text += " under " + c->under + ", as root";
    text += ", a way out of the menu: " + std::string(use->allows);
    if (root)
      text +=
          "; as root that reaches everything: give the operator a sudoers entry for one fixed "
          "command that has no way out, never " +
          c->name;
    else
      text += "; instead: " + std::string(use->instead);
    out.push_back({at, root ? Level::error : use->level, std::move(text)});
  }
  return out;
}

}  // namespace ms::check
