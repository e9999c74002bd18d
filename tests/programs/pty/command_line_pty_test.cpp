// The program's command line in a real terminal: --help and --version, the
// refusals (one line, status 2, the terminal as it was), and -C.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pty_harness.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// An unopenable file gives nullopt and an empty one gives "", so a test can tell a job file that
// was never written from one with nothing in it.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process that did not exit by itself, such as one killed by a signal, gives -1, which matches
// neither 0 nor 2.
int exit_status(const PtyProcess& p) {
  return WIFEXITED(p.status()) ? WEXITSTATUS(p.status()) : -1;
}

// Runs the program with `args` in a folder that holds MAIN.MNU and a
// subfolder "sub", and waits for it to end.
struct Finished {
  explicit Finished(const std::vector<std::string>& args)
      : p(MENUSHELL_BINARY, args, [] {
          PtyProcess::Options o;
          o.prepare = [](const std::string& dir) {
            std::ofstream(dir + "/MAIN.MNU") << "A,Item,CMD\r\n";
            fs::create_directory(dir + "/sub");
          };
          return o;
        }()) {
    // The result is kept rather than asserted here, because gtest's ASSERT macros cannot be used
    // in a constructor. Tests check ended before they read the status or output.
    ended = p.wait_exit();
  }
  PtyProcess p;
  bool ended = false;
};

TEST(CommandLineInTerminal, HelpAndVersionWriteTextOnly) {
  // --help takes effect before --bogus is looked at: the run ends with 0, not with the refusal's
  // 2.
  Finished help({"-u", "--help", "--bogus"});
  ASSERT_TRUE(help.ended);
  EXPECT_EQ(exit_status(help.p), 0);
  const std::string& out = help.p.output();
  EXPECT_TRUE(out.starts_with("Usage: menushell [-u] [-C DIR]\r\n")) << out;
  for (const char* word :
       {"MAIN.MNU", "MENU.HLP", "NEXTJOB.BAT", "-C, --directory=DIR", "-u, --utf8", "TERM",
        "ESCDELAY", "COLORTERM", "MENUSHELL_UTF8", "LC_ALL", "menushell-menus(5)"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no control sequence";
  EXPECT_TRUE(same_modes(help.p.modes_now(), help.p.modes_at_start()));

  Finished version({"--version"});
  ASSERT_TRUE(version.ended);
  EXPECT_EQ(exit_status(version.p), 0);
  // The literals are joined at compile time, so MENUSHELL_VERSION must itself be a string literal.
  EXPECT_EQ(version.p.output(), "menushell " MENUSHELL_VERSION "\r\n");
}

TEST(CommandLineInTerminal, RefusalsAreOneLineAndLeaveTheTerminalAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // what the one line starts with
  };
  // Each line is compared as a prefix, so an entry may stop early. After "--", "-C" counts as a
  // plain argument. Control bytes in a name come out as octal text, ESC as \033. A name of 100000
  // letters is cut to 200 plus "...", and a bad short option is named by its first letter alone.
  std::vector<Case> cases = {
      {{"--bogus"},
       "menushell: unknown option '--bogus' (usage: menushell [-u] [-C DIR]; try --help)"},
      {{"-u", "stray"}, "menushell: unexpected argument 'stray' (usage: menushell"},
      {{"--", "-C", "sub"}, "menushell: unexpected argument '-C'"},
      {{"-C"}, "menushell: option '-C' needs a DIR"},
      {{"-C", "nowhere"}, "menushell: nowhere: No such file or directory"},
      {{"-C", "sub", "-C", "sub"}, "menushell: sub: No such file or directory"},  // sub/sub
      {{"-C", "MAIN.MNU"}, "menushell: MAIN.MNU: Not a directory"},
      {{"--directory="}, "menushell: : No such file or directory"},
      {{"-C", "\x1b[2J\x1b]0;x\x07"}, "menushell: \\033[2J\\033]0;x\\007: No such file"},
      {{"-C", std::string(100000, 'd')},
       "menushell: " + std::string(200, 'd') + "...: File name too long"},
      {{"-x" + std::string(100000, 'x')}, "menushell: unknown option '-x' (usage:"},
  };
  for (const Case& c : cases) {
    Finished r(c.args);
    std::string label = c.args.front();
    // {"-C"} has no second argument to read. The long name adds just 20 letters to the label.
    if (c.args.size() > 1) {
      label += ' ';
      label += c.args[1].substr(0, 20);
    }
    ASSERT_TRUE(r.ended) << label;
    EXPECT_EQ(exit_status(r.p), 2) << label;
    const std::string& out = r.p.output();
    EXPECT_TRUE(out.starts_with(c.line)) << label << ": " << out.substr(0, 300);
    EXPECT_TRUE(out.ends_with("\r\n")) << label;
    // Together with the \r\n check at the end, a count of one proves that nothing precedes or
    // follows the single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << label << ": " << out.substr(0, 300);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << label;
    EXPECT_TRUE(same_modes(r.p.modes_now(), r.p.modes_at_start())) << label;
    EXPECT_FALSE(read_file(r.p.dir() + "/NEXTJOB.BAT").has_value()) << label;
  }
}

TEST(CommandLineInTerminal, UnreadableDirectoryIsRefused) {
  // Root reads every directory: as root, menushell runs as nobody, whose
  // folder it is.
  const bool root = geteuid() == 0;
  const std::vector<std::string> args = {"-C", "locked"};
  // setpriv takes the words after its own options as the command to run, so the program and then
  // its arguments must come last. Clearing the groups keeps root's supplementary groups from
  // granting access.
  std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        MENUSHELL_BINARY};
  as_nobody.insert(as_nobody.end(), args.begin(), args.end());
  PtyProcess p(root ? "/usr/bin/setpriv" : MENUSHELL_BINARY, root ? as_nobody : args, [root] {
    PtyProcess::Options o;
    // root is copied into the callback, which outlives the lambda that builds the options.
    o.prepare = [root](const std::string& dir) {
      fs::create_directory(dir + "/locked");
      if (root) {
        // The user 65534 must be able to pass through the test folder to reach "locked".
        chmod(dir.c_str(), 0755);
        if (chown((dir + "/locked").c_str(), 65534, 65534) != 0) return;
      }
      chmod((dir + "/locked").c_str(), 0300);  // enter, but not list
    };
    return o;
  }());
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(exit_status(p), 2);
  EXPECT_EQ(p.output(), "menushell: locked: Permission denied\r\n");
  // Listing is allowed again, which an ordinary user needs to delete the folder's tree.
  chmod((p.dir() + "/locked").c_str(), 0700);
}

TEST(CommandLineInTerminal, RunsInTheDirectoryAsIfStartedThere) {
  // Two -C in a row, the second relative to the first and named like an
  // option; the menu, the job file and everything else are in that folder.
  PtyProcess p(MENUSHELL_BINARY, {"-u", "--directory", "menus", "-C", "--odd"}, [] {
    PtyProcess::Options o;
    o.prepare = [](const std::string& dir) {
      fs::create_directories(dir + "/menus/--odd");
      // The file name is lower case here, unlike MAIN.MNU above, and must be found all the same.
      std::ofstream(dir + "/menus/--odd/main.mnu") << "A,Odd folder item,echo odd\r\n";
    };
    return o;
  }());
  ASSERT_TRUE(p.wait_until([&] { return p.screen().contains("Press any Key!"); }));
  p.send(" ");
  // Enter is sent only once the item is on screen, so that it picks the item.
  ASSERT_TRUE(p.wait_until(
      [&] { return p.screen().row_text(14).find("Odd folder item") != std::string::npos; }));
  p.send(keys::kEnter);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(exit_status(p), 0);
  // The item's third field becomes the second line, and the byte 0x1A ends the file. A missing
  // file is nullopt, which never equals a string.
  EXPECT_EQ(read_file(p.dir() + "/menus/--odd/NEXTJOB.BAT"), "ECHO OFF\r\necho odd\r\n\x1a"s);
  EXPECT_FALSE(read_file(p.dir() + "/NEXTJOB.BAT").has_value());
}

}  // namespace
}  // namespace ms::test
