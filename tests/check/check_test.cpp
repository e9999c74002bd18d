// menushell-check on small fixture folders: the exact line each finding
// prints, the clean demo, loops and large folders, the line-end fix, the
// folder NEXTJOB.BAT goes to, the command line, and arbitrary bytes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cause_copy.hpp"
#include "run_check.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The account that stands for an operator when the tests run as root, who
// may write anywhere; none otherwise.
const passwd* operator_account() {
  // Null means that the tests already run as an ordinary user, or that the system has no account
  // of that name; callers take both as "run as you are". The entry sits in storage that a later
  // account lookup may overwrite, so copy out what must last.
  return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

// Owns a folder with a unique name for one test and removes it with everything in it when the
// object goes out of scope. Several of them can live side by side, as when a test needs the menus
// and the jobs' folder apart.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the unique name over the six X, so this must be a writable array and not a
    // pointer to a literal. The folder comes out as mode 0700, which is why tests that let another
    // user in change its mode first.
    char tmpl[] = "/tmp/menushell-check-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // With an error code remove_all throws nothing for a failed removal, as a destructor must not.
    // The price is silence: a folder whose mode forbids removing its files would just stay behind,
    // so a test that takes away write permission gives it back first.
    fs::remove_all(dir_, ec);
  }
  // A copy would be a second owner of the same path, and the first of the two to go would delete
  // the folder under the other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& dir() const { return dir_; }
  // A file that starts with "#!" is a program (mode 0755 unless given).
  void write(const std::string& name, const std::string& bytes, mode_t mode = 0) const {
    // The stream is a temporary that ends with its statement, so the bytes are in the file before
    // its mode is set. An existing file is truncated and refilled, not replaced, so other hard
    // links to it see the new bytes. Setting the mode afterwards makes it independent of the
    // umask; mode 0 means "choose by the content", so a file without any permission cannot be
    // asked for here.
    const std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(p.c_str(), mode ? mode : bytes.starts_with("#!") ? 0755 : 0644);
  }
  std::string read(const std::string& name) const {
    // Binary, so that CR and LF come back as they stand on disk. A file that cannot be opened
    // gives an empty string and no failure, so compare with the expected bytes rather than test
    // for emptiness.
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  std::string dir_;
};

// The programs x, y and z that the fixtures' jobs start, on PATH for every
// test.
class JobPrograms : public ::testing::Environment {
 public:
  // Runs once before the first test. Putting the folder in front of PATH makes the three names
  // resolve to these scripts even where the host has programs of the same name, and the checker
  // processes that tests start inherit the setting.
  void SetUp() override {
    for (const char* name : {"x", "y", "z"}) bin_.write(name, "#!/bin/sh\n");
    ::chmod(bin_.dir().c_str(), 0755);  // an operator's PATH too
    // The pointer leads into the environment itself. The new value is put together as a string of
    // its own before setenv replaces the old one, so nothing is read after it has been
    // overwritten.
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin_.dir() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }

 private:
  // Must last as long as the tests do: once it is destroyed, PATH names a folder that is gone and
  // every fixture job that starts x, y or z would become a finding.
  TempFolder bin_;
};
// Registered while globals are initialised, which is before the tests are run, as the framework
// requires. The framework takes ownership and deletes the object, so nothing here may delete it.
[[maybe_unused]] const auto* const kJobPrograms =
    ::testing::AddGlobalTestEnvironment(new JobPrograms);

// Runs the checker on the fixture folder, with `more` placed after the folder option:
// {"--fix-line-ends"} becomes -C DIR --fix-line-ends. File names in `more` are relative to that
// folder.
Outcome check_dir(const TempFolder& f, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-C", f.dir()};
  args.insert(args.end(), more.begin(), more.end());
  return check(args);
}

// A help text that causes no finding: its only line ends with CR LF, it holds no byte 26, and its
// 6 bytes are not a whole number of 128-byte blocks. A change that breaks one of these adds a
// MENU.HLP line to the output of nearly every test here.
const std::string kHelp = "Keys\r\n";

// Each case compares the whole output, so a change of wording, place or order shows up, and so
// does an extra finding. A new kind of finding may therefore need new expected lines in cases that
// were written for something else.
TEST(CheckFindings, EachFindingPrintsItsLine) {
  struct Case {
    const char* what;
    // File name to bytes. An entry with empty bytes makes an empty file, which is a different case
    // from leaving the name out.
    std::map<std::string, std::string> files;  // MENU.HLP added unless given
    // Every line the checker prints, in order. Left empty, it says that the folder is clean and
    // also fixes the expected exit status at 0.
    std::string expected;
  };
  // Places are line:column, both from 1, counted in bytes of the file. In "A,Sales,sales.mnu" the
  // label takes columns 3 to 7 and the comma 8, so the submenu is reported at 1:9. With a label of
  // 40 w the job x stands at column 44 and a bare LF at 45. The help text of whole blocks is 120
  // dashes, CR LF, "Last" and CR LF: 120 + 2 + 4 + 2 = 128 bytes; adding or dropping one byte
  // there would turn that case into a clean one.
  const std::vector<Case> cases = {
      // Errors: what would end the program.
      {"no MAIN.MNU",
       {},
       "MAIN.MNU:1:1: error: MAIN.MNU does not exist: menushell ends at its start with \"File "
       "not found\"\n"},
      {"empty menu file",
       {{"MAIN.MNU", ""}},
       "MAIN.MNU:1:1: error: the file holds no entry: menushell ends with \"Input past end\" "
       "when it loads this menu\n"},
      {"missing submenu of an item",
       {{"MAIN.MNU", "A,Sales,sales.mnu\r\n"}},
       "MAIN.MNU:1:9: error: item A opens the submenu SALES.MNU, which does not exist: choosing "
       "it ends menushell with \"File not found\"\n"},
      {"submenu without a name",
       {{"MAIN.MNU", "A,Odd,.MNU\r\n"}},
       "MAIN.MNU:1:7: error: item A names the submenu \"\", which is not a valid file name: "
       "choosing it ends menushell with \"Bad file number\"\n"},
      {"missing submenu of a U key",
       {{"MAIN.MNU", "A,One,x\r\n1U,Tools,TOOLS\r\n"}},
       "MAIN.MNU:2:10: error: F1 opens the submenu TOOLS.MNU, which does not exist: pressing F1 "
       "ends menushell with \"File not found\"\n"},
      {"missing program of an E key",
       {{"MAIN.MNU", "A,One,x\r\n1E,Editor,EDIT\r\n"}},
       "MAIN.MNU:2:11: error: F1 starts EDIT.EXE, which does not exist: pressing F1 ends "
       "menushell with \"File not found\"\n"},
      {"program that cannot be started",
       {{"MAIN.MNU", "A,One,x\r\n1E,Editor,EDIT\r\n"}, {"EDIT.EXE", "not a program"}},
       "MAIN.MNU:2:11: error: F1 starts EDIT.EXE, which cannot be started (no run permission, "
       "or not a program): pressing F1 ends menushell with \"Bad file mode\"\n"},
      {"missing ROLVEK of a D key",
       {{"MAIN.MNU", "A,One,x\r\n2D,Roll,\r\n1B,Job,y\r\n"}},
       "MAIN.MNU:2:1: error: F2 starts ROLVEK.EXE, which does not exist: pressing F2 ends "
       "menushell with \"File not found\"\n"},
      {"no help text",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", ""}},
       "MENU.HLP:1:1: error: the help text is empty: the ? key, offered on every menu, ends "
       "menushell with \"Input past end\"\n"},
      {"programs sh does not find, DOS commands among them",
       {{"MAIN.MNU", "A,Run,nosuch --now\r\nB,List,DIR /W+CLS\r\n1B,Key,./gone\r\n"}},
       "MAIN.MNU:1:7: error: the job of item A starts \"nosuch\", which is neither a command"
       " of sh nor a program on PATH: sh answers \"nosuch: not found\"\n"
       "MAIN.MNU:2:8: error: the job of item B starts \"DIR\", which is neither a command of"
       " sh nor a program on PATH: sh answers \"DIR: not found\"\n"
       "MAIN.MNU:2:15: error: the job of item B starts \"CLS\", which is neither a command "
       "of sh nor a program on PATH: sh answers \"CLS: not found\"\n"
       "MAIN.MNU:3:8: error: the job of F1 starts \"./gone\", which does not exist: sh "
       "answers \"./gone: not found\"\n"},
      {"a program of the menu folder named without ./",
       {{"MAIN.MNU", "A,Backup,backup\r\n"}, {"backup", "#!/bin/sh\n"}},
       "MAIN.MNU:1:10: error: the job of item A starts \"backup\", a program of the folder "
       "the job runs in, but sh does not look here; write \"./backup\" (as it stands, sh "
       "answers \"backup: not found\")\n"},
      {"a program without run permission",
       {{"MAIN.MNU", "A,Notes,./notes.sh\r\n"}, {"notes.sh", "echo notes\n"}},
       "MAIN.MNU:1:9: error: the job of item A starts \"./notes.sh\", which has no run "
       "permission: sh answers \"./notes.sh: Permission denied\"; make it executable with "
       "chmod +x\n"},
      // Jobs sh runs: its keywords and builtins, programs on PATH, a program
      // of the folder named with ./ (after a cd, of the folder it went to),
      // and lines that start no program; and what a type E key starts is no
      // job of sh's.
      {"jobs whose programs sh finds",
       {{"MAIN.MNU",
         "A,Builtins,cd /tmp+echo hi+[ -d . ]+: nothing\r\n"
         "B,On PATH,ls -l+FOO=1 x\r\n"
         "C,Here,./tool --help\r\n"
         "D,Compound,if true; then y; fi+(cd / && z)+# a comment+\r\n"
         // A cd holds for the lines after it.
         "E,Moved,cd /bin+./sh -c x\r\n"
         "F,Moved elsewhere,cd $HOME+./run.sh\r\n"
         "1B,Key,z\r\n"
         "2E,Program,TOOL.SH\r\n"},
        {"tool", "#!/bin/sh\n"},
        {"TOOL.SH", "#!/bin/sh\n"}},
       ""},
      {"an end byte 26 inside the help text",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", "Keys\r\nMore\x1a\r\nLast\r\n"}},
       "MENU.HLP:2:1: warning: this line holds the end byte 26, which ends the help text: "
       "the ? key does not show this line, nor anything after it\n"},
      {"an end byte 26 after the last help line",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", "Keys\r\nLast\r\n\x1a"}},
       "MENU.HLP:2:1: warning: the end byte 26 right after this line ends the help text: the"
       " ? key does not show this line\n"},
      {"a help text of whole 128-byte blocks",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", std::string(120, '-') + "\r\nLast\r\n"}},
       "MENU.HLP:2:1: warning: MENU.HLP is 128 bytes long, a whole number of 128-byte "
       "blocks, so the ? key does not show its last line; end the file with one more CR LF\n"},
      {"a help text without its last line end",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", "Keys\r\nLast"}},
       "MENU.HLP:2:1: warning: the help text ends without a line end after this line: the ? "
       "key does not show it; end it with CR LF\n"},
      {"LF line ends in the help text",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"MENU.HLP", "Keys\nLast\n"}},
       "MENU.HLP:1:5: warning: this line ends with LF alone (2 lines): the help viewer needs"
       " CR LF: it reads the text across such line ends in pieces of 255 bytes, breaks a "
       "line after each piece, and never shows the last piece; --fix-line-ends rewrites them"
       "\n"},

      // Warnings: it loads, but not as the file seems to say.
      // A cause of many findings leads them; of the rest only those that a
      // copy without the cause has too are shown, and a note counts the others.
      {"LF line ends: the cause, a real finding, and what follows from the cause",
       {{"MAIN.MNU", "A," + std::string(40, 'w') + ",x\nB,Two,y\nC,Three,z\n"}},
       "MAIN.MNU:1:45: warning: this line ends with LF alone (3 lines): menushell needs CR LF "
       "and reads such a line and the next as one field; --fix-line-ends rewrites them\n"
       "MAIN.MNU:1:1: warning: the label of item A is 40 characters wide; its column has room "
       "for 32\n"
       // The jobs that run into the next line ("xB") are not found.
       "MAIN.MNU:1:45: error: 4 more follow from the line ends, 1 of them an error, and go away "
       "with --fix-line-ends\n"},
      // An error among them makes the last line an error, for those who
      // look for errors alone.
      {"LF line ends that hide an error",
       {{"MAIN.MNU", "1U,Tools,TOOLS\nA,One,x\n"}, {"TOOLS.MNU", "A,Tool,x\r\n"}},
       "MAIN.MNU:1:15: warning: this line ends with LF alone (2 lines): menushell needs CR LF "
       "and reads such a line and the next as one field; --fix-line-ends rewrites them\n"
       "MAIN.MNU:1:15: error: 3 more follow from the line ends, 1 of them an error, and go away "
       "with --fix-line-ends\n"
       "TOOLS.MNU:1:1: note: no menu reaches this file\n"},
      {"an unquoted comma: the cause, a real finding, and what follows from the cause",
       {{"MAIN.MNU",
         "A," + std::string(40, 'w') + ",x\r\nB,Two,y\r\nD,Backup, full,BACKUP C: A:\r\n"}},
       "MAIN.MNU:3:16: warning: this line holds more fields than item D takes: its label is "
       "\"Backup\" and its command \"full\", and \"BACKUP C: A:\" starts a new entry; put a "
       "label or command that holds a comma in double quotes\n"
       "MAIN.MNU:1:1: warning: the label of item A is 40 characters wide; its column has room "
       "for 32\n"
       "MAIN.MNU:3:16: note: 4 more follow from the unquoted comma and go away once the field "
       "that holds it is in double quotes\n"},
      {"an unquoted comma in a setting",
       {{"MAIN.MNU", "A,One,x\r\nD1=Sales, North\r\n"}},
       "MAIN.MNU:2:11: warning: the value of D1 ends at the comma before \"North\", which is read "
       "as a new entry; put a value that holds a comma in double quotes\n"
       "MAIN.MNU:2:11: note: 1 more follows from the unquoted comma and goes away once the field "
       "that holds it is in double quotes\n"},
      // Both: the line ends first, then the comma as the lines with CR LF
      // show it; what follows from either is counted for the line ends.
      {"LF line ends and an unquoted comma",
       {{"MAIN.MNU", "A," + std::string(40, 'w') + ",x\nB,Two,y\nD,Backup, full,BACKUP C: A:\n"}},
       "MAIN.MNU:1:45: warning: this line ends with LF alone (3 lines): menushell needs CR LF "
       "and reads such a line and the next as one field; --fix-line-ends rewrites them\n"
       "MAIN.MNU:3:16: warning: this line holds more fields than item D takes: its label is "
       "\"Backup\" and its command \"full\", and \"BACKUP C: A:\" starts a new entry; put a "
       "label or command that holds a comma in double quotes\n"
       "MAIN.MNU:1:1: warning: the label of item A is 40 characters wide; its column has room "
       "for 32\n"
       "MAIN.MNU:1:45: error: 5 more follow from the line ends, 1 of them an error, and go away "
       "with --fix-line-ends\n"},
      {"directory file with a short record",
       {{"MAIN.MNU", "A,One,x\r\n1S,Phones,PHONES.DIR\r\n"}, {"PHONES.DIR", std::string(200, 'a')}},
       "MAIN.MNU:2:11: warning: the directory file PHONES.DIR is 200 bytes long, not a whole "
       "number of 176-byte records: its short last record reads with NUL bytes\n"},
      {"missing directory file",
       {{"MAIN.MNU", "A,One,x\r\n1S,Phones,PHONES.DIR\r\n"}},
       "MAIN.MNU:2:11: warning: F1 searches PHONES.DIR, which does not exist: the search "
       "creates it empty and finds nothing\n"},
      {"Enter and a path disagree",
       {{"MAIN.MNU", "A,Count,wc -l menus/*.MNU\r\n"}},
       "MAIN.MNU:1:9: warning: Enter and a typed path take item A differently: Enter hands it "
       "off as a job, but a typed path through it opens the menu \"WC -L MENUS/*\", and ends "
       "menushell with \"File not found\"\n"},
      {"label starting with blanks",
       {{"MAIN.MNU", "A,    Indented,x\r\n"}},
       "MAIN.MNU:1:3: warning: the blanks before this label are dropped; put it in double "
       "quotes to keep them\n"},
      {"quote that does not hold the whole label",
       {{"MAIN.MNU", "A,\"Big\" Deal,x\r\nB,Two,y\r\n"}},
       "MAIN.MNU:1:9: warning: text after the closing quote is read as a field of its own; put "
       "the whole field in quotes\n"
       "MAIN.MNU:1:9: error: the job of item A starts \"Deal\", which is neither a command of sh "
       "nor a program on PATH: sh answers \"Deal: not found\"\n"
       "MAIN.MNU:1:14: warning: this line holds more fields than item A takes: its label is "
       "\"Big\" and its command \"Deal\", and \"x\" starts a new entry; put a label or command "
       "that holds a comma in double quotes\n"
       "MAIN.MNU:1:14: warning: \"x\" is a small letter: item letters are the capitals A to T, "
       "so this entry is read and dropped\n"
       "MAIN.MNU:2:1: warning: the label of item x is read from the next line (\"B\"): its own "
       "line holds fewer fields than an entry takes\n"
       "MAIN.MNU:2:7: warning: \"y\" is a small letter: item letters are the capitals A to T, so "
       "this entry is read and dropped\n"
       "MAIN.MNU:2:7: warning: the file ends after this line, which holds no label for item y\n"},
      {"items beyond T",
       {{"MAIN.MNU", "A,One,x\r\nU,Twenty-one,y\r\n"}},
       "MAIN.MNU:2:1: warning: \"U\" lies beyond T: the menu has items A to T only, so this "
       "entry is read and dropped\n"},
      {"a gap in the item letters",
       {{"MAIN.MNU", "A,One,x\r\nB,Two,y\r\nD,Four,z\r\n"}},
       "MAIN.MNU:3:1: warning: item D is not shown: the menu shows the first 3 items from A, and "
       "item C has no label\n"},
      {"label wider than its column",
       {{"MAIN.MNU", "A," + std::string(33, 'w') + ",x\r\n"}},
       "MAIN.MNU:1:1: warning: the label of item A is 33 characters wide; its column has room "
       "for 32\n"},
      {"function-key label wider than its place",
       {{"MAIN.MNU", "A,One,x\r\n1B," + std::string(31, 'w') + ",y\r\n"}},
       "MAIN.MNU:2:1: warning: the label of F1 is 31 characters wide; its place has room for "
       "30\n"},
      {"type letter without an action",
       {{"MAIN.MNU", "A,One,x\r\n1u,Tools,TOOLS\r\n"}},
       "MAIN.MNU:2:2: warning: the type letter \"u\" names no action, so F1 hands its command "
       "off as a job (the types are B, C, D, E, M, S and U, in capitals)\n"
       "MAIN.MNU:2:10: error: the job of F1 starts \"TOOLS\", which is neither a command of sh "
       "nor a program on PATH: sh answers \"TOOLS: not found\"\n"},
      {"a plus that splits a command",
       {{"MAIN.MNU", "A,Hour,date +%H\r\nB,Build,make+g++ x.c\r\nC,Batch,RUN.BAT +x\r\n"}},
       "MAIN.MNU:1:13: warning: the job of item A is split at every \"+\" into the lines "
       "\"date \" and \"%H\"; a command that needs a \"+\" (such as \"date +%H\" or \"g++\") "
       "belongs in a .BAT file\n"
       "MAIN.MNU:1:14: error: the job of item A starts \"%H\", which is neither a command of sh "
       "nor a program on PATH: sh answers \"%H: not found\"\n"
       "MAIN.MNU:2:14: error: the job of item B starts \"g\", which is neither a command of sh "
       "nor a program on PATH: sh answers \"g: not found\"\n"
       "MAIN.MNU:2:16: warning: the job of item B is split at every \"+\" into the lines "
       "\"make\", \"g\", \"\" and \" x.c\"; a command that needs a \"+\" (such as \"date +%H\" "
       "or \"g++\") belongs in a .BAT file\n"
       "MAIN.MNU:2:18: error: the job of item B starts \"x.c\", which is neither a command of sh "
       "nor a program on PATH: sh answers \"x.c: not found\"\n"
       // ".BAT" keeps the job whole: one line, whose program sh looks for on PATH.
       "MAIN.MNU:3:9: error: the job of item C starts \"RUN.BAT\", which is neither a command "
       "of sh nor a program on PATH: sh answers \"RUN.BAT: not found\"\n"},
      {"a settings line by accident",
       {{"MAIN.MNU", "A=1,One,x\r\nB,Two,y\r\n"}},
       "MAIN.MNU:1:1: warning: \"A=1\" is read as a settings line, because an \"=\" stands "
       "within its first four characters; the name \"A\" is unknown, so it is ignored, and the "
       "fields after it start new entries\n"
       // Then "One" starts item O, whose command is the B of the next line.
       "MAIN.MNU:1:5: warning: item O is not shown: the menu shows the first 2 items from A, and "
       "item A has no label\n"
       "MAIN.MNU:2:1: warning: the command of item O is read from the next line (\"B\"): its own "
       "line holds fewer fields than an entry takes\n"
       "MAIN.MNU:2:3: warning: the file ends after this line, which holds no command for item T\n"
       "MAIN.MNU:2:3: warning: item T is not shown: the menu shows the first 2 items from A, and "
       "item A has no label\n"},
      {"unknown setting",
       {{"MAIN.MNU", "D3=Third\r\nA,One,x\r\n"}},
       "MAIN.MNU:1:1: warning: unknown setting \"D3\": the line is ignored (the settings are D1, "
       "D2, B1, B2 and B3)\n"},
      {"content after an end mark",
       {{"MAIN.MNU", "A,One,x\r\n# more items\r\nB,Two,y\r\n"}},
       "MAIN.MNU:2:1: warning: \"# more items\" (an entry starts with a letter, a digit or "
       "NAME=) is an end mark, so menushell stops reading here: 1 line after it is never "
       "read\n"},
      {"content after the end byte",
       {{"MAIN.MNU",
         "A,One,x\r\n\x1a"
         "B,Two,y\r\n"}},
       "MAIN.MNU:2:1: warning: the end byte 26 here ends the file: what follows it is never "
       "read\n"},
      {"a first line that reads as an empty menu",
       {{"MAIN.MNU", "; Main menu\r\nA,One,x\r\n"}},
       "MAIN.MNU:1:1: warning: \"; Main menu\" (an entry starts with a letter, a digit or NAME=) "
       "is an end mark, so menushell stops reading at once: the menu is empty\n"},
      {"a byte order mark",
       {{"MAIN.MNU",
         "\xEF\xBB\xBF"
         "A,One,x\r\n"}},
       "MAIN.MNU:1:1: warning: the UTF-8 byte order mark at the start of the file is an end "
       "mark, so menushell stops reading at once: the menu is empty; save the file without "
       "it\n"},
      {"a last line without its line end",
       {{"MAIN.MNU", "A,One,x\r\nD2=Title"}},
       "MAIN.MNU:2:1: warning: the file ends right after \"D2=Title\", so menushell never acts "
       "on it: end the line with CR LF, and put no end byte 26 right after it\n"},

      {"a job whose program sh expands",
       {{"MAIN.MNU", "A,Edit,$EDITOR notes\r\nB,Run,PATH=/opt/bin tool\r\n"}},
       "MAIN.MNU:1:8: warning: the job of item A starts \"$EDITOR\", which sh expands only "
       "when it runs the job: what it names was not checked\n"
       "MAIN.MNU:2:7: warning: the job of item B sets PATH before the program it starts, so "
       "where sh finds that program was not checked\n"},

      // Notes.
      {"a menu file that runs as a job",
       {{"MAIN.MNU", "A,Net,NET.MENU\r\n"}, {"NET.MENU", "A,Net,x\r\n"}},
       "MAIN.MNU:1:7: note: the job of item A starts \"NET.MENU\", a file that holds a menu,"
       " but it runs as a job; a submenu's name ends in .MNU\n"},
      {"a menu that no menu reaches",
       {{"MAIN.MNU", "A,One,x\r\n"}, {"OLD.MNU", "A,Old,x\r\n"}},
       "OLD.MNU:1:1: note: no menu reaches this file\n"},
  };
  // Each case gets a new folder, so no file of an earlier case can turn up as an unreached menu or
  // satisfy a submenu that should be absent.
  for (const Case& c : cases) {
    // The checks below do not stop the loop when they fail, so the trace is what tells which case
    // a failure belongs to.
    SCOPED_TRACE(c.what);
    TempFolder f;
    // Looks for the name and not for content, so the case with an empty help text keeps its empty
    // file. It also means that this table cannot express a folder without MENU.HLP; that has a
    // test of its own.
    if (!c.files.count("MENU.HLP")) f.write("MENU.HLP", kHelp);
    for (const auto& [name, bytes] : c.files) f.write(name, bytes);
    Outcome r = check_dir(f);
    EXPECT_EQ(r.out, c.expected);
    // One finding of any severity gives status 1: the cases that expect nothing but a note, such
    // as the unreached OLD.MNU, expect 1 as well.
    EXPECT_EQ(r.status, c.expected.empty() ? 0 : 1);
    EXPECT_EQ(r.err, "");
  }
}

// The one folder here that deliberately gets no help text. The job x is on PATH and the menu is
// sound, so the absent file has to be the only finding.
TEST(CheckFindings, MissingHelpTextIsAnError) {
  TempFolder f;
  f.write("MAIN.MNU", "A,One,x\r\n");
  Outcome r = check_dir(f);
  EXPECT_EQ(r.out,
            "MENU.HLP:1:1: error: MENU.HLP does not exist: the ? key, offered on every menu, ends "
            "menushell with \"File not found\"\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CheckFolders, TheDemoIsClean) {
  // A copy, as the loop's --demo makes one: the source may be read-only.
  TempFolder f;
  // The target already exists, so the contents of the demo land directly in it, subfolders
  // included, and MAIN.MNU is at the top where the checker looks for it.
  fs::copy(MENUSHELL_SOURCE_DIR "/examples/demo", f.dir(), fs::copy_options::recursive);
  Outcome r = check_dir(f);
  // Not even a note is allowed. The demo's jobs are looked up on the PATH of the machine that runs
  // the test, so a demo job that names an uncommon program would fail here.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The demo's main menu saved with LF line ends: the line ends are named
// first, and all that follows from them is one note.
TEST(CheckFolders, TheDemoWithLfLineEndsNamesTheCauseFirst) {
  TempFolder f;
  for (const auto& e : fs::directory_iterator(MENUSHELL_SOURCE_DIR "/examples/demo"))
    fs::copy(e.path(), f.dir() + "/" + e.path().filename().string());
  std::string menu = f.read("MAIN.MNU");
  // Turns each CR LF of the demo menu into a bare LF. The other files keep their line ends, so
  // MAIN.MNU is the only one with this cause.
  std::erase(menu, '\r');
  f.write("MAIN.MNU", menu);
  // Counted from the menu itself, so that the number expected in the first finding stays right
  // when the demo gains or loses lines.
  const std::size_t lines = static_cast<std::size_t>(std::count(menu.begin(), menu.end(), '\n'));
  Outcome r = check_dir(f);
  std::istringstream out(r.out);
  std::string first, note, rest;
  // The output is split by position: the cause on the first line, the summary of what follows from
  // it on the second. A finding printed between the two would land in `note` and fail its check.
  std::getline(out, first);
  std::getline(out, note);
  // The delimiter is a NUL byte, which the output does not hold, so this takes all the remaining
  // lines at once.
  std::getline(out, rest, '\0');
  EXPECT_TRUE(first.starts_with("MAIN.MNU:") &&
              first.find(": warning: this line ends with LF alone (" + std::to_string(lines) +
                         " lines)") != std::string::npos)
      << r.out;
  // Errors among them: jobs that run into the next line are not found.
  EXPECT_TRUE(note.starts_with("MAIN.MNU:") &&
              note.find(" more follow from the line ends, ") != std::string::npos &&
              note.ends_with(" and go away with --fix-line-ends"))
      << r.out;
  // Unreached-menu notes on other files may remain, since menus that run together hide their
  // submenus. A further line about the main menu itself would mean that a consequence of the line
  // ends was listed instead of counted.
  EXPECT_EQ(rest.find("MAIN.MNU"), std::string::npos) << r.out;  // the other menus' notes
  EXPECT_EQ(r.status, 1);
}

// The copies without a cause, and the places of their findings given back
// in the file's own columns.
TEST(CheckCopies, CopiesKeepTheFilesPlaces) {
  // An empty line gets its CR too, and the last line, which already ends with CR LF, does not get
  // a second one.
  EXPECT_EQ(ms::check::with_cr_line_ends("\nA,x\nB,y\r\n"), "\r\nA,x\r\nB,y\r\n");

  // The ranges are byte offsets from 0 with the end left out. Bytes 2 to 5 are "x, y"; the second
  // line starts at 10 and the third at 19, so 21 to 24 are "p, q".
  const std::string file = "A,x, y,z\r\nB,Two,w\r\nC,p, q,r\r\n";
  std::vector<std::pair<int, int>> added;
  const std::string copy = ms::check::with_quotes(file, {{2, 6}, {21, 25}}, added);
  EXPECT_EQ(copy, "A,\"x, y\",z\r\nB,Two,w\r\nC,\"p, q\",r\r\n");
  // The added quotes are listed as line and column in the copy, from 1. In A,"x, y",z the opening
  // quote is column 3 and the closing one column 8, counted with the first quote already in place.
  EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{1, 3}, {1, 8}, {3, 3}, {3, 8}}));

  // Takes findings with the places they have in the quoted copy and answers for places in the
  // file, by taking off one column for each added quote that stands before the finding on its
  // line.
  ms::check::CopyFindings findings(added);
  findings.add(3, 10, "warning: after both quotes");
  findings.add(3, 3, "warning: at the opening quote");
  findings.add(3, 5, "warning: between the quotes");
  findings.add(2, 5, "warning: a line without quotes");
  using ms::check::fingerprint;
  EXPECT_TRUE(findings.has(fingerprint(3, 8, "warning: after both quotes")));
  EXPECT_TRUE(findings.has(fingerprint(3, 3, "warning: at the opening quote")));
  EXPECT_TRUE(findings.has(fingerprint(3, 4, "warning: between the quotes")));
  EXPECT_TRUE(findings.has(fingerprint(2, 5, "warning: a line without quotes")));
  // The place in the copy must not match any more, or a finding of the file that happens to stand
  // there would be taken for one that remains without the cause.
  EXPECT_FALSE(findings.has(fingerprint(3, 10, "warning: after both quotes")));
  // Place alone is not enough: two different findings at one place are told apart by their text.
  EXPECT_FALSE(findings.has(fingerprint(2, 5, "warning: another text")));
}

// The expected single line proves three things: the loop between the two menus ends, a menu
// reached by several spellings is checked once, and no spelling leaves sub.mnu looking like a file
// that no menu reaches.
TEST(CheckFolders, FollowsSubmenusOfEveryKindOnceAndReportsWhereTheyFail) {
  TempFolder f;
  f.write("MENU.HLP", kHelp);
  // MAIN and SUB refer to each other both ways; SUB's name is spelled in
  // lower case and with the extension of a U key; DEEP has a fault.
  f.write("MAIN.MNU", "A,Sub,sub.mnu\r\n1U,Sub again,SUB.MNU\r\n");
  // The item form and the U key both lead back to MAIN, one with the extension and one without, so
  // each way of naming a submenu closes a loop. The only way to DEEP.MNU is through this file, so
  // its finding also shows that the walk goes deeper than one level.
  f.write("sub.mnu", "A,Back,MAIN.MNU\r\nB,Deeper,DEEP.MNU\r\n1U,Main,MAIN\r\n");
  f.write("DEEP.MNU", "A,Gone,GONE.MNU\r\n");
  Outcome r = check_dir(f);
  EXPECT_EQ(r.out,
            "DEEP.MNU:1:8: error: item A opens the submenu GONE.MNU, which does not exist: "
            "choosing it ends menushell with \"File not found\"\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CheckFolders, TenThousandMenusInOneFolder) {
  TempFolder f;
  f.write("MENU.HLP", kHelp);
  // A tree: menu n opens menus 20n+1 to 20n+20, numbered as M<n>.
  constexpr int kMenus = 10000;
  auto name = [](int n) { return n == 0 ? "MAIN"s : "M"s.append(std::to_string(n)); };
  for (int n = 0; n < kMenus; ++n) {
    std::string menu;
    for (int i = 1; i <= 20 && 20 * n + i < kMenus; ++i)
      menu.append(1, static_cast<char>(64 + i))
          .append(",Menu ")
          .append(std::to_string(20 * n + i))
          .append(",")
          .append(name(20 * n + i))
          .append(".MNU\r\n");
    if (menu.empty()) menu = "A,Leaf,echo leaf\r\n";
    f.write(name(n) + ".MNU", menu);
  }
  const auto t0 = std::chrono::steady_clock::now();
  Outcome r = check_dir(f);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(secs, 30.0);
}

// The address-space limit below is less than what AddressSanitizer
// reserves: the plain builds hold these, the sanitizer build leaves them out.
#if !defined(__SANITIZE_ADDRESS__)
// Runs the checker on `dir` with its address space limited to `limit` bytes
// and its findings in `out`: the exit status, or -1 when it died (as it
// does when memory runs out).
int check_limited(const std::string& dir, const std::string& out, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    execl(MENUSHELL_CHECK_BINARY, MENUSHELL_CHECK_BINARY, "-C", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A large menu with a finding on every line: the checker's memory stays
// within four times the file and 16 MiB, and every finding is printed in
// order.
TEST(CheckFolders, ALargeMenuWithAFindingOnEveryLineTakesLittleMemory) {
  TempFolder f;
  f.write("MENU.HLP", kHelp);
  constexpr std::size_t kLines = (8u << 20) / 7;
  std::string menu;
  menu.reserve(kLines * 7);
  for (std::size_t i = 0; i < kLines; ++i) menu += "A,B,:\r\n";
  f.write("MAIN.MNU", menu);
  menu = std::string();
  const std::string out = f.dir() + ".out";
  EXPECT_EQ(check_limited(f.dir(), out, 4 * (kLines * 7) + (16u << 20)), 1);
  std::ifstream findings(out);
  std::string line;
  std::size_t n = 0;
  bool in_order = true;
  while (std::getline(findings, line)) {
    ++n;
    const std::string want = "MAIN.MNU:" + std::to_string(n + 1) +
                             ":1: warning: item A is given again here: the entry on line " +
                             std::to_string(n) + " is replaced";
    if (line != want && in_order) {
      in_order = false;
      ADD_FAILURE() << "finding " << n << ": " << line;
    }
  }
  EXPECT_EQ(n, kLines - 1);
  fs::remove(out);
}

// The same with a cause on every line: the copy without it is checked too,
// within the same bound; the cause leads, and the note comes last.
TEST(CheckFolders, ALargeMenuWithACauseOnEveryLineIsCheckedWithItsCopyInTheSameMemory) {
  struct Case {
    std::string line;
    std::string first;  // how the first finding starts
    std::string note;   // how the last one ends
  };
  const std::vector<Case> cases = {
      // The jobs that the cause makes are not found: errors among the rest.
      {"A,B,C\n", "MAIN.MNU:1:6: warning: this line ends with LF alone",
       " and go away with --fix-line-ends"},
      {"A,B, b,C\r\n", "MAIN.MNU:1:8: warning: this line holds more fields than item A takes",
       " and go away once the fields that hold them are in double quotes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TempFolder f;
    f.write("MENU.HLP", kHelp);
    const std::size_t lines = (8u << 20) / c.line.size();
    std::string menu;
    menu.reserve(lines * c.line.size());
    for (std::size_t i = 0; i < lines; ++i) menu += c.line;
    f.write("MAIN.MNU", menu);
    menu = std::string();
    const std::string out = f.dir() + ".out";
    EXPECT_EQ(check_limited(f.dir(), out, 4 * (lines * c.line.size()) + (16u << 20)), 1);
    std::ifstream findings(out);
    std::string first, line, last;
    std::getline(findings, first);
    while (std::getline(findings, line)) last = line;
    EXPECT_EQ(first.find(c.first), 0u) << first;
    EXPECT_TRUE(last.ends_with(c.note)) << last;
    fs::remove(out);
  }
}
#endif

// The folder given with -C holds neither MAIN.MNU nor MENU.HLP, and neither is reported: naming
// files replaces the walk from the main menu. The help text is the one beside the named menus.
TEST(CheckFolders, NamedFilesAreCheckedWithTheirSubmenusOnly) {
  TempFolder f;
  fs::create_directory(f.dir() + "/sub");
  f.write("sub/MENU.HLP", kHelp);
  f.write("sub/TOOLS.MNU", "A,More,MORE.MNU\r\n");
  f.write("sub/MORE.MNU", "A,Hour,date +%H\r\n");
  f.write("sub/OTHER.MNU", "A,Other,x\r\n");  // not reached, and not a note here
  // The absent file is named second but reported first, ahead of what is found in the menus that
  // TOOLS.MNU leads to.
  Outcome r = check_dir(f, {"sub/TOOLS.MNU", "sub/NONE.MNU"});
  EXPECT_EQ(r.out,
            "sub/NONE.MNU:1:1: error: no such file\n"
            "sub/MORE.MNU:1:13: warning: the job of item A is split at every \"+\" into the lines "
            "\"date \" and \"%H\"; a command that needs a \"+\" (such as \"date +%H\" or \"g++\") "
            "belongs in a .BAT file\n"
            "sub/MORE.MNU:1:14: error: the job of item A starts \"%H\", which is neither a "
            "command of sh nor a program on PATH: sh answers \"%H: not found\"\n");
  EXPECT_EQ(r.status, 1);
}

// Runs the checker as a user other than root: in this process when the
// tests do not run as root, else in a child that becomes `nobody`. The
// name of that user goes to `user`.
Outcome check_as_operator(const std::vector<std::string>& args, std::string& user) {
  // Whether the lookup gives an account decides between the two ways. In the child only standard
  // output is caught, so `err` is empty there whatever the checker writes to its standard error;
  // tests that need that text cannot use this helper as root.
  const passwd* pw = operator_account();
  if (!pw) {
    const passwd* me = getpwuid(geteuid());
    // An account without an entry, as happens in containers, is named by its number, and the
    // expected message is built from the same words.
    user = me ? me->pw_name : "uid " + std::to_string(geteuid());
    return check(args);
  }
  user = pw->pw_name;
  int out[2];
  if (pipe(out) != 0) return {-1, "", "pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    // The order matters: changing the group and dropping the extra groups need root, so the user
    // comes last. With root's groups kept, the child might still write where an ordinary user may
    // not. Status 100 tells a failed switch from a failed start, 127.
    if (setgid(pw->pw_gid) != 0 || setgroups(0, nullptr) != 0 || setuid(pw->pw_uid) != 0)
      _exit(100);
    // The pointers lead into the strings of `args`, which stay alive until the exec. execv does
    // not write through them; the casts only satisfy its old signature.
    std::vector<char*> argv = {const_cast<char*>(MENUSHELL_CHECK_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent still holds this end open, the read loop below would never see the end of the
  // output and would hang.
  close(out[1]);
  Outcome r{-1, "", ""};
  char buf[512];
  // The pipe is emptied before the child is waited for. The other way round, a child with more
  // output than the pipe holds would block on its write while the parent blocks in waitpid.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A menu folder that only root may write.
class ReadOnlyMenuFolder : public ::testing::Test {
 protected:
  // The files are written before the folder loses its write permission, since a user other than
  // root could not create them afterwards. Mode 0555 also lets the other account enter and read
  // the folder, which 0700 would not.
  void SetUp() override {
    f_.write("MENU.HLP", kHelp);
    f_.write("MAIN.MNU", "A,One,x\r\n");
    ::chmod(f_.dir().c_str(), 0555);
  }
  // Runs after a failed test too, and before the folder member is destroyed, whose removal needs
  // the write permission back.
  void TearDown() override { ::chmod(f_.dir().c_str(), 0755); }
  TempFolder f_;
};

TEST_F(ReadOnlyMenuFolder, AUserWhoCannotCreateNextjobBatThereIsToldWhatFails) {
  std::string user;
  Outcome r = check_as_operator({"-C", f_.dir()}, user);
  // The user's name is part of the message, so the text is built around whichever account the
  // helper really used.
  EXPECT_EQ(r.out, "NEXTJOB.BAT:1:1: error: menushell writes NEXTJOB.BAT in this folder, where " +
                       user +
                       " cannot create a file (Permission denied): every job, Esc on the top "
                       "menu and Ctrl-C end menushell with \"Disk Write Protect\"\n");
  EXPECT_EQ(r.status, 1);

  // Login mode has the job file written in a folder of the session's own.
  TempFolder jobs;
  // The new folder is mode 0700 and belongs to root here, so without the change of owner the
  // second run would fail for the same reason as the first. As an ordinary user the folder already
  // belongs to the right one.
  if (const passwd* pw = operator_account()) {
    ASSERT_EQ(::chown(jobs.dir().c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  r = check_as_operator({"-C", f_.dir(), "--job-dir", jobs.dir()}, user);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

// Root's own folders are root's own menus; a folder of another user that
// its owner may not write is a note.
TEST_F(ReadOnlyMenuFolder, CheckedAsRootAnotherUsersFolderIsANoteWithItsOwnerAndMode) {
  const passwd* pw = operator_account();
  if (!pw) FAIL() << "needs root";
  EXPECT_EQ(check_dir(f_).out, "");
  ASSERT_EQ(::chown(f_.dir().c_str(), pw->pw_uid, pw->pw_gid), 0);
  const group* gr = getgrgid(pw->pw_gid);
  const std::string user = pw->pw_name,
                    grp = gr ? gr->gr_name : "gid " + std::to_string(pw->pw_gid);
  Outcome r = check_dir(f_);
  EXPECT_EQ(r.out,
            "NEXTJOB.BAT:1:1: note: checked as root, who may write anywhere: menushell "
            "writes NEXTJOB.BAT in this folder, which belongs to " +
                user + " (group " + grp +
                ", mode 0555) and may be written by no one but root, so for " + user +
                " and every other user every job, Esc on the top menu and Ctrl-C end "
                "menushell with \"Disk Write Protect\"\n");
  EXPECT_EQ(r.status, 1);
}

// The two items name the same program with and without ./, because only the first form depends on
// the folder the jobs run in.
TEST(CheckJobs, ProgramsAreLookedForWhereTheJobsRun) {
  TempFolder menus, home;
  menus.write("MENU.HLP", kHelp);
  menus.write("MAIN.MNU", "A,Tool,./tool -v\r\nB,Tool,tool\r\n");
  home.write("tool", "#!/bin/sh\n");
  Outcome r = check_dir(menus);
  EXPECT_EQ(r.out,
            "MAIN.MNU:1:8: error: the job of item A starts \"./tool\", which does not exist: sh "
            "answers \"./tool: not found\"\n"
            "MAIN.MNU:2:8: error: the job of item B starts \"tool\", which is neither a command "
            "of sh nor a program on PATH: sh answers \"tool: not found\"\n");
  // Item A is now found in the other folder and its finding is gone. Item B keeps one, as sh does
  // not search the current folder, but the text changes to say how the program should be named.
  r = check_dir(menus, {"--run-dir", home.dir()});
  EXPECT_EQ(r.out,
            "MAIN.MNU:2:8: error: the job of item B starts \"tool\", a program of the folder the "
            "job runs in, but sh does not look here; write \"./tool\" (as it stands, sh answers "
            "\"tool: not found\")\n");
}

TEST(CheckFix, RewritesLfLinesToCrLfKeepingTheModeAndSaysWhich) {
  TempFolder f;
  // 0640 is neither the 0644 that the other fixtures get nor the 0600 of a fresh temporary file,
  // so the mode check below can succeed only if the mode was carried over.
  f.write("MAIN.MNU", "A,One,x\nB,Two,SUB.MNU\n", 0640);
  f.write("SUB.MNU", "A,Sub,y\r\n");
  // One line of each kind: only the first is rewritten, which is why the output counts one line
  // here. SUB.MNU has CR LF throughout and is not mentioned at all.
  f.write("MENU.HLP", "Line one\nLine two\r\n");
  Outcome r = check_dir(f, {"--fix-line-ends"});
  EXPECT_EQ(r.out,
            "MAIN.MNU: line ends fixed: 2 lines now end with CR LF\n"
            "MENU.HLP: line ends fixed: 1 line now ends with CR LF\n");
  EXPECT_EQ(r.status, 0);  // nothing is left to find
  EXPECT_EQ(f.read("MAIN.MNU"), "A,One,x\r\nB,Two,SUB.MNU\r\n");
  EXPECT_EQ(f.read("MENU.HLP"), "Line one\r\nLine two\r\n");
  struct stat st;
  ASSERT_EQ(::stat((f.dir() + "/MAIN.MNU").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file is left, and the folder is clean now.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir()), fs::directory_iterator()), 3);
  // A second run over the fixed files shows that the rewritten bytes on disk pass, not just the
  // findings of the run that fixed them.
  EXPECT_EQ(check_dir(f).status, 0);
}

// A link in a menu folder is followed only to a file of the user running
// the check in a folder that only that user can write: a planted link must
// never make root rewrite another file.
TEST(CheckFix, ALinkIsFollowedOnlyToTheUsersOwnFileInAFolderOnlyTheyCanWrite) {
  const std::string lf = "A,One,x\nB,Two,y\n";
  struct Case {
    const char* what;
    mode_t folder_mode;
    // These two are separate cases because either one alone must be enough to refuse the link,
    // even with the folder at mode 0755.
    bool others_file;    // the target belongs to nobody (only root can make one)
    bool others_folder;  // its folder does
    bool followed;
    // The words that end the refusal on standard error; empty when the link is followed.
    const char* why;
  };
  const std::vector<Case> cases = {
      {"own file, own 0755 folder", 0755, false, false, true, ""},
      {"a folder the group can write", 0775, false, false, false,
       "in a folder that others can write"},
      {"a folder anyone can write", 0777, false, false, false, "in a folder that others can write"},
      {"a file of another user", 0755, true, false, false, "which is not yours"},
      {"a folder of another user", 0755, false, true, false, "in a folder that is not yours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a file away, so an ordinary user skips these two cases and still runs the
    // three about the folder's mode.
    if ((c.others_file || c.others_folder) && ::geteuid() != 0) continue;
    TempFolder menus, elsewhere;
    menus.write("MENU.HLP", kHelp);
    elsewhere.write("REAL.MNU", lf);
    const std::string target = elsewhere.dir() + "/REAL.MNU";
    ::chmod(elsewhere.dir().c_str(), c.folder_mode);
    if (c.others_file || c.others_folder) {
      ASSERT_EQ(::chown((c.others_file ? target : elsewhere.dir()).c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(target, menus.dir() + "/MAIN.MNU");
    Outcome r = check_dir(menus, {"--fix-line-ends"});
    // Holds in both outcomes: the fix must reach the target through the link and must not put a
    // plain file in the link's place.
    EXPECT_TRUE(fs::is_symlink(menus.dir() + "/MAIN.MNU"));
    if (c.followed) {
      EXPECT_EQ(r.out, "MAIN.MNU: line ends fixed: 2 lines now end with CR LF in " + target +
                           ", where the link leads\n");
      EXPECT_EQ(elsewhere.read("REAL.MNU"), "A,One,x\r\nB,Two,y\r\n");
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.err, "menushell-check: MAIN.MNU: line ends not fixed: it is a link to " + target +
                           ", " + c.why + "\n");
      EXPECT_EQ(elsewhere.read("REAL.MNU"), lf);
      // The refusal does not stop the check: the file is still read through the link, so the line
      // ends that were left alone are reported as usual.
      EXPECT_NE(r.out.find("MAIN.MNU:1:8: warning: this line ends with LF alone"),
                std::string::npos);
      // Status 2 outranks the 1 that the findings alone would give, so a script can tell "not
      // fixed" from "something was found".
      EXPECT_EQ(r.status, 2);  // a file that was not fixed
    }
  }
}

// A file with several names is written where it stands, so that every name
// sees the fix, and the output says that this write is not atomic; a write
// that fails there is an error.
TEST(CheckFix, AFileWithSeveralNamesIsRewrittenWhereItStands) {
  TempFolder f;
  f.write("MENU.HLP", kHelp);
  f.write("MAIN.MNU", "A,One,x\nB,Two,y\n");
  // A second name for the same file. Renaming a new file over MAIN.MNU would leave SAVED.TXT with
  // the old bytes, which is what the comparison of both names rules out.
  fs::create_hard_link(f.dir() + "/MAIN.MNU", f.dir() + "/SAVED.TXT");
  Outcome r = check_dir(f, {"--fix-line-ends"});
  EXPECT_EQ(r.out,
            "MAIN.MNU: line ends fixed: 2 lines now end with CR LF; written where it stands, as "
            "the file has 2 names: this write is not atomic\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(f.read("MAIN.MNU"), "A,One,x\r\nB,Two,y\r\n");
  EXPECT_EQ(f.read("SAVED.TXT"), "A,One,x\r\nB,Two,y\r\n");

  // A copy of the table with one entry changed; the host's own table is left as it is, so later
  // tests still write. A lambda without captures is used because the entries are plain function
  // pointers.
  ms::ToolFileOps failing = ms::host_tool_ops();
  failing.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  // The first run left CR LF behind, so there must be LF lines again for a second fix to have
  // anything to write.
  f.write("MAIN.MNU", "A,One,x\nB,Two,y\n");  // through both names
  std::ostringstream out, err;
  // Calls the checker as a function, since the failing table cannot be handed to the separate
  // program. The file is opened for real and only the write fails, which is the stage where it may
  // be left half written.
  EXPECT_EQ(ms::menushell_check({"-C", f.dir(), "--fix-line-ends"}, out, err, failing), 2);
  EXPECT_EQ(err.str(),
            "menushell-check: MAIN.MNU: cannot rewrite the line ends: Device I/O Error; the "
            "file, written where it stands, may now hold part of the new bytes\n");
  // Nothing was written, so the old line ends are still there and have to be reported after the
  // failed fix.
  EXPECT_NE(out.str().find("MAIN.MNU:1:8: warning: this line ends with LF alone"),
            std::string::npos);
}

TEST(CheckCommandLine, UsageVersionAndFolderTrouble) {
  Outcome help = check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: menushell-check [-C DIR] [--fix-line-ends] [FILE...]"),
            std::string::npos);
  Outcome version = check({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "menushell-check "s + ms::kVersion + "\n");

  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  const std::vector<Case> bad = {
      {{"-x"}, "menushell-check: unknown option '-x' (usage: menushell-check [-C DIR]"},
      {{"-C"}, "menushell-check: option '-C' needs a DIR"},
      {{"-C", "/nonexistent/menus"},
       "menushell-check: /nonexistent/menus: No such file or directory\n"},
      {{"-C", "/", "notes.txt"}, "menushell-check: notes.txt: not a menu file"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.args[0]);
    Outcome r = check(c.args);
    // Status 2 is for a run that could not be done as asked, apart from 1 for findings. Nothing
    // may be on standard output then, so that its readers do not take an error for a finding.
    EXPECT_EQ(r.status, 2);
    // Compares the start only, because a usage text may follow. Output shorter than the expected
    // start also fails.
    EXPECT_EQ(r.err.compare(0, c.err_start.size(), c.err_start), 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Runs `command` with its standard error to standard output: what it wrote
// and its exit status.
std::pair<std::string, int> run_shell(const std::string& command) {
  // The redirection is appended to the text, so it covers the last command of a line that holds
  // several. The callers pass a single one.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Waits for the command and gives its wait status, which has to be taken apart; a command ended
  // by a signal gives -1.
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A menu folder that cannot be used is refused by the checker and by the
// picture tool with the words menushell itself uses for its -C. Root reads
// any folder: the locked one is tried as nobody then.
TEST(CheckCommandLine, AFolderThatCannotBeUsedIsNamedWithTheProgramsReason) {
  TempFolder f;
  ::chmod(f.dir().c_str(), 0755);
  f.write("MAIN.MNU", "A,One,x\r\n");
  fs::create_directory(f.dir() + "/locked");
  ::chmod((f.dir() + "/locked").c_str(), 0);
  const bool root = ::geteuid() == 0;
  // Written as numbers so that the command needs no account entry. The extra groups are cleared so
  // that none of root's can open the folder.
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  struct Case {
    std::string dir;
    const char* why;
    // Permissions do not hold root back, so as root this case would find the folder usable. The
    // other two fail for everyone and need no switch.
    bool as_user;  // run as a user whom permissions bind
  };
  // The first is a regular file where a folder is expected. The second has 300 characters in one
  // name, above the 255 that the usual Linux file systems take, so it fails before anything is
  // looked up.
  const std::vector<Case> cases = {
      {f.dir() + "/MAIN.MNU", "Not a directory", false},
      {f.dir() + "/" + std::string(300, 'm'), "File name too long", false},
      {f.dir() + "/locked", "Permission denied", true},
  };
  for (const Case& c : cases) {
    // Without setpriv, root has no way here to run the tools as a bound user, so only this case is
    // left out.
    if (c.as_user && root && ::access("/usr/bin/setpriv", X_OK) != 0) continue;
    for (const std::string tool : {MENUSHELL_CHECK_BINARY, MENUSHELL_SHOT_BINARY}) {
      SCOPED_TRACE(tool + " " + c.why);
      const std::string run = c.as_user && root ? as_nobody + tool : tool;
      const auto [out, status] = run_shell(run + " -C '" + c.dir + "'");
      // A long name is shortened in the message.
      const std::string start = fs::path(tool).filename().string() + ": " + c.dir.substr(0, 100);
      EXPECT_TRUE(out.starts_with(start) && out.ends_with(": "s + c.why + "\n")) << out;
      EXPECT_EQ(status, 2);
    }
  }
  ::chmod((f.dir() + "/locked").c_str(), 0755);
}

// Most tests get their result through a helper and not through a shell. This one ties the built
// program to the same text and the same exit status, so a fault in its own start-up or exit shows
// here.
TEST(CheckCommandLine, TheProgramPrintsAndExitsAsTheFunctionDoes) {
  TempFolder f;
  f.write("MENU.HLP", kHelp);
  f.write("MAIN.MNU", "A,One,SUB.MNU\r\n");
  const std::string cmd = std::string(MENUSHELL_CHECK_BINARY) + " -C " + f.dir();
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_EQ(out,
            "MAIN.MNU:1:7: error: item A opens the submenu SUB.MNU, which does not exist: "
            "choosing it ends menushell with \"File not found\"\n");
  // Fatal, because the exit status read next has no meaning for a program that was ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CheckBadInput, ArbitraryBytesNeverCrashTheChecker) {
  // The menu readers' fuzzing corpus, one endless field, and random bytes:
  // some drawn from the characters that matter to the reader.
  std::vector<std::string> menus = {std::string(300000, 'x')};
  // Inputs of the fuzzer's corpus are replayed as menus, so adding a file to that folder adds a
  // case here without a change to the code.
  for (const auto& e : fs::directory_iterator(MENUSHELL_SOURCE_DIR "/fuzz/corpus/fuzz_readers")) {
    std::ifstream in(e.path(), std::ios::binary);
    menus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A fixed seed: this generator gives the same sequence everywhere, so a failure comes back on
  // the next run with the same bytes.
  std::mt19937 rng(9);
  // The suffix makes a string of the literal's full length. Without it the conversion would stop
  // at the first NUL and the last character of the alphabet would be lost.
  const std::string alphabet = "AB1U2S3E,\"=\r\n\x1a .MNU+#\t\0"s;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // 0 to 399 bytes, so empty files can occur too. Odd rounds then draw from all 256 byte values
    // and even ones from the alphabet, where valid entries are far more likely.
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i)
      bytes += round % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    menus.push_back(bytes);
  }
  for (const std::string& menu : menus) {
    TempFolder f;
    f.write("MENU.HLP", kHelp);
    f.write("MAIN.MNU", menu);
    f.write("A.MNU", menu);  // a submenu that many of the byte strings name
    Outcome r = check_dir(f);
    // 0 and 1 are the only statuses of a finished check. The fatal form stops at the first bad
    // input instead of going on through hundreds more.
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    ASSERT_EQ(r.err, "");
    // Findings quote parts of the menu, so this makes sure that control bytes and bytes above 126
    // are never passed through to a terminal. The test works whether char is signed or not: a high
    // byte is either negative or at least 128.
    for (char c : r.out) ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << r.out;
  }
}

}  // namespace
