// The slots of Files (dosfs/files): what each kind of open allows, and the
// job file written whole or not at all.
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
#include <filesystem>
#include <string>
#include <vector>

#include "file_fixture.hpp"

namespace ms {
namespace {

using test::FilesTest;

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

TEST_F(FilesTest, ASlotReadAfterEveryKindOfCloseIsTheFileOpenedInItNow) {
  // The slot read last is kept at hand: each kind of close lets it go, so
  // that the next file in the slot, or none, is what the next read sees.
  write("ONE.TXT", "one\r\n");
  write("TWO.TXT", "two\r\n");
  Files files(dir_);
  Text t;
  bool end = false;
  ASSERT_EQ(files.open_input(1, "ONE.TXT"), Error::none);
  ASSERT_EQ(files.open_input(2, "TWO.TXT"), Error::none);
  EXPECT_EQ(files.read_line(1, t), Error::none);
  EXPECT_EQ(t, "one");
  EXPECT_EQ(files.close_file(1), Error::none);
  EXPECT_EQ(files.read_line(1, t), Error::bad_file_number);
  EXPECT_EQ(files.at_end(1, end), Error::bad_file_number);
  ASSERT_EQ(files.open_input(1, "TWO.TXT"), Error::none);
  EXPECT_EQ(files.read_line(1, t), Error::none);
  EXPECT_EQ(t, "two");
  EXPECT_EQ(files.read_line(2, t), Error::none);
  EXPECT_EQ(t, "two");
  EXPECT_EQ(files.close_all(), Error::none);
  EXPECT_FALSE(files.is_open(1));
  EXPECT_FALSE(files.is_open(2));
  EXPECT_EQ(files.read_line(2, t), Error::bad_file_number);
  ASSERT_EQ(files.open_input(2, "ONE.TXT"), Error::none);
  EXPECT_EQ(files.read_line(2, t), Error::none);
  EXPECT_EQ(t, "one");
  files.abandon_all();
  EXPECT_EQ(files.at_end(2, end), Error::bad_file_number);
  ASSERT_EQ(files.open_output(2, "OUT.TXT"), Error::none);
  EXPECT_EQ(files.at_end(2, end), Error::bad_file_mode);
  EXPECT_EQ(files.write_line(2, "x"), Error::none);
}

// With outputs sent to another folder, the job file, its temporary file and
// the removal of stale ones are there, and the menu folder is never written.
TEST_F(FilesTest, OutputsSentElsewhereLeaveTheFolderUntouched) {
  const std::string jobs = dir_ + "/jobs";
  ASSERT_EQ(::mkdir(jobs.c_str(), 0700), 0);
  write("NEXTJOB.BAT", "ECHO OFF\r\nMENU FOLDER\r\n\x1a");
  write("PHONES.DIR", std::string(176, ' '));
  write("jobs/nextjob.bat", "old");
  write("jobs/.menushell-999999999-0.tmp", "stale");
  write(".menushell-999999999-1.tmp", "stale here");
  Files files(dir_);
  files.send_outputs_to(jobs);
  files.remove_leftovers();
  ASSERT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
  ASSERT_EQ(files.write_line(2, "RUN"), Error::none);
  ASSERT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("jobs/nextjob.bat"), "RUN\r\n\x1a");  // the spelling there is kept
  EXPECT_FALSE(std::filesystem::exists(jobs + "/.menushell-999999999-0.tmp"));
  // Nothing in the menu folder is touched, a stale file of its own included.
  EXPECT_EQ(read("NEXTJOB.BAT"), "ECHO OFF\r\nMENU FOLDER\r\n\x1a");
  EXPECT_EQ(read(".menushell-999999999-1.tmp"), "stale here");
  // An existing record file is read; a missing one is not created.
  EXPECT_EQ(files.open_random(3, "PHONES.DIR", 176), Error::none);
  EXPECT_EQ(files.open_random(4, "OTHER.DIR", 176), Error::disk_write_protect);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/OTHER.DIR"));
  EXPECT_FALSE(std::filesystem::exists(jobs + "/OTHER.DIR"));
}

}  // namespace
}  // namespace ms
