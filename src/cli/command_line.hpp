// Command lines of the menushell programs: one parser, one form of usage
// line and error report, one --help/--version handling, so that every
// program (the menu, its tools) answers the same way.
//
// Parsing is pure: it reads the arguments and returns what they ask for.
// `answer` then writes what every program says the same way (help, version,
// a refusal); the rest is the caller's.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ms::cli {

// An option a program accepts besides --help and --version.
struct OptionInfo {
  char short_name;             // '\0' for a long-only option
  std::string_view long_name;  // without "--"; empty for a short-only option
  std::string_view value;      // name of its value in messages ("DIR"); empty: a flag
  int id;                      // the caller's code for it
};

// What a program says about itself.
struct ProgramInfo {
  std::string_view name;      // "menushell"
  std::string_view synopsis;  // what follows the name in the usage line
  std::string_view help;      // the --help text after the usage line
  std::span<const OptionInfo> options;
  // How many operands it takes; any more is a wrong command line.
  std::size_t max_operands = static_cast<std::size_t>(-1);
};

// One option as given, with its value ("" for a flag).
struct Given {
  int id;
  std::string value;
};

struct Parsed {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  std::vector<Given> options;  // in the order given, repeats kept
  std::vector<std::string> operands;
  std::string error;  // for refuse: what is wrong, one line, safe to show
};

// Parses `args` (without the program name). Options and operands may come in
// any order; "--" ends the options; "-" alone is an operand. Short flags may
// be bundled (-uC DIR); a value follows its option as the next argument or
// joined to it (-CDIR, --directory=DIR). The first --help or --version wins
// over the rest of the line unless an earlier argument is already wrong.
// Operands beyond `program.max_operands` are refused, the first of them named.
Parsed parse(const ProgramInfo& program, std::span<const std::string> args);

// The argument as it may be shown on a terminal in a message: control bytes
// and DEL as \ooo escapes, so that no argument can send a control sequence
// to the user's terminal, and cut with "..." beyond `limit` bytes.
std::string shown(std::string_view arg, std::size_t limit = 200);

// "Usage: NAME SYNOPSIS"
std::string usage_line(const ProgramInfo& program);
// The one line a refusal prints on stderr: "NAME: ERROR (usage: NAME SYNOPSIS)\n".
std::string refusal(const ProgramInfo& program, std::string_view error);
// The full --help text, ending in a line break.
std::string help_text(const ProgramInfo& program);
// "NAME VERSION\n", with the project version.
std::string version_text(const ProgramInfo& program);

// Exit statuses shared by the programs.
inline constexpr int kExitUsage = 2;

// Answers what `cmd` asks before the program runs: the --help or --version
// text on `out` (status 0, or `io_status` when it cannot be written), or the
// refusal line on `err` (kExitUsage). Nothing when the program is to run.
std::optional<int> answer(const ProgramInfo& program, const Parsed& cmd, std::ostream& out,
                          std::ostream& err, int io_status = kExitUsage);

}  // namespace ms::cli
