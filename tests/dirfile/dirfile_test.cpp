// menushell-dirfile: the records built from text, the malformed lines it
// refuses, and the program's file handling (whole file or nothing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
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

std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DirfileRecords, FieldsAtTheirOffsets) {
  const Result r = build_records("000001|SMITH, JOHN|SALES|NOTE|+1 555|12|EXT 1|js@x|HALL\r\n");
  ASSERT_TRUE(r.errors.empty());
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
  EXPECT_EQ(r.records.substr(kRecordLength, kRecordLength), std::string(kRecordLength, '\0'));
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

// Lines too long to be a record are judged by counting, never held: the
// message is the one a short line of the same shape gets.
TEST(DirfileRecords, LongLinesGetTheMessagesOfShortOnes) {
  const std::string mega(1 << 20, 'a');
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {mega, "field 1 (id) is 1048576 bytes; it holds 6"},
      {"1|2|3|4|" + mega + "|" + mega, "field 5 (phone) is 1048576 bytes; it holds 20"},
      {"1|" + mega + "\r", "field 2 (name) is 1048576 bytes; it holds 30"},
      {std::string(200000, '|'), "200001 fields; a record has 9"},
      {"1|2|3|4|5|6|7|8|9|" + mega, "10 fields; a record has 9"},
      {mega + '\0' + "|||||||||||", "a NUL byte; NUL bytes mark the end of the records"},
      {std::string(1 << 20, '\0'), "a NUL byte; NUL bytes mark the end of the records"},
  };
  for (const Case& c : cases) {
    const Result r = build_records("ok\n" + c.line + "\nok\n");
    ASSERT_EQ(r.errors.size(), 1u) << c.message;
    EXPECT_EQ(r.errors[0].line, 2u);
    EXPECT_EQ(r.errors[0].message, c.message);
  }
  // The longest line that is a record: every field full.
  std::string full;
  for (const auto& f : directory_record::kFields) {
    if (!full.empty()) full += '|';
    full.append(f.width, 'x');
  }
  const Result r = build_records(full + "\r\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
  EXPECT_EQ(r.records, std::string(kRecordLength, 'x'));
}

// Text given in pieces of any size builds what the whole text builds: a CR
// at the end of a piece and the line end at the start of the next one
// included.
TEST(DirfileRecords, PiecesOfAnySizeBuildTheSameRecords) {
  const std::string text =
      "1|A\r\n\r\n2|B\r\r\n\n" + std::string(300, 'z') + "\n1|2|3|4|5|6|7|8|9|10\n3|C\r";
  const Result whole = build_records(text);
  class Log : public RecordSink {
   public:
    void record(std::string_view bytes) override { out += bytes; }
    void error(const LineError& e) override {
      out += std::to_string(e.line) + ": " + e.message + "\n";
    }
    std::string out;
  };
  Log expected;
  for (const LineError& e : whole.errors) expected.error(e);
  ASSERT_EQ(whole.errors.size(), 2u);
  for (std::size_t size = 1; size <= text.size(); ++size) {
    Log got;
    RecordBuilder builder(got);
    for (std::size_t at = 0; at < text.size(); at += size)
      builder.feed(std::string_view(text).substr(at, size));
    builder.finish();
    std::string errors;
    for (std::size_t at = 0; at < got.out.size();) {
      // Records are kLength bytes of no line end; messages end with one.
      const std::size_t nl = got.out.find('\n', at);
      if (got.out[at] >= '0' && got.out[at] <= '9' && nl - at < kRecordLength &&
          got.out.compare(at + 1, 1, ":") <= 0) {
        errors += got.out.substr(at, nl + 1 - at);
        at = nl + 1;
      } else {
        at += kRecordLength;
      }
    }
    EXPECT_EQ(errors, expected.out) << "pieces of " << size;
    EXPECT_EQ(builder.lines(), 7u) << "pieces of " << size;
  }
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
    std::string pattern = (fs::temp_directory_path() / "dirfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Runs the program in the folder with `args` (a shell word list); returns
  // the exit status and leaves stderr in err_.
  int run(const std::string& args) {
    const std::string cmd =
        "cd '" + dir_.string() + "' && '" MENUSHELL_DIRFILE_BINARY "' " + args + " 2>err.txt";
    const int status = std::system(cmd.c_str());
    err_ = read_file(dir_ / "err.txt");
    fs::remove(dir_ / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  std::string err_;
};

TEST_F(DirfileProgram, MalformedInputLeavesTheOldFileAlone) {
  write("PHONES.txt", "1|A\n1|2|3|4|5|6|7|8|9|10\n");
  write("PHONES.DIR", "old records");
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
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(pipe); });
  EXPECT_EQ(run("-o pipe in.txt"), 0) << err_;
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
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << c.args << ": " << err_;
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(DirfileProgram, PastTheDosRecordLimitAllRecordsAreWrittenWithOneWarning) {
  std::string text;
  for (int i = 0; i < 32768; ++i) text += std::to_string(i) + "|N\n";
  write("BIG.txt", text);
  EXPECT_EQ(run("-o BIG.DIR BIG.txt"), 0) << err_;
  EXPECT_EQ(err_,
            "menushell-dirfile: warning: BIG.DIR holds 32768 records; menushell's search reads "
            "them all, but DOS-era readers of directory files stop at record 32767\n");
  EXPECT_EQ(fs::file_size(dir_ / "BIG.DIR"), 32768 * kRecordLength);
  write("EDGE.txt", text.substr(0, text.rfind("32767|")));
  EXPECT_EQ(run("-o EDGE.DIR EDGE.txt"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(fs::file_size(dir_ / "EDGE.DIR"), 32767 * kRecordLength);
}

// The address-space limit below is less than what AddressSanitizer
// reserves: the plain builds hold this, the sanitizer build leaves it out.
#if !defined(__SANITIZE_ADDRESS__)
// Runs the program on `input` with its address space limited to `limit`
// bytes: the exit status, or -1 when it died (as it does when memory runs
// out).
int run_limited(const fs::path& input, const fs::path& output, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(MENUSHELL_DIRFILE_BINARY, MENUSHELL_DIRFILE_BINARY, "-o", output.c_str(), input.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Memory stays flat whatever the input: many lines, or one endless line of
// NUL bytes (a file of holes, as /dev/zero reads).
TEST_F(DirfileProgram, MemoryStaysFlatForAnyInput) {
  // Twice the program's own bound, address space and libraries included; the
  // inputs are larger than that.
  constexpr rlim_t kCeiling = 16 << 20;
  const std::string line = "000001|SMITH, JOHN|SALES|NOTE|+1 555|12|EXT 1|js@x|HALL\r\n";
  std::string text;
  while (text.size() < (16u << 20)) text += line;
  write("LINES.txt", text);
  EXPECT_EQ(run_limited(dir_ / "LINES.txt", dir_ / "LINES.DIR", kCeiling), 0);
  EXPECT_EQ(fs::file_size(dir_ / "LINES.DIR"), text.size() / line.size() * kRecordLength);

  const fs::path zeros = dir_ / "ZEROS.txt";
  std::ofstream(zeros).close();
  fs::resize_file(zeros, 64u << 20);
  EXPECT_EQ(run_limited(zeros, dir_ / "ZEROS.DIR", kCeiling), 1);
  EXPECT_FALSE(fs::exists(dir_ / "ZEROS.DIR"));
}
#endif

}  // namespace
}  // namespace ms::dirfile
