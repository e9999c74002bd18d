// The command-line parser every program shares: what a line asks for, and
// how a wrong one is refused.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ms::cli {
namespace {

// A small made-up program with one option that takes a value and one that does not is put through
// the parser and the functions that write its texts. Parsing gives an action, the options, the
// operands and an error; answer then turns that result into output and an exit status, or into
// nothing when the program should run. The tests follow the same path, from parsing to answering
// to the exact texts.
enum { kDir, kUtf8 };
// The third field names the value in messages, as in "option '-C' needs a DIR"; left empty, it
// marks an option without a value, so "--utf8=yes" is refused.
constexpr OptionInfo kOptions[] = {{'C', "directory", "DIR", kDir}, {'u', "utf8", "", kUtf8}};
constexpr ProgramInfo kProgram = {"prog", "[-u] [-C DIR]", "Help body.\n", kOptions};

using Action = Parsed::Action;

// The options and operands are compared for refusals too: what came before the fault is kept, so
// "-ux" yields the utf8 option and then the error about -x.
struct Case {
  std::vector<std::string> args;
  Action action;
  std::vector<std::pair<int, std::string>> options;
  std::vector<std::string> operands;
  std::string error;
};

TEST(CommandLine, Parses) {
  const Case cases[] = {
      {{}, Action::run, {}, {}, ""},
      // Any order, repeats kept in order.
      {{"x", "-C", "a", "-u", "-C", "b", "y"},
       Action::run,
       {{kDir, "a"}, {kUtf8, ""}, {kDir, "b"}},
       {"x", "y"},
       ""},
      // Bundled and joined values.
      {{"-uCdir"}, Action::run, {{kUtf8, ""}, {kDir, "dir"}}, {}, ""},
      {{"-uC", "dir"}, Action::run, {{kUtf8, ""}, {kDir, "dir"}}, {}, ""},
      {{"--directory=a=b", "--utf8"}, Action::run, {{kDir, "a=b"}, {kUtf8, ""}}, {}, ""},
      {{"--directory="}, Action::run, {{kDir, ""}}, {}, ""},
      // A value is the next argument whatever it looks like.
      {{"--directory", "--help"}, Action::run, {{kDir, "--help"}}, {}, ""},
      {{"-C", "-u"}, Action::run, {{kDir, "-u"}}, {}, ""},
      // "--" ends the options; "-" is an operand.
      {{"--", "-C", "--help"}, Action::run, {}, {"-C", "--help"}, ""},
      {{"-", "-u"}, Action::run, {{kUtf8, ""}}, {"-"}, ""},
      // --help and --version win over what follows, not over what precedes.
      {{"-u", "--help", "-x"}, Action::help, {{kUtf8, ""}}, {}, ""},
      {{"--version", "--help"}, Action::version, {}, {}, ""},
      {{"-x", "--help"}, Action::refuse, {}, {}, "unknown option '-x'"},
      // Refusals.
      {{"-ux"}, Action::refuse, {{kUtf8, ""}}, {}, "unknown option '-x'"},
      {{"--bogus=1"}, Action::refuse, {}, {}, "unknown option '--bogus'"},
      {{"--dir"}, Action::refuse, {}, {}, "unknown option '--dir'"},
      {{"-C"}, Action::refuse, {}, {}, "option '-C' needs a DIR"},
      {{"--directory"}, Action::refuse, {}, {}, "option '--directory' needs a DIR"},
      {{"--utf8=yes"}, Action::refuse, {}, {}, "option '--utf8' takes no value"},
      {{"--help=me"}, Action::refuse, {}, {}, "option '--help' takes no value"},
      {{"--\x1b]0;owned\x07"}, Action::refuse, {}, {}, "unknown option '--\\033]0;owned\\007'"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(kProgram, c.args);
    // Brackets around each argument keep the boundaries visible in a failure message: "-uC"
    // followed by "dir" prints as [-uC][dir], unlike the single [-uCdir].
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(p.action, c.action) << line;
    // The parser's options are copied into pairs of id and value, so that one == compares their
    // order, repeats and values with the table.
    std::vector<std::pair<int, std::string>> got;
    for (const Given& g : p.options) got.emplace_back(g.id, g.value);
    EXPECT_EQ(got, c.options) << line;
    EXPECT_EQ(p.operands, c.operands) << line;
    EXPECT_EQ(p.error, c.error) << line;
  }
}

TEST(CommandLine, OperandsBeyondTheProgramsCountAreRefused) {
  ProgramInfo one = kProgram;
  // The limit is set on a copy. kProgram itself must keep accepting several operands, since the
  // table above expects both "x" and "y" to pass.
  one.max_operands = 1;
  EXPECT_EQ(parse(one, std::vector<std::string>{"a", "-u"}).action, Action::run);
  // With a limit of 1 the first surplus operand is the one named, b and not c, and its escape byte
  // appears as \033.
  const Parsed two = parse(one, std::vector<std::string>{"a", "b\x1b", "c"});
  EXPECT_EQ(two.action, Action::refuse);
  EXPECT_EQ(two.error, "unexpected argument 'b\\033'");
  // --help still wins over a stray operand before it.
  EXPECT_EQ(parse(one, std::vector<std::string>{"a", "b", "--help"}).action, Action::help);
}

TEST(CommandLine, AnswersHelpVersionAndRefusals) {
  std::ostringstream out, err;
  // Both streams are reused by the calls that follow, so the order counts: out is compared before
  // anything else can write to it, and err must hold the refusal alone, which also shows that
  // --help wrote nothing there.
  EXPECT_EQ(answer(kProgram, parse(kProgram, std::vector<std::string>{"--help"}), out, err), 0);
  EXPECT_EQ(out.str(), help_text(kProgram));
  EXPECT_EQ(answer(kProgram, parse(kProgram, std::vector<std::string>{"-x"}), out, err),
            kExitUsage);
  EXPECT_EQ(err.str(), refusal(kProgram, "unknown option '-x'"));
  // An empty result means there was nothing to answer and the program should go on with its work.
  EXPECT_EQ(answer(kProgram, parse(kProgram, std::vector<std::string>{"-u"}), out, err),
            std::nullopt);
  std::ostringstream broken;
  // With badbit set every write to the stream fails, so the version text is lost and the expected
  // status is 1, not the 0 of a printed answer.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(
      answer(kProgram, parse(kProgram, std::vector<std::string>{"--version"}), broken, err, 1), 1);
}

TEST(CommandLine, ShownArgumentsAreSafeAndShort) {
  EXPECT_EQ(shown("plain name"), "plain name");
  // Control bytes become a backslash and three octal digits: tab is 9, so \011; delete is 127, so
  // \177; escape is 27, so \033.
  EXPECT_EQ(shown("a\tb\x7f\x1b[2J"), "a\\011b\\177\\033[2J");
  EXPECT_EQ(shown("caf\xc3\xa9"), "caf\xc3\xa9");  // other bytes pass: the locale shows them
  const std::string huge(100000, 'x');
  // The cut comes after 200 characters and the dots are added to them, 203 in all; a text of
  // exactly 200, as below, stays whole.
  EXPECT_EQ(shown(huge), std::string(200, 'x') + "...");
  EXPECT_EQ(shown(std::string(200, 'x')), std::string(200, 'x'));
}

TEST(CommandLine, TextsOfTheProgram) {
  // The refusal is a single line made of the name, the error and the usage, with its line end
  // included, so a caller adds none.
  EXPECT_EQ(refusal(kProgram, "unknown option '-x'"),
            "prog: unknown option '-x' (usage: prog [-u] [-C DIR]; try --help)\n");
  EXPECT_EQ(help_text(kProgram), "Usage: prog [-u] [-C DIR]\nHelp body.\n");
  EXPECT_EQ(version_text(kProgram), std::string("prog ") + MENUSHELL_VERSION + "\n");
}

}  // namespace
}  // namespace ms::cli
