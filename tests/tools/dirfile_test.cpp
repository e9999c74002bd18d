// menushell-dirfile: the records built from text, the malformed lines it
// refuses, and the program's file handling (whole file or nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "build_records.hpp"
#include "model/directory_record.hpp"

namespace ms::dirfile {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::size_t kRecordLength = directory_record::kLength;

// The width is exact in both directions: a shorter string is filled with spaces and a longer one
// is cut. pad("12", 6) gives "12" and four spaces.
std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Reads in binary up to the end of the stream, so NUL bytes and line ends arrive unchanged. A file
// that cannot be opened gives an empty string, not a failure. On a pipe it returns only when the
// writer has closed its end.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DirfileRecords, FieldsAtTheirOffsets) {
  const Result r = build_records("000001|SMITH, JOHN|SALES|NOTE|+1 555|12|EXT 1|js@x|HALL\r\n");
  ASSERT_TRUE(r.errors.empty());
  // The size is asserted first because substr throws when it starts past the end. The nine fields
  // below cover bytes 0 to 175 without a gap, and the CR LF of the line leaves no trace in them.
  ASSERT_EQ(r.records.size(), kRecordLength);
  const std::string& rec = r.records;
  // Offsets and widths as the search reads them.
  EXPECT_EQ(rec.substr(0, 6), "000001");
  EXPECT_EQ(rec.substr(6, 30), pad("SMITH, JOHN", 30));
  EXPECT_EQ(rec.substr(36, 30), pad("SALES", 30));
  EXPECT_EQ(rec.substr(66, 30), pad("NOTE", 30));
  EXPECT_EQ(rec.substr(96, 20), pad("+1 555", 20));
  EXPECT_EQ(rec.substr(116, 2), "12");
  EXPECT_EQ(rec.substr(118, 10), pad("EXT 1", 10));
  EXPECT_EQ(rec.substr(128, 18), pad("js@x", 18));
  EXPECT_EQ(rec.substr(146, 30), pad("HALL", 30));
}

TEST(DirfileRecords, ShortLinesEmptyLinesAndTheLastLine) {
  // Missing fields are blank; an empty line is the all-NUL end mark; a last
  // line without a line end counts; bytes above 127 stand as they are.
  const Result r = build_records("1|A\n\n2|\x81\x62\x65r|\x9a\n3");
  ASSERT_TRUE(r.errors.empty());
  ASSERT_EQ(r.records.size(), 4 * kRecordLength);
  EXPECT_EQ(r.records.substr(0, kRecordLength), pad("1     A", kRecordLength));
  // An empty line still takes a whole record, so the line after it starts at 2 * kRecordLength.
  EXPECT_EQ(r.records.substr(kRecordLength, kRecordLength), std::string(kRecordLength, '\0'));
  // The 66 bytes are the first three fields, 6 + 30 + 30. The letters b and e are written as \x62
  // and \x65 because a hex escape takes in every hex digit after it; r is no hex digit and ends
  // the last one.
  EXPECT_EQ(r.records.substr(2 * kRecordLength, 66),
            pad("2", 6) + pad("\x81\x62\x65r", 30) + pad("\x9a", 30));
  EXPECT_EQ(r.records.substr(3 * kRecordLength), pad("3", kRecordLength));
  EXPECT_TRUE(build_records("").records.empty());
}

TEST(DirfileRecords, MalformedLinesAreAllReportedAndNothingIsBuilt) {
  const std::string text =
      "ok\n"
      "1|2|3|4|5|6|7|8|9|10\n"
      "1234567|name\n"
      "1||||||||" +
      std::string(31, 'p') +
      "\n"
      "1|2|3|4|5|666\n"
      "a\0b\n"s
      "1|2|3|4|5|6|7|8|9|\n"
      "fine|line\r\n";
  const Result r = build_records(text);
  // Two good lines among the bad ones still give no records, so a caller cannot write a partial
  // result by mistake.
  EXPECT_TRUE(r.records.empty());
  std::vector<std::string> got;
  for (const LineError& e : r.errors) got.push_back(std::to_string(e.line) + ": " + e.message);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "2: 10 fields; a record has 9",
                     "3: field 1 (id) is 7 bytes; it holds 6",
                     "4: field 9 (place) is 31 bytes; it holds 30",
                     "5: field 6 (room) is 3 bytes; it holds 2",
                     "6: a NUL byte; NUL bytes mark the end of the records",
                     "7: 10 fields; a record has 9",
                 }));
}

TEST(DirfileRecords, TheDemoDirectoryIsBuiltFromItsText) {
  const std::string dir = MENUSHELL_SOURCE_DIR "/examples/demo/";
  const Result r = build_records(read_file(dir + "PHONES.txt"));
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(r.records, read_file(dir + "PHONES.DIR"));
}

// The program itself, in a scratch folder.
class DirfileProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the XXXXXX, so it needs a string of its own that it
    // may change; dir_ is set only after that has worked.
    std::string pattern = (fs::temp_directory_path() / "dirfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a later run() reads it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Runs the program in the folder with `args` (a shell word list); returns
  // the exit status and leaves stderr in err_.
  int run(const std::string& args) {
    // The folder is entered first, so tests can use bare file names and the messages show them
    // that way. The arguments are not quoted, which lets a test add redirections such as "in.txt >
    // out.dir".
    const std::string cmd =
        "cd '" + dir_.string() + "' && '" MENUSHELL_DIRFILE_BINARY "' " + args + " 2>err.txt";
    const int status = std::system(cmd.c_str());
    err_ = read_file(dir_ / "err.txt");
    // Removed so that names() lists only what the test and the program left behind.
    fs::remove(dir_ / "err.txt");
    // system() returns a wait status, not an exit code; -1 stands for a program that did not exit
    // normally, and no test expects it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // A directory iterator gives names in no fixed order, so they are sorted for comparison.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  std::string err_;
};

TEST_F(DirfileProgram, MalformedInputLeavesTheOldFileAlone) {
  write("PHONES.txt", "1|A\n1|2|3|4|5|6|7|8|9|10\n");
  write("PHONES.DIR", "old records");
  // Malformed input exits with 1, while the refusals tested further down exit with 2.
  EXPECT_EQ(run("-o PHONES.DIR PHONES.txt"), 1);
  EXPECT_EQ(err_, "PHONES.txt:2: 10 fields; a record has 9\n");
  EXPECT_EQ(read_file(dir_ / "PHONES.DIR"), "old records");
  EXPECT_EQ(names(), (std::vector<std::string>{"PHONES.DIR", "PHONES.txt"}));

  EXPECT_EQ(run("-o PHONES.DIR < PHONES.txt"), 1);
  EXPECT_EQ(err_, "<stdin>:2: 10 fields; a record has 9\n");
}

TEST_F(DirfileProgram, ReplacesTheTargetWholeAndKeepsItsMode) {
  write("PHONES.DIR", "old records");
  ASSERT_EQ(chmod((dir_ / "PHONES.DIR").c_str(), 0640), 0);
  EXPECT_EQ(run("--output=PHONES.DIR - <<'EOF'\n1|A\nEOF\n"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(read_file(dir_ / "PHONES.DIR"), pad("1     A", kRecordLength));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "PHONES.DIR").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"PHONES.DIR"}));  // no temporary file left

  // Standard output, when it is not a terminal.
  write("in.txt", "\n");
  EXPECT_EQ(run("in.txt > out.dir"), 0) << err_;
  EXPECT_EQ(read_file(dir_ / "out.dir"), std::string(kRecordLength, '\0'));
}

TEST_F(DirfileProgram, WritesIntoADeviceOrAPipeWithoutReplacingIt) {
  write("in.txt", "1|A\n");
  EXPECT_EQ(run("-o /dev/null in.txt"), 0) << err_;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Had the program renamed a temporary file over the target, a regular file would stand here.
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe to read waits for a writer and the other way round, so the reader needs its own
  // thread, started before the program runs.
  std::thread reader([&] { got = read_file(pipe); });
  EXPECT_EQ(run("-o pipe in.txt"), 0) << err_;
  // The join comes before `got` is read, as the thread writes it until the pipe closes.
  reader.join();
  EXPECT_EQ(got, pad("1     A", kRecordLength));
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DirfileProgram, RefusesWhatItCannotDo) {
  struct Case {
    std::string args;
    int status;
    std::string err_start;
  };
  // Only the start of each message is compared, since the usage text or the system's reason
  // follows. For /dev/tty the reason is left open altogether.
  const Case cases[] = {
      {"missing.txt -o x", 2, "menushell-dirfile: missing.txt: cannot open: No such file"},
      {"-o nodir/x.dir /dev/null", 2, "menushell-dirfile: nodir/x.dir: cannot create a temporary"},
      {"-o /dev/tty /dev/null", 2, "menushell-dirfile: /dev/tty: "},
      {"a b", 2, "menushell-dirfile: unexpected argument 'b' (usage: menushell-dirfile"},
      {"-x", 2, "menushell-dirfile: unknown option '-x' (usage:"},
      {"-o", 2, "menushell-dirfile: option '-o' needs a FILE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args;
    EXPECT_TRUE(err_.starts_with(c.err_start)) << c.args << ": " << err_;
    // Exactly one line end means that one refusal was printed and nothing after it.
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << c.args << ": " << err_;
  }
  // The runs share one folder, so this covers all of them: no target and no temporary file was
  // made.
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ms::dirfile
