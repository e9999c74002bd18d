#include "dosfs/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_fixture.hpp"

namespace ms {
namespace {

using namespace std::string_literals;

class FilesTest : public test::TempDir {
 protected:
  // The names in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Reads a file to its end the way the loaders do: at_end before every
  // read. Each field or line shows as [text]; "|" is at_end, "!message" a
  // failed read, after which reading stops.
  std::string transcript(const std::string& bytes, bool lines) {
    write("T.TXT", bytes);
    return transcript_of("T.TXT", lines);
  }
  std::string transcript_of(const std::string& name, bool lines) {
    Files files(dir_);
    EXPECT_EQ(files.open_input(1, name), Error::none);
    std::string out;
    for (int guard = 0; guard < 10000; ++guard) {
      bool end = false;
      EXPECT_EQ(files.at_end(1, end), Error::none);
      if (end) return out + "|";
      Text t;
      Error e = lines ? files.read_line(1, t) : files.read_field(1, t);
      if (e != Error::none) return out + "!" + error_message(e);
      out += "[" + t + "]";
    }
    ADD_FAILURE() << "reading never ended";
    return out;
  }
};

struct ReadCase {
  std::string bytes;
  std::string expected;
};

TEST_F(FilesTest, FieldsSplitByTheFieldRules) {
  const std::string x255(255, 'x'), x45(45, 'x');
  const std::vector<ReadCase> cases = {
      // The rest of the last 128-byte block reads as one more, empty, field.
      {"A,B\r\n", "[A][B][]|"},
      {"A,B\r\n\x1a", "[A][B]|"},
      {"AB," + std::string(123, 'x') + "\r\n", "[AB][" + std::string(123, 'x') + "]|"},
      // A field that ends the file without a line end consumes the rest.
      {" hello , \"a,b\" ,x", "[hello][a,b][x]|"},
      {"ab\"c", "[ab\"c]|"},
      {"\"a\r\nb,c\",d\r\n", "[a\r\nb,c][d][]|"},
      // After a closing quote: blanks, then a comma or CR LF; anything else
      // begins the next field.
      {"\"ab\"cd,e\r\n", "[ab][cd][e][]|"},
      {"\"ab\"   \r\nc", "[ab][c]|"},
      {"\"unclosed, to the end", "[unclosed, to the end]|"},
      // A LF without a CR before it is dropped, and a CR right after it too.
      {"a\nb,c\n\rd\r\n", "[ab][cd][]|"},
      {"\n\n1B\r\n", "[1B][]|"},
      {"a\0b,\0\0c\r\n"s, "[ab][c][]|"},
      // Leading tabs go, trailing blanks go, trailing tabs stay.
      {"\t\tab  ,c\t \t  ,\t d\r\n", "[ab][c\t \t][d][]|"},
      {"\r\nA\r\n", "[][A][]|"},
      {"A\x1a,B", "[A]|"},
      {"A\r\x1a", "[A]|"},
      // Blanks before the field up to the end of the file: nothing to read.
      {"A,   \x1a", "[A]!Input past end"},
      {"", "|"},
      {"\x1a,A", "|"},
      // 255 characters at most; the rest is the next field.
      {std::string(300, 'x') + "\r\n", "[" + x255 + "][" + x45 + "][]|"},
      {x255 + ",y\r\n", "[" + x255 + "][y][]|"},
      {"\"" + x255 + "\",y\r\n", "[" + x255 + "][y][]|"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(transcript(c.bytes, false), c.expected);
  }
}

TEST_F(FilesTest, LinesKeepBlanksCommasAndBareLineFeeds) {
  const std::string x255(255, 'x'), x45(45, 'x');
  const std::vector<ReadCase> cases = {
      {"hello\r\n", "[hello][]|"},
      {" a, \"b\" \r\n", "[ a, \"b\" ][]|"},
      {"a\nb\r\n", "[a\nb][]|"},
      {"a\n\rb\r\n", "[a\n\rb][]|"},
      {"a\r\nb", "[a][b]|"},
      {"a\0b\r\n\x1a"s, "[ab]|"},
      {"\r\n\r\n", "[][][]|"},
      {std::string(300, 'x') + "\r\n", "[" + x255 + "][" + x45 + "][]|"},
      {x255 + "\r\n", "[" + x255 + "][]|"},
      {"\x1a", "|"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(transcript(c.bytes, true), c.expected);
  }
}

TEST_F(FilesTest, EmptyFileIsAtItsEndAndCannotBeRead) {
  write("EMPTY.TXT", "");
  write("MARK.TXT",
        "\x1a"
        "more");
  Files files(dir_);
  for (const char* name : {"EMPTY.TXT", "MARK.TXT"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files.open_input(1, name), Error::none);
    bool end = false;
    EXPECT_EQ(files.at_end(1, end), Error::none);
    EXPECT_TRUE(end);
    Text t = "stale";
    EXPECT_EQ(files.read_field(1, t), Error::input_past_end);
    EXPECT_EQ(t, "");
    EXPECT_EQ(files.read_line(1, t), Error::input_past_end);
    EXPECT_EQ(files.close_file(1), Error::none);
  }
}

TEST_F(FilesTest, ReadsAcrossBufferBoundaries) {
  // Lines of every length from 1 to 300 characters, so line ends and field
  // ends fall on every position of the read buffer.
  std::string bytes;
  std::vector<std::string> expected;
  for (int n = 0; n < 2000; ++n) {
    std::string value(static_cast<std::size_t>(n % 250 + 1), static_cast<char>('a' + n % 26));
    bytes += std::to_string(n) + "," + value + "\r\n";
    expected.push_back(std::to_string(n));
    expected.push_back(value);
  }
  ASSERT_GT(bytes.size(), 3u * 64 * 1024);
  write("BIG.TXT", bytes);
  Files files(dir_);
  ASSERT_EQ(files.open_input(1, "BIG.TXT"), Error::none);
  for (const std::string& want : expected) {
    Text t;
    ASSERT_EQ(files.read_field(1, t), Error::none);
    ASSERT_EQ(t, want);
  }
}

TEST_F(FilesTest, HugeLineComesBackInPiecesOf255) {
  const std::size_t size = 10 * 1024 * 1024 + 7;
  write("HUGE.TXT", std::string(size, 'z'));
  Files files(dir_);
  ASSERT_EQ(files.open_input(1, "HUGE.TXT"), Error::none);
  std::size_t total = 0, pieces = 0;
  for (bool end = false; files.at_end(1, end) == Error::none && !end;) {
    Text t;
    ASSERT_EQ(files.read_line(1, t), Error::none);
    ASSERT_LE(t.size(), 255u);
    total += t.size();
    ++pieces;
  }
  EXPECT_EQ(total, size);
  EXPECT_EQ(pieces, (size + 254) / 255);
}

// A sparse file of 4 GiB, almost all NULs: reading it must not look at
// every byte, and what it reads is what a file of real NULs gives.
TEST_F(FilesTest, HugeSparseFilesReadQuicklyAndExactly) {
  constexpr off_t kGiB = off_t{1} << 30;
  struct SparseCase {
    const char* what;
    std::vector<std::pair<off_t, std::string>> pieces;  // data at offsets
    const char* fields;
    const char* lines;
  };
  const SparseCase cases[] = {
      {"nothing but NULs", {}, "[]|", "[]|"},
      {"a line in the middle and one at the end",
       {{kGiB, "A,Item one\r\n"}, {4 * kGiB - 3, "Z\r\n"}},
       "[A][Item one][Z]|",
       "[A,Item one][Z]|"},
      {"a quoted field across a hole",
       {{kGiB, "\"a"}, {4 * kGiB - 6, "b\",c\r\n"}},
       "[ab][c]|",
       "[\"ab\",c]|"},
      {"an end mark after a hole", {{3 * kGiB, "Q\x1a"}}, "[Q]|", "[Q]|"},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("SPARSE.MNU"));
    const int fd = ::open(path("SPARSE.MNU").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, 4 * kGiB) != 0) {
      ::close(fd);
      GTEST_SKIP() << "this file system has no room for a 4 GiB sparse file";
    }
    for (const auto& [at, bytes] : c.pieces)
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    for (bool lines : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(transcript_of("SPARSE.MNU", lines), lines ? c.lines : c.fields);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
  }
}

TEST_F(FilesTest, OutputFileGetsLinesWithCrLfAndTheEndByte) {
  write("NEXTJOB.BAT", "ECHO OFF\r\nOLD JOB THAT IS MUCH LONGER\r\n\x1a");
  Files files(dir_);
  ASSERT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
  // The old file stays until the new one is whole.
  EXPECT_EQ(read("NEXTJOB.BAT"), "ECHO OFF\r\nOLD JOB THAT IS MUCH LONGER\r\n\x1a");
  EXPECT_EQ(files.write_line(2, "ECHO OFF"), Error::none);
  EXPECT_EQ(files.write_line(2, ""), Error::none);
  EXPECT_EQ(files.write_line(2, "CD \\WP"), Error::none);
  EXPECT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("NEXTJOB.BAT"), "ECHO OFF\r\n\r\nCD \\WP\r\n\x1a");

  ASSERT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
  EXPECT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("NEXTJOB.BAT"), "\x1a");
  EXPECT_FALSE(files.is_open(2));
}

TEST_F(FilesTest, EveryEndClosesOutputWithItsEndByte) {
  write("IN.TXT", "a\r\n");
  {
    Files files(dir_);
    ASSERT_EQ(files.open_output(2, "A.BAT"), Error::none);
    ASSERT_EQ(files.open_output(3, "B.BAT"), Error::none);
    ASSERT_EQ(files.write_line(2, "X"), Error::none);
    // An output is not there under its name before its close.
    EXPECT_EQ(files.open_input(1, "A.BAT"), Error::file_not_found);
    ASSERT_EQ(files.open_input(1, "IN.TXT"), Error::none);
    EXPECT_EQ(files.close_all(), Error::none);
    EXPECT_FALSE(files.is_open(1) || files.is_open(2) || files.is_open(3));
    ASSERT_EQ(files.open_output(2, "C.BAT"), Error::none);
    ASSERT_EQ(files.write_line(2, "Y"), Error::none);
  }
  EXPECT_EQ(read("A.BAT"), "X\r\n\x1a");
  EXPECT_EQ(read("B.BAT"), "\x1a");
  EXPECT_EQ(read("C.BAT"), "Y\r\n\x1a");
}

// Runs `body` in a child process (for limits and identities that must not
// touch the test process); returns what the child exited with.
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilesTest, OutputCutShortByAFileSizeLimitLeavesNoFile) {
  write("NEXTJOB.BAT", "ECHO OFF\r\nOLD\r\n\x1a");
  const int rc = in_child([&] {
    // A file may hold 20 bytes: the disk refuses the rest of the job.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{20, 20};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 100;
    Files files(dir_);
    if (files.open_output(2, "NEXTJOB.BAT") != Error::none) return 101;
    for (const char* line : {"ECHO OFF", "FIRST HALF OF THE JOB", "SECOND HALF"})
      if (files.write_line(2, line) != Error::none) return 102;
    return static_cast<int>(files.close_file(2));
  });
  EXPECT_EQ(rc, static_cast<int>(Error::disk_full));
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FilesTest, HostWriteFailuresMapToTheirMessages) {
  Files files(dir_);
  write("SECRET.TXT", "x");
  chmod(path("SECRET.TXT").c_str(), 0);
  chmod(dir_.c_str(), 0555);
  const int rc = in_child([&] {
    // Permissions bind only a user who is not root.
    if (geteuid() == 0 && setuid(65534) != 0) return 100;
    Files other(dir_);
    if (other.open_output(2, "NEW.BAT") != Error::disk_write_protect) return 1;
    if (other.open_input(1, "SECRET.TXT") != Error::device_io_error) return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(files.is_open(1) || files.is_open(2));
}

// File operations that fail at one chosen call. Function pointers cannot
// hold state, so the plan lives here; each test sets it afresh.
enum class Op { open, write, fsync, close, rename, unlink };
struct FaultPlan {
  Op op = Op::open;
  int nth = 0;  // 1 = the first call of `op`; 0 = never fail
  int err = 0;
  int calls[6] = {};
  bool hit(Op o) {
    if (++calls[static_cast<int>(o)] != nth || o != op) return false;
    errno = err;
    return true;
  }
};
FaultPlan g_plan;

const FileOps kFaultyOps = {
    [](const char* p, int f, mode_t m) { return g_plan.hit(Op::open) ? -1 : ::open(p, f, m); },
    ::pread,
    [](int fd, const void* b, std::size_t n) -> ssize_t {
      // A short write first, so the fault may come in the middle of the file.
      return g_plan.hit(Op::write) ? -1 : ::write(fd, b, std::min<std::size_t>(n, 7));
    },
    [](int fd) { return g_plan.hit(Op::fsync) ? -1 : ::fsync(fd); },
    [](int fd) {
      // A failing close still releases the descriptor, as the host's does.
      const int rc = ::close(fd);
      return g_plan.hit(Op::close) ? -1 : rc;
    },
    [](const char* a, const char* b) { return g_plan.hit(Op::rename) ? -1 : ::rename(a, b); },
    ::unlink,
};

struct WriteFault {
  const char* what;
  Op op;
  int nth;
  int err;
  const char* report;  // "" for a write that succeeds
};

// The whole write of a job file under each fault: the report, and what the
// directory holds afterwards. A whole job file, or no job file at all: the
// loop either runs the complete job or says that the menu ended without one.
TEST_F(FilesTest, AFailedWriteLeavesNoJobFileAndAWholeOneOtherwise) {
  const WriteFault cases[] = {
      {"no fault", Op::open, 0, 0, ""},
      {"the temporary file cannot be created", Op::open, 1, EACCES, "Disk Write Protect"},
      {"disk full at the first write", Op::write, 1, ENOSPC, "Disk full"},
      {"disk full at a later write", Op::write, 3, ENOSPC, "Disk full"},
      {"quota at a later write", Op::write, 2, EDQUOT, "Disk full"},
      {"file size limit", Op::write, 2, EFBIG, "Disk full"},
      {"I/O error at a write", Op::write, 1, EIO, "Device I/O Error"},
      {"sync fails", Op::fsync, 1, EIO, "Device I/O Error"},
      {"sync finds the disk full", Op::fsync, 1, ENOSPC, "Disk full"},
      {"close fails after a whole write", Op::close, 1, EIO, "Device I/O Error"},
      {"close finds the quota", Op::close, 1, EDQUOT, "Disk full"},
      {"rename refused", Op::rename, 1, EACCES, "Disk Write Protect"},
      {"rename fails", Op::rename, 1, EIO, "Device I/O Error"},
  };
  const std::string job = "ECHO OFF\r\nCD \\WP\r\nWP\r\n\x1a";
  for (const WriteFault& c : cases) {
    SCOPED_TRACE(c.what);
    // An old job and another spelling of the name: neither may survive a
    // failure, and only the one spelling a success.
    write("NEXTJOB.BAT", "ECHO OFF\r\nOLD\r\n\x1a");
    write("nextjob.bat", "ECHO OFF\r\nOLDER\r\n\x1a");
    g_plan = FaultPlan{c.op, c.nth, c.err};
    Error e = Error::none;
    {
      Files files(dir_, kFaultyOps);
      e = files.open_output(2, "NEXTJOB.BAT");
      if (e == Error::none) {
        for (const char* line : {"ECHO OFF", "CD \\WP", "WP"})
          EXPECT_EQ(files.write_line(2, line), Error::none);
        e = files.close_file(2);
      }
      EXPECT_FALSE(files.is_open(2));
    }
    EXPECT_STREQ(error_message(e), c.report);
    if (*c.report == '\0') {
      EXPECT_EQ(entries(), std::vector<std::string>{"NEXTJOB.BAT"});
      EXPECT_EQ(read("NEXTJOB.BAT"), job);
    } else {
      EXPECT_EQ(entries(), std::vector<std::string>{});
    }
    std::filesystem::remove(path("NEXTJOB.BAT"));
  }
}

TEST_F(FilesTest, OutputReplacesALinkAndNeverWritesThroughIt) {
  write("OUTSIDE.TXT", "precious");
  std::filesystem::create_symlink(path("OUTSIDE.TXT"), path("NEXTJOB.BAT"));
  std::filesystem::create_symlink("/dev/full", path("FULL.BAT"));
  Files files(dir_);
  for (const char* name : {"NEXTJOB.BAT", "FULL.BAT"}) {
    ASSERT_EQ(files.open_output(2, name), Error::none);
    ASSERT_EQ(files.write_line(2, "ECHO OFF"), Error::none);
    EXPECT_EQ(files.close_file(2), Error::none);
    EXPECT_FALSE(std::filesystem::is_symlink(path(name)));
    EXPECT_EQ(read(name), "ECHO OFF\r\n\x1a");
  }
  EXPECT_EQ(read("OUTSIDE.TXT"), "precious");
  // A FIFO in the job file's place is replaced too, without waiting for a
  // reader.
  ASSERT_EQ(mkfifo(path("FIFO.BAT").c_str(), 0600), 0);
  ASSERT_EQ(files.open_output(2, "FIFO.BAT"), Error::none);
  EXPECT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("FIFO.BAT"), "\x1a");
  // A directory cannot be replaced: the failure is reported and nothing is
  // left beside it.
  std::filesystem::create_directory(path("DIR.BAT"));
  ASSERT_EQ(files.open_output(2, "DIR.BAT"), Error::none);
  EXPECT_NE(files.close_file(2), Error::none);
  EXPECT_TRUE(std::filesystem::is_directory(path("DIR.BAT")));
  EXPECT_EQ(entries().size(), 5u);
}

TEST_F(FilesTest, NewFileGetsTheModeOfTheUmask) {
  const mode_t old = umask(027);
  {
    Files files(dir_);
    EXPECT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
    EXPECT_EQ(files.close_file(2), Error::none);
  }
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path("NEXTJOB.BAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, LeftoversOfAKilledRunGoAtTheNextStart) {
  // A run that no longer exists, and one that still runs (this process's
  // parent): only the first one's file goes.
  write(".menushell-999999999-0.tmp", "ECHO OFF\r\n");
  const std::string live = ".menushell-" + std::to_string(getppid()) + "-0.tmp";
  write(live, "x");
  write("KEEP.TMP", "x");
  Files files(dir_);
  files.remove_leftovers();
  EXPECT_EQ(entries(), (std::vector<std::string>{live, "KEEP.TMP"}));
}

TEST_F(FilesTest, AnOutputOpenAtAFailureLeavesNoFileOfItsName) {
  write("NEXTJOB.BAT", "ECHO OFF\r\nOLD\r\n\x1a");
  write("IN.TXT", "a\r\n");
  Files files(dir_);
  ASSERT_EQ(files.open_output(2, "nextjob.bat"), Error::none);
  ASSERT_EQ(files.write_line(2, "ECHO OFF"), Error::none);
  ASSERT_EQ(files.open_input(1, "IN.TXT"), Error::none);
  files.abandon_all();
  EXPECT_FALSE(files.is_open(1) || files.is_open(2));
  EXPECT_EQ(entries(), std::vector<std::string>{"IN.TXT"});
}

TEST_F(FilesTest, SignalHandlerRemovesTheUnfinishedOutput) {
  Files files(dir_);
  ASSERT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
  ASSERT_EQ(entries().size(), 1u);
  remove_unfinished_outputs();
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FilesTest, SlotRulesAndWrongKindsOfFile) {
  write("IN.TXT", "a\r\n");
  std::filesystem::create_directory(path("SUB.DIR"));
  Files files(dir_);
  Text t;
  bool end = false;
  int first = 0;
  // Free slots.
  EXPECT_EQ(files.read_field(1, t), Error::bad_file_number);
  EXPECT_EQ(files.read_line(1, t), Error::bad_file_number);
  EXPECT_EQ(files.at_end(1, end), Error::bad_file_number);
  EXPECT_EQ(files.write_line(1, "x"), Error::bad_file_number);
  EXPECT_EQ(files.define_fields(1, {1}, first), Error::bad_file_number);
  EXPECT_EQ(files.get_record(1, 1), Error::bad_file_mode);
  EXPECT_EQ(files.close_file(1), Error::none);
  EXPECT_EQ(files.read_field(0, t), Error::bad_file_number);
  // Opening.
  EXPECT_EQ(files.open_input(1, "MISSING.TXT"), Error::file_not_found);
  EXPECT_EQ(files.open_input(1, "SUB.DIR"), Error::device_io_error);
  EXPECT_EQ(files.open_input(1, "BAD/NAME"), Error::bad_file_number);
  EXPECT_EQ(files.open_output(1, ".X"), Error::bad_file_number);
  EXPECT_EQ(files.open_random(1, "R.DAT", 0), Error::illegal_function_call);
  EXPECT_FALSE(files.is_open(1));
  ASSERT_EQ(files.open_input(1, "IN.TXT"), Error::none);
  EXPECT_EQ(files.open_input(1, "IN.TXT"), Error::file_already_open);
  EXPECT_EQ(files.open_output(1, "OUT.TXT"), Error::file_already_open);
  EXPECT_EQ(files.open_random(1, "R.DAT", 176), Error::file_already_open);
  // The file open for input cannot be opened for output in another slot,
  // by whatever spelling.
  EXPECT_EQ(files.open_output(2, "c:in.txt"), Error::file_already_open);
  EXPECT_EQ(read("IN.TXT"), "a\r\n");
  // Text input.
  EXPECT_EQ(files.write_line(1, "x"), Error::bad_file_mode);
  EXPECT_EQ(files.define_fields(1, {1}, first), Error::bad_file_mode);
  EXPECT_EQ(files.get_record(1, 1), Error::bad_file_mode);
  // Text output.
  ASSERT_EQ(files.open_output(2, "OUT.TXT"), Error::none);
  EXPECT_EQ(files.open_output(3, "OUT.TXT"), Error::file_already_open);
  EXPECT_EQ(files.at_end(2, end), Error::bad_file_mode);
  EXPECT_EQ(files.read_field(2, t), Error::input_past_end);
  EXPECT_EQ(files.read_line(2, t), Error::input_past_end);
  EXPECT_EQ(files.define_fields(2, {1}, first), Error::bad_file_mode);
  EXPECT_EQ(files.get_record(2, 1), Error::bad_file_mode);
  // A closed slot is free for the next open.
  EXPECT_EQ(files.close_file(1), Error::none);
  EXPECT_EQ(files.open_input(1, "IN.TXT"), Error::none);
  EXPECT_EQ(files.read_line(1, t), Error::none);
  EXPECT_EQ(t, "a");
}

class RecordsTest : public FilesTest {
 protected:
  // A file of `size` bytes, byte i being i % 251 + 1 (never NUL).
  static std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251 + 1);
    return s;
  }
};

TEST_F(RecordsTest, RecordsBeyondTheEndReadAsNuls) {
  const std::string data = pattern(1000);
  write("DIR.DAT", data);
  Files files(dir_);
  ASSERT_EQ(files.open_random(2, "DIR.DAT", 176), Error::none);
  int whole = -1;
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  ASSERT_EQ(files.get_record(2, 6), Error::none);
  EXPECT_EQ(files.field(2, whole), data.substr(880) + std::string(56, '\0'));
  ASSERT_EQ(files.get_record(2, 7), Error::none);
  EXPECT_EQ(files.field(2, whole), std::string(176, '\0'));
  ASSERT_EQ(files.get_record(2, 1), Error::none);
  EXPECT_EQ(files.field(2, whole), data.substr(0, 176));
  ASSERT_EQ(files.get_record(2, 2147483647L), Error::none);
  EXPECT_EQ(files.field(2, whole), std::string(176, '\0'));
  EXPECT_EQ(files.get_record(2, 0), Error::bad_record_number);
  EXPECT_EQ(files.get_record(2, -1), Error::illegal_function_call);
}

TEST_F(RecordsTest, FieldViewsFollowEveryRecord) {
  const std::string data = pattern(3 * 176);
  write("DIR.DAT", data);
  Files files(dir_);
  ASSERT_EQ(files.open_random(2, "DIR.DAT", 176), Error::none);
  const std::vector<int> widths = {6, 30, 30, 30, 20, 2, 10, 18, 30};
  int first = -1, whole = -1;
  ASSERT_EQ(files.define_fields(2, widths, first), Error::none);
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  EXPECT_EQ(whole, first + 9);
  for (long k : {2L, 3L, 1L}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(files.get_record(2, k), Error::none);
    const std::string record = data.substr(static_cast<std::size_t>(k - 1) * 176, 176);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      EXPECT_EQ(files.field(2, first + static_cast<int>(i)),
                record.substr(offset, static_cast<std::size_t>(widths[i])));
      offset += static_cast<std::size_t>(widths[i]);
    }
    EXPECT_EQ(files.field(2, whole), record);
  }
  EXPECT_EQ(files.define_fields(2, {100, 77}, first), Error::illegal_function_call);
  EXPECT_EQ(files.define_fields(2, {-1}, first), Error::illegal_function_call);
  // Reads only: the file is unchanged.
  EXPECT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("DIR.DAT"), data);
}

TEST_F(RecordsTest, ALinkThatLeadsNowhereIsNotCreated) {
  // A link to a place outside the folder where a file could be created.
  std::filesystem::create_directory(path("elsewhere"));
  std::filesystem::create_symlink(path("elsewhere/PHONES.DAT"), path("PHONES.DAT"));
  Files files(dir_);
  EXPECT_EQ(files.open_random(2, "PHONES.DAT", 176), Error::disk_write_protect);
  EXPECT_FALSE(files.is_open(2));
  EXPECT_FALSE(std::filesystem::exists(path("elsewhere/PHONES.DAT")));
  // Reading through a link that leads to a file stays allowed.
  write("REAL.DAT", pattern(176));
  std::filesystem::create_symlink(path("REAL.DAT"), path("SHARED.DAT"));
  ASSERT_EQ(files.open_random(2, "SHARED.DAT", 176), Error::none);
  int whole = -1;
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  ASSERT_EQ(files.get_record(2, 1), Error::none);
  EXPECT_EQ(files.field(2, whole), pattern(176));
}

TEST_F(RecordsTest, OpeningAMissingFileCreatesItEmpty) {
  Files files(dir_);
  ASSERT_EQ(files.open_random(2, "phones.dat", 176), Error::none);
  EXPECT_TRUE(exists("PHONES.DAT"));
  EXPECT_EQ(read("PHONES.DAT"), "");
  int whole = -1;
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  ASSERT_EQ(files.get_record(2, 1), Error::none);
  EXPECT_EQ(files.field(2, whole), std::string(176, '\0'));
}

// Read calls this process has made so far (Linux), or -1.
long read_calls() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(RecordsTest, AWholeSearchCostsFewReadsOfTheHostFile) {
  const long count = 32767;
  write("DIR.DAT", pattern(static_cast<std::size_t>(count) * 176));
  Files files(dir_);
  ASSERT_EQ(files.open_random(2, "DIR.DAT", 176), Error::none);
  int whole = -1;
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  auto best = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    const long calls_before = read_calls();
    const auto start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (long k = 1; k <= count; ++k) {
      if (files.get_record(2, k) != Error::none) FAIL() << k;
      sum += static_cast<unsigned char>(files.field(2, whole)[0]);
    }
    best = std::min(best, std::chrono::steady_clock::now() - start);
    EXPECT_GT(sum, 0u);
    if (calls_before >= 0) {
      EXPECT_LT(read_calls() - calls_before, 200);
    }
  }
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // Timed only where the code runs at full speed.
  EXPECT_LT(best, std::chrono::milliseconds(15));
#endif
}

TEST(ErrorMessages, HostErrorsMapToTheSystemsMessages) {
  struct Case {
    int err;
    bool writing;
    const char* message;
  };
  const std::vector<Case> cases = {
      {ENOENT, false, "File not found"},        {ENOSPC, true, "Disk full"},
      {EROFS, true, "Disk Write Protect"},      {EACCES, true, "Disk Write Protect"},
      {EACCES, false, "Device I/O Error"},      {EIO, true, "Device I/O Error"},
      {EISDIR, false, "Device I/O Error"},      {ENOMEM, false, "Out of memory"},
      {EMFILE, false, "Too many files"},        {ENOMEDIUM, false, "Disk not Ready"},
      {EMEDIUMTYPE, false, "Disk Media Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_STREQ(error_message(error_from_errno(c.err, c.writing)), c.message);
  }
  EXPECT_EQ(error_from_errno(0, true), Error::none);
  EXPECT_STREQ(error_message(Error::input_past_end), "Input past end");
  EXPECT_STREQ(error_message(Error::bad_file_number), "Bad file number");
  EXPECT_STREQ(error_message(Error::illegal_function_call), "Illegal function call");
}

}  // namespace
}  // namespace ms
