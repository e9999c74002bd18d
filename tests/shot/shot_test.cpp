// menushell-shot as a whole process: the screens it writes for fixture
// menus, how it reports a program that ends, its refusals, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shoot.hpp"
#include "toolkit/tool_files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with stdout and stderr caught in files under `scratch`.
Result run_process(const std::vector<std::string>& argv, const fs::path& scratch) {
  const std::string out_path = (scratch / "stdout").string();
  const std::string err_path = (scratch / "stderr").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

// Rows as the text format writes them, from a raw string literal whose
// first line break, right after the opening quote, is not part of them.
std::string rows_of(std::string_view literal) {
  if (literal.starts_with('\n')) literal.remove_prefix(1);
  return std::string(literal);
}

class Shot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "shot-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    menus_ = root_ / "menus";
    fs::create_directory(menus_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(menus_ / name, std::ios::binary) << bytes;
  }
  void write_fixture() {
    write(
        "MAIN.MNU",
        "D1=Shop Floor\r\nD2=Main Menu\r\nA,Editor,EDIT\r\nB,Tools,TOOLS.MNU\r\n1B,Clock,TIME\r\n");
    write("TOOLS.MNU", "D2=Tools\r\nA,Check disk,CHKDSK\r\n");
    write("MENU.HLP", "Help text\r\n");
  }
  // menushell-shot -C menus ARGS...
  Result shot(std::vector<std::string> args) {
    args.insert(args.begin(), {MENUSHELL_SHOT_BINARY, "-C", menus_.string()});
    return run_process(args, root_);
  }
  Result txt(const std::string& keys) { return shot({"--keys", keys, "--format", "txt"}); }

  fs::path root_;
  fs::path menus_;
};

const std::string kBlank25 = std::string(25, '\n');

TEST_F(Shot, MainMenuOfAFixtureAtTheFixedClock) {
  write_fixture();
  const Result r =
      shot({"--keys", "{Enter}", "--format", "txt", "--time", "08:15:30", "--date", "02-29-2024"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, rows_of(R"(
08:15:30                          Shop Floor                          02-29-2024
                                   Main Menu

   F1   Clock









   A  ==> Editor
   B  ==> Tools









 (Esc) to DOS Command Level                                     ==>  A
)"));
}

TEST_F(Shot, ScreensAtTheFirstWaitAfterTheLastKey) {
  write_fixture();
  struct Case {
    std::string keys;
    int row;  // 1-based
    std::string text;
  };
  const Case cases[] = {
      // No key: the idle box at start, with the clock.
      {"", 16, "                   12:00:00"},
      {"", 20, "                  01-01-2024"},
      {"{Enter}b{Enter}", 2, "                                     Tools"},
      {"{Enter}b{Enter}", 25,
       " (Esc) to Back Up One Menu or                                   ==>  A"},
      // A typed path in the entry field, and the walk it makes.
      {"{Enter}=B", 25, " (Esc) to DOS Command Level                                     ==>  =B"},
      {"{Enter}=BA{Enter}", 2, "                                     Tools"},
      // The help screen waits for a key of its own.
      {"{Enter}?", 1, "Help text"},
      // A key with no item beeps and shows its message for a second; the
      // picture is taken once the message is gone and keys are read again.
      {"{Enter}z", 25, " (Esc) to DOS Command Level                                     ==>  A"},
      // {{ is a brace: no item has it either.
      {"{Enter}{{", 15, "   B  ==> Tools"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Result r = txt(c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    std::string row;
    for (char ch : r.out) {
      if (ch == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row += ch;
      }
    }
    ASSERT_EQ(rows.size(), 25u) << r.out;
    EXPECT_EQ(rows[static_cast<std::size_t>(c.row - 1)], c.text) << r.out;
  }
}

TEST_F(Shot, KeysThatEndTheProgramWriteTheLastScreenAndReportTheEnd) {
  write_fixture();
  write("NEXTJOB.BAT", "ECHO OFF\r\nOLD JOB\r\n\x1a");
  const std::vector<std::string> before = names_in(menus_);
  const std::string old_job = read_file(menus_ / "NEXTJOB.BAT");

  Result r = txt("{Enter}a{Enter}");  // a job: the wait screen
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "menushell-shot: menushell ended: a job of 1 line(s) in NEXTJOB.BAT\n");
  const std::string wait_screen = "Editor\n\n*** PLEASE WAIT ***\n\n\nEDIT\n";
  EXPECT_EQ(r.out.substr(0, wait_screen.size()), wait_screen);

  r = txt("{Enter}{Esc}");  // the quit: a cleared screen
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "menushell-shot: menushell ended: quit, an empty NEXTJOB.BAT\n");
  EXPECT_EQ(r.out, kBlank25);

  r = txt("{Enter}{Esc}xy");  // keys left over: said, and status 1
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("menushell ended: quit"), std::string::npos);
  EXPECT_NE(r.err.find("2 key(s) not read"), std::string::npos);

  write("MAIN.MNU", "A,Broken,GONE.MNU\r\n");  // a missing submenu: the error report
  r = txt("{Enter}{Enter}");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("error report: File not found"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("File not found at address "), std::string::npos) << r.out;

  // It all ran on a copy: the folder and its old job are as they were.
  EXPECT_EQ(names_in(menus_), before);
  EXPECT_EQ(read_file(menus_ / "NEXTJOB.BAT"), old_job);
}

TEST_F(Shot, SvgIsWellFormedXmlWithTwentyFiveRowsOfEightyCells) {
  write_fixture();
  const fs::path out = root_ / "main.svg";
  const Result r = shot({"--keys", "{Enter}", "-o", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string file = out.string();
  ASSERT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  auto xpath = [&](const std::string& expr) {
    const Result x = run_process({"/usr/bin/xmllint", "--xpath", expr, file}, root_);
    EXPECT_EQ(x.status, 0) << x.err;
    std::string v = x.out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  const std::string rows = "/*[local-name()='svg']/*[local-name()='g']/*[local-name()='text']";
  EXPECT_EQ(xpath("count(" + rows + ")"), "25");
  for (int i = 1; i <= 25; ++i)
    EXPECT_EQ(xpath("string-length(string((" + rows + ")[" + std::to_string(i) + "]))"), "80")
        << "row " << i;
  // The highlighted item's arrow blinks.
  EXPECT_EQ(xpath("count(//*[local-name()='animate'])"), "1");
}

TEST_F(Shot, AnUnwritableOutputIsRefusedWithNothingLeftBehind) {
  write_fixture();
  write("plain", "x");
  const std::string cases[] = {
      (root_ / "no-such-folder" / "a.svg").string(),
      (menus_ / "plain" / "a.svg").string(),  // under a file
      root_.string(),                         // a folder
  };
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    const std::vector<std::string> before = names_in(root_);
    const Result r = shot({"--keys", "{Enter}", "-o", target});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("menushell-shot: cannot write " + target), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(root_), before);
    EXPECT_EQ(names_in(menus_),
              (std::vector<std::string>{"MAIN.MNU", "MENU.HLP", "TOOLS.MNU", "plain"}));
  }
  // A file that can be written is replaced whole.
  const fs::path good = root_ / "shot.txt";
  std::ofstream(good) << "old";
  fs::permissions(good, fs::perms(0640));
  EXPECT_EQ(shot({"--format", "txt", "-o", good.string()}).status, 0);
  const std::string written = read_file(good);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 25);
  EXPECT_NE(written.find("12:00:00"), std::string::npos);
  EXPECT_EQ(fs::status(good).permissions(), fs::perms(0640));
}

TEST_F(Shot, RefusalsOfTheCommandLine) {
  write_fixture();
  const std::vector<std::string> cases[] = {
      {"--keys", "{Enter"},
      {"--keys", "{F13}"},
      {"--time", "24:00:00"},
      {"--time", "9:00:00"},
      {"--date", "02-30-2024"},
      {"--date", "02-29-2023"},
      {"--date", "01-01-1979"},
      {"--date", "2024-01-01"},
      {"--format", "png"},
      {"--output="},
      {"stray"},
      {"--bogus"},
      {"-C", "/no/such/folder"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const Result r = shot(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("menushell-shot: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const Result v = run_process({MENUSHELL_SHOT_BINARY, "--version"}, root_);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "menushell-shot " MENUSHELL_VERSION "\n");
  const Result h = run_process({MENUSHELL_SHOT_BINARY, "--help"}, root_);
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--keys=KEYS"), std::string::npos);
}

TEST_F(Shot, BadMenusNeverCrashOrHang) {
  std::mt19937 rng(9);
  std::vector<std::string> menus = {
      "",                                       // empty
      "A,One\nB,Two,TWO.MNU\n",                 // LF line ends
      std::string(300000, 'x'),                 // one endless field
      "A,Self,MAIN.MNU\r\nB,Loop,LOOP.MNU\r\n"  // menus in a loop
  };
  // The menu readers' fuzzing corpus.
  for (const auto& e : fs::directory_iterator(MENUSHELL_SOURCE_DIR "/fuzz/corpus/fuzz_readers"))
    menus.push_back(read_file(e.path()));
  for (int i = 0; i < 12; ++i) {
    std::string bytes(static_cast<std::size_t>(rng() % 4000), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    menus.push_back(bytes);
  }
  write("LOOP.MNU", "A,Back,MAIN.MNU\r\n");
  std::string keys = "{Enter}";
  for (int i = 0; i < 30; ++i) keys += "b{Enter}{Enter}a{Enter}{Esc}";
  keys += "{F1}x{Down}{PgDn}?{Enter}=AB{Enter}";
  for (const std::string& m : menus) {
    write("MAIN.MNU", m);
    const Result r = txt(keys);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
  }
  fs::remove(menus_ / "MAIN.MNU");  // no top menu at all
  const Result r = txt("{Enter}");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File not found"), std::string::npos);
}

TEST_F(Shot, RandomKeysOnTheDemoMenus) {
  for (const auto& e : fs::directory_iterator(MENUSHELL_SOURCE_DIR "/examples/demo"))
    fs::copy_file(e.path(), menus_ / e.path().filename());
  const std::vector<std::string> before = names_in(menus_);
  const char* const keys[] = {
      "a",    "b",       "c",     "g",    "k",      "z",      "=",       "?",           "x",
      " ",    "{Enter}", "{Esc}", "{Up}", "{Down}", "{Left}", "{Right}", "{Home}",      "{End}",
      "{F1}", "{F2}",    "{F3}",  "{F4}", "{F5}",   "{F6}",   "{F10}",   "{Backspace}", "{C-C}"};
  std::mt19937 rng(99);
  for (int run = 0; run < 25; ++run) {
    std::string script = "{Enter}";
    for (int i = 0; i < 40; ++i) script += keys[rng() % std::size(keys)];
    SCOPED_TRACE(script);
    const Result r = txt(script);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
  }
  EXPECT_EQ(names_in(menus_), before);
}

TEST_F(Shot, TenThousandMenusInOneFolder) {
  write_fixture();
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    write(std::string("M").append(n).append(".MNU"),
          std::string("A,Item ").append(n).append(",X\r\n"));
  }
  const auto start = std::chrono::steady_clock::now();
  const Result r = txt("{Enter}b{Enter}");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Check disk"), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(20));
}

// Removal calls that fail with EBUSY: the unlink of every file, or only
// the rmdir of the folder at the end.
const ms::ToolFileOps kStuckFiles = [] {
  ms::ToolFileOps ops = ms::host_tool_ops();
  ops.unlink = [](const char*) {
    errno = EBUSY;
    return -1;
  };
  return ops;
}();
const ms::ToolFileOps kStuckFolder = [] {
  ms::ToolFileOps ops = ms::host_tool_ops();
  ops.rmdir = [](const char*) {
    errno = EBUSY;
    return -1;
  };
  return ops;
}();

// A scratch copy that cannot be removed holds the menus for anyone who can
// read the temporary folder: the picture is still written, but the run says
// where the copy stayed and ends with status 1.
TEST_F(Shot, AScratchCopyLeftBehindIsReportedWithStatusOne) {
  write_fixture();
  const fs::path scratch = root_ / "tmp";
  fs::create_directory(scratch);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  for (const ms::ToolFileOps* ops : {&kStuckFiles, &kStuckFolder}) {
    SCOPED_TRACE(ops == &kStuckFiles ? "files stay" : "the folder stays");
    ms::shot::Options opt;
    opt.dir = menus_.string();
    opt.format = ms::SnapshotFormat::txt;
    opt.output = (root_ / "shot.txt").string();
    std::ostringstream err;
    EXPECT_EQ(ms::shot::shoot(opt, {}, err, *ops), 1);
    EXPECT_NE(read_file(root_ / "shot.txt").find("12:00:00"), std::string::npos);
    const std::vector<std::string> left = names_in(scratch);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("menushell-shot-")) << left[0];
    const std::string said = err.str();
    EXPECT_TRUE(said.starts_with("menushell-shot: cannot remove the scratch copy " +
                                 (scratch / left[0]).string()))
        << said;
    EXPECT_NE(said.find(": Device or resource busy\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    fs::remove_all(scratch / left[0]);
  }
  // With removals that work, nothing stays and the status is 0.
  ms::shot::Options opt;
  opt.dir = menus_.string();
  opt.output = (root_ / "shot.svg").string();
  std::ostringstream err;
  EXPECT_EQ(ms::shot::shoot(opt, {}, err), 0) << err.str();
  EXPECT_EQ(names_in(scratch), std::vector<std::string>{});
  if (old_tmpdir) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
