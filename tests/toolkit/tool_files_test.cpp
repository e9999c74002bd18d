/*
 * Runs the file helpers on real files, pipes and a pseudo-terminal, and checks both what is left
 * on disk and what the returned failure says: its stage, errno and path. Every test gets two fresh
 * temporary folders, and counting a folder's entries shows whether a temporary file stayed behind.
 * Failures that a real file system will not give on demand come from kLoggedOps, whose calls pass
 * through g_plan, where they are logged and one may be made to fail. The plan's counts and log
 * carry on from call to call, so a test sets g_plan just before the call it looks at.
 */
#include "toolkit/tool_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ms {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as "", so comparing
// with "" would not prove that it exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failure in words, to show in a test's message; "" for none.
std::string said(const std::optional<FileFailure>& failure) {
  return failure ? failure_text(failure->path, *failure) : "";
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string from, to;
    // These calls return a failure or nothing, so false means success. A fatal failure in SetUp
    // keeps the test body from running.
    ASSERT_FALSE(make_temp_folder(from));
    ASSERT_FALSE(make_temp_folder(to));
    from_ = from;
    to_ = to;
  }
  void TearDown() override {
    remove_folder(from_);
    remove_folder(to_);
  }
  fs::path from_, to_;
};

TEST_F(ToolFiles, CopiesRegularFilesTheirHolesAndModesAndNothingElse) {
  std::ofstream(from_ / "MAIN.MNU", std::ios::binary) << "A,One,X\r\n";
  // A sparse file of 3 GiB with bytes at both ends: copied as sparse.
  const int fd = ::open((from_ / "BIG.DIR").c_str(), O_WRONLY | O_CREAT, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  // The shift is done in off_t, because 3 << 30 does not fit a 32-bit int. The tail starts at
  // 3221225472, and nothing is written between byte 4 and there, which leaves the hole.
  const off_t far = off_t{3} << 30;
  ASSERT_EQ(::pwrite(fd, "tail", 4, far), 4);
  ::close(fd);
  ::chmod((from_ / "BIG.DIR").c_str(), 0640);
  ASSERT_EQ(::mkfifo((from_ / "PIPE.MNU").c_str(), 0644), 0);  // would block a reader
  fs::create_directory(from_ / "SUB");
  fs::create_symlink(from_ / "MAIN.MNU", from_ / "LINK.MNU");

  // The folder now holds two regular files, a pipe, a subfolder and a link to a regular file. The
  // link is to arrive as a plain file with the bytes it points to; the pipe and the subfolder are
  // to be passed over.
  ASSERT_FALSE(copy_folder_files(from_, to_));

  EXPECT_EQ(read_all(to_ / "MAIN.MNU"), "A,One,X\r\n");
  EXPECT_EQ(read_all(to_ / "LINK.MNU"), "A,One,X\r\n");
  EXPECT_FALSE(fs::is_symlink(to_ / "LINK.MNU"));
  EXPECT_FALSE(fs::exists(to_ / "PIPE.MNU"));
  EXPECT_FALSE(fs::exists(to_ / "SUB"));
  struct stat st {};
  ASSERT_EQ(::stat((to_ / "BIG.DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, far + 4);
  // st_blocks counts units of 512 bytes, so this allows less than 1 MiB on disk for a file whose
  // size is over 3 GiB.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // the hole was not written
  // The source got its mode from chmod after it was created, so the umask has no part in the
  // expected value.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const int in = ::open((to_ / "BIG.DIR").c_str(), O_RDONLY);
  // The middle starts as ones, so a read that delivered nothing could not pass for the zeros of
  // the hole.
  char head[4] = {}, tail[4] = {}, middle[4] = {1, 1, 1, 1};
  EXPECT_EQ(::pread(in, head, 4, 0), 4);
  EXPECT_EQ(::pread(in, middle, 4, far / 2), 4);
  EXPECT_EQ(::pread(in, tail, 4, far), 4);
  ::close(in);
  EXPECT_EQ(std::string(head, 4), "head");
  EXPECT_EQ(std::string(middle, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST_F(ToolFiles, WriteWholeKeepsTheModeAndLeavesNoTemporaryFile) {
  const fs::path target = to_ / "shot.svg";
  ASSERT_EQ(said(write_whole(target.string(), "one")), "");
  ::chmod(target.c_str(), 0604);
  // The second write meets an existing file with mode 0604, an unlikely default, so finding it
  // again afterwards shows that it was taken over from the old file.
  ASSERT_EQ(said(write_whole(target.string(), "two")), "");
  EXPECT_EQ(read_all(target), "two");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
  // A folder is refused and left alone; so is a path under a plain file.
  EXPECT_EQ(said(write_whole(to_.string(), "x")), to_.string() + ": it is a folder");
  // The target is a plain file, so nothing can be created beneath it: the write already fails at
  // its temporary file, with ENOTDIR.
  const std::optional<FileFailure> under = write_whole((target / "x").string(), "x");
  ASSERT_TRUE(under);
  EXPECT_EQ(under->stage, FileFailure::Stage::temporary);
  EXPECT_EQ(under->err, ENOTDIR);
  // The one entry is shot.svg; neither the two good writes nor the refused ones left anything
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(to_), fs::directory_iterator()), 1);
  // A pipe (or a device) is written to in place, never replaced by a file.
  const fs::path fifo = from_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The read end must be open first, or opening the pipe for writing would block or fail.
  // O_NONBLOCK lets this open return although there is no writer yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(said(write_whole(fifo.string(), "sent")), "");
  // Four bytes go into a zeroed buffer of eight, so the text is terminated when it is made into a
  // string below.
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  ::close(reader);
  EXPECT_EQ(std::string(got), "sent");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(std::distance(fs::directory_iterator(from_), fs::directory_iterator()), 1);
}

TEST_F(ToolFiles, WriteWholeRefusesATerminalOnlyWhenAsked) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt have to come before the other side of the pair can be opened by its name.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // The last argument asks for the refusal. No system call fails here, so err is 0 and the stage
  // alone carries the reason. Without the argument, the same path is written to further down; the
  // master stays open until then so that the terminal still exists.
  const std::optional<FileFailure> refused = write_whole(terminal, "x", true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->stage, FileFailure::Stage::terminal);
  EXPECT_EQ(refused->err, 0);
  EXPECT_EQ(refused->path, terminal);
  EXPECT_EQ(said(write_whole(terminal, "x")), "");
  ::close(master);
}

TEST_F(ToolFiles, WriteAllToSaysWhyAWriteFailed) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(said(write_all_to(ends[1], "abc")), "");
  char got[4] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 3);
  ::close(ends[0]);
  ::close(ends[1]);
  // Both ends are closed by now, so the descriptor number is no longer valid and write gives
  // EBADF.
  const std::optional<FileFailure> closed = write_all_to(ends[1], "abc");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->stage, FileFailure::Stage::write);
  EXPECT_EQ(closed->err, EBADF);
  // failure_text begins with the words it is given, so a descriptor, which has no path, can still
  // be named in the message.
  EXPECT_EQ(failure_text("cannot write the standard output", *closed),
            "cannot write the standard output: Bad file descriptor");
}

TEST_F(ToolFiles, ReadsRegularFilesWholeUpToALimit) {
  std::ofstream(from_ / "MAIN.MNU", std::ios::binary) << "A,One,X\r\n";
  std::string bytes = "old";
  // The file is 9 bytes long, CR LF included, and the limit is 9: a file of exactly the limit is
  // accepted. The first row of the table below has a limit of 8 and is refused.
  EXPECT_EQ(said(read_whole((from_ / "MAIN.MNU").string(), bytes, 9)), "");
  EXPECT_EQ(bytes, "A,One,X\r\n");
  std::uint64_t size = 1;
  EXPECT_EQ(said(file_size((from_ / "MAIN.MNU").string(), size)), "");
  EXPECT_EQ(size, 9u);

  struct Case {
    fs::path path;
    std::uint64_t limit;
    FileFailure::Stage stage;
    int err;
  };
  ASSERT_EQ(::mkfifo((from_ / "PIPE.MNU").c_str(), 0644), 0);  // never blocks the open
  // The err column is 0 where the refusal is the helper's own finding, and an errno where the
  // system call failed. The folder and the pipe can be opened, and are then turned down as not
  // regular.
  const Case cases[] = {
      {from_ / "MAIN.MNU", 8, FileFailure::Stage::too_large, 0},
      {from_ / "NONE.MNU", 64, FileFailure::Stage::open, ENOENT},
      {from_ / "PIPE.MNU", 64, FileFailure::Stage::not_regular, 0},
      {from_, 64, FileFailure::Stage::not_regular, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Set again for each row, so that the empty string checked below shows that a failure clears
    // the old contents.
    bytes = "old";
    const std::optional<FileFailure> failure = read_whole(c.path.string(), bytes, c.limit);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, c.stage);
    EXPECT_EQ(failure->err, c.err);
    EXPECT_EQ(failure->path, c.path.string());
    EXPECT_EQ(bytes, "");
  }
  const std::optional<FileFailure> no_size = file_size(from_.string(), size);
  ASSERT_TRUE(no_size);
  EXPECT_EQ(no_size->stage, FileFailure::Stage::not_regular);
  // It was 9 from the good call above, so a failed call sets the size to 0 and does not leave the
  // old value.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(file_size((from_ / "NONE.MNU").string(), size)->err, ENOENT);
}

TEST_F(ToolFiles, ListsTheRegularFilesOfAFolderSorted) {
  std::ofstream(from_ / "b.mnu") << "b";
  std::ofstream(from_ / "A.MNU") << "a";
  fs::create_directory(from_ / "SUB");
  fs::create_symlink(from_ / "A.MNU", from_ / "LINK");
  fs::create_symlink(from_ / "gone", from_ / "DANGLING");
  // An entry put in beforehand shows that the list is replaced, not added to.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(said(list_files(from_.string(), names)), "");
  // The order is by byte value, capitals first: A is 65, L is 76, b is 98. A link to a regular
  // file counts as one; the subfolder and the link that leads nowhere are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"A.MNU", "LINK", "b.mnu"}));
  const std::optional<FileFailure> missing = list_files((from_ / "gone").string(), names);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->stage, FileFailure::Stage::open);
  EXPECT_EQ(missing->err, ENOENT);
  EXPECT_EQ(names, std::vector<std::string>{});
}

TEST_F(ToolFiles, ACopyThatFailsNamesTheFileItWasOn) {
  // When the source folder cannot be read, the failure names that folder. When the target folder
  // does not exist, as below, it names the file that was to be created there.
  EXPECT_EQ(said(copy_folder_files((from_ / "gone").string(), to_.string())),
            (from_ / "gone").string() + ": No such file or directory");
  std::ofstream(from_ / "MAIN.MNU") << "x";
  EXPECT_EQ(said(copy_folder_files(from_.string(), (to_ / "gone").string())),
            (to_ / "gone" / "MAIN.MNU").string() + ": No such file or directory");
}

// Host calls that fail at one chosen call and log the calls made, so that a
// test sees what a write did and in which order. Function pointers cannot
// hold state, so the plan lives here; each test sets it afresh.
enum class Call { open, write, fsync, close, rename, unlink, rmdir, ftruncate };
struct FaultPlan {
  Call call = Call::open;
  int nth = 0;  // 1 = the first such call; 0 = never fail
  int err = 0;
  int counts[8] = {};            // by Call
  std::vector<std::string> log;  // "open DIR", "fsync", "rename", ...
  // Logs the call, counts it under its kind, and returns true with errno set when it is the one
  // chosen to fail. The caller then returns -1, as the real function would.
  bool hit(Call c, const std::string& what) {
    log.push_back(what);
    // The count goes up before the comparison, so the first call is 1 and an nth of 0 never
    // matches. With fault(Call::fsync, 2, EIO) the first fsync counts 1 and goes through, and the
    // second counts 2 and fails.
    if (++counts[static_cast<int>(c)] != nth || c != call) return false;
    errno = err;
    return true;
  }
};
FaultPlan g_plan;

// Counts start at zero and the log is empty, so assigning the result to g_plan also clears what
// earlier calls left there.
FaultPlan fault(Call call, int nth, int err) {
  FaultPlan plan;
  plan.call = call;
  plan.nth = nth;
  plan.err = err;
  return plan;
}

// The entries are matched to the members of ToolFileOps by position, so their order matters. The
// lambdas capture nothing, which is what lets them become function pointers. Apart from close, a
// call chosen to fail does not reach the system.
const ToolFileOps kLoggedOps = {
    [](const char* p, int f, mode_t m) {
      const bool dir = (f & O_DIRECTORY) != 0;
      return g_plan.hit(Call::open, dir ? "open folder" : "open") ? -1 : ::open(p, f, m);
    },
    [](int fd, const void* b, std::size_t n) -> ssize_t {
      return g_plan.hit(Call::write, "write") ? -1 : ::write(fd, b, n);
    },
    [](int fd) {
      struct stat st {};
      // Only a descriptor comes in, so fstat has to tell a folder from a file. The log words
      // differ, but both count as Call::fsync. The lookup comes before hit, so it cannot disturb
      // the errno that hit sets.
      const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      return g_plan.hit(Call::fsync, dir ? "fsync folder" : "fsync") ? -1 : ::fsync(fd);
    },
    [](int fd) {
      // The descriptor is closed even when a failure is to be reported, so the test leaks none;
      // hit comes second so that its errno is the one left standing.
      const int rc = ::close(fd);
      return g_plan.hit(Call::close, "close") ? -1 : rc;
    },
    [](const char* a, const char* b) {
      return g_plan.hit(Call::rename, "rename") ? -1 : ::rename(a, b);
    },
    [](const char* p) { return g_plan.hit(Call::unlink, "unlink") ? -1 : ::unlink(p); },
    [](const char* p) { return g_plan.hit(Call::rmdir, "rmdir") ? -1 : ::rmdir(p); },
    [](int fd, off_t n) {
      return g_plan.hit(Call::ftruncate, "ftruncate") ? -1 : ::ftruncate(fd, n);
    },
};

// A file with two names is written where it is: both names see the new
// bytes; each failing call is a failure, and a link is never followed.
TEST_F(ToolFiles, AnInPlaceWriteReachesEveryNameOrSaysWhyNot) {
  const fs::path target = to_ / "MAIN.MNU", other = to_ / "OTHER.MNU";
  std::ofstream(target, std::ios::binary) << "old bytes, longer";
  // Both names share one inode. Replacing the file by a rename would leave the old bytes under the
  // second name.
  fs::create_hard_link(target, other);
  g_plan = FaultPlan{};
  ASSERT_EQ(said(write_in_place(target.string(), "new", kLoggedOps)), "");
  EXPECT_EQ(read_all(other), "new");
  // The old text has 17 bytes and the new one 3, so without the ftruncate after the write, 14 old
  // bytes would remain at the end.
  EXPECT_EQ(g_plan.log, (std::vector<std::string>{"open", "write", "ftruncate", "fsync", "close"}));
  for (const Call call : {Call::open, Call::write, Call::ftruncate, Call::fsync, Call::close}) {
    g_plan = fault(call, 1, EIO);
    const std::optional<FileFailure> failure = write_in_place(target.string(), "newer", kLoggedOps);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->err, EIO);
  }
  fs::create_symlink(target, to_ / "LINK.MNU");
  g_plan = FaultPlan{};
  const std::optional<FileFailure> link =
      write_in_place((to_ / "LINK.MNU").string(), "x", kLoggedOps);
  ASSERT_TRUE(link);
  // ELOOP is what open gives for a symbolic link when told not to follow it.
  EXPECT_EQ(link->err, ELOOP);
}

TEST_F(ToolFiles, ACommitSyncsTheFolderAfterTheRename) {
  const fs::path target = to_ / "PHONES.DIR";
  std::ofstream(target, std::ios::binary) << "old";
  g_plan = FaultPlan{};
  ASSERT_EQ(said(write_whole(target.string(), "new", false, kLoggedOps)), "");
  EXPECT_EQ(read_all(target), "new");
  // The data is synced before the rename, the folder after it: a crash at
  // any point leaves the old bytes or the new ones.
  EXPECT_EQ(g_plan.log, (std::vector<std::string>{"write", "fsync", "close", "rename",
                                                  "open folder", "fsync folder", "close"}));

  // A folder that cannot be synced: the new file is in place, and the
  // failure says so.
  g_plan = fault(Call::fsync, 2, EIO);
  // The first fsync is for the file's data and the second for its folder, so failing the second
  // comes after the rename. That is why the target already reads "newer" and the failure names the
  // folder.
  const std::optional<FileFailure> unsynced =
      write_whole(target.string(), "newer", false, kLoggedOps);
  ASSERT_TRUE(unsynced);
  EXPECT_EQ(unsynced->stage, FileFailure::Stage::sync_folder);
  EXPECT_EQ(unsynced->path, to_.string());
  EXPECT_EQ(read_all(target), "newer");
  // A file system that cannot sync folders at all is no failure.
  g_plan = fault(Call::fsync, 2, EINVAL);
  // The same call fails as above, but EINVAL is taken to mean that folders cannot be synced here,
  // and the write counts as done.
  EXPECT_EQ(said(write_whole(target.string(), "newest", false, kLoggedOps)), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(to_), fs::directory_iterator()), 1);
}

TEST_F(ToolFiles, AWholeFileTakesPiecesAndLeavesNothingWhenItFails) {
  const fs::path target = to_ / "out.dir";
  std::ofstream(target, std::ios::binary) << "old";
  struct Case {
    const char* what;
    Call call;
    int nth;
    int err;
  };
  const Case cases[] = {
      {"disk full at the first write", Call::write, 1, ENOSPC},
      {"disk full at a later write", Call::write, 3, ENOSPC},
      {"sync fails", Call::fsync, 1, EIO},
      {"close fails", Call::close, 1, EDQUOT},
      {"rename refused", Call::rename, 1, EACCES},
  };
  // Pieces of a record each, more than the buffer holds.
  const std::string piece(176, 'x');
  // 2000 pieces of 176 bytes make 352000 bytes, enough to need several writes; the row that fails
  // the third write depends on that.
  constexpr int kPieces = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_plan = fault(c.call, c.nth, c.err);
    {
      // The inner block ends the object's life before the checks below, because the temporary file
      // need only be gone once the destructor has run.
      WholeFile file(kLoggedOps);
      ASSERT_EQ(said(file.open(target.string())), "");
      std::optional<FileFailure> failure;
      // The loop stops at the first failure. Since pieces are buffered, a failed write may show in
      // an append or not until the commit, and either will do.
      for (int i = 0; i < kPieces && !failure; ++i) failure = file.append(piece);
      if (!failure) failure = file.commit();
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->err, c.err);
    }
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(to_), fs::directory_iterator()), 1);
  }
  // A WholeFile given up without a commit leaves the target alone too.
  {
    WholeFile file;
    ASSERT_EQ(said(file.open(target.string())), "");
    ASSERT_EQ(said(file.append("half")), "");
  }
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(to_), fs::directory_iterator()), 1);

  // The same pieces without a fault, to show that the rows above failed because of the plan and
  // not because of the amount of data.
  WholeFile file;
  ASSERT_EQ(said(file.open(target.string())), "");
  for (int i = 0; i < kPieces; ++i) ASSERT_EQ(said(file.append(piece)), "");
  ASSERT_EQ(said(file.commit()), "");
  EXPECT_EQ(read_all(target), std::string(176 * kPieces, 'x'));
}

TEST_F(ToolFiles, ADescriptorGetsAllTheBytesOrNoneAtTheCommit) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    WholeFile file;
    ASSERT_EQ(said(file.open_descriptor(ends[1])), "");
    ASSERT_EQ(said(file.append("not sent")), "");
  }  // given up: nothing reaches the pipe
  // Uses the same descriptor as the object given up above, which therefore must not have closed
  // it.
  WholeFile file;
  ASSERT_EQ(said(file.open_descriptor(ends[1])), "");
  ASSERT_EQ(said(file.append("one ")), "");
  ASSERT_EQ(said(file.append("two")), "");
  ASSERT_EQ(said(file.commit()), "");
  ::close(ends[1]);
  char got[32] = {};
  // "one " and "two" make 7 bytes. Had "not sent" got through, it would be in front and the count
  // would be wrong.
  EXPECT_EQ(::read(ends[0], got, sizeof got), 7);
  ::close(ends[0]);
  EXPECT_EQ(std::string(got), "one two");
}

TEST_F(ToolFiles, RemoveFolderSaysWhatStayedAndRemovesTheRest) {
  const fs::path dir = to_ / "copy";
  fs::create_directory(dir);
  for (const char* name : {"A.MNU", "B.MNU", "NEXTJOB.BAT"}) std::ofstream(dir / name) << name;
  // The order in which the three files are removed is not fixed, so the test does not say which
  // one stays; it takes the name from the failure. The other two must be gone, which leaves one
  // entry.
  g_plan = fault(Call::unlink, 2, EBUSY);
  const std::optional<FileFailure> left = remove_folder(dir.string(), kLoggedOps);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->stage, FileFailure::Stage::remove);
  EXPECT_EQ(left->err, EBUSY);
  EXPECT_TRUE(fs::exists(left->path));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A new plan lets the remaining file be unlinked and fails the removal of the folder itself, so
  // the folder stays, but empty. The call after it uses the real functions and finishes the job.
  g_plan = fault(Call::rmdir, 1, EBUSY);
  const std::optional<FileFailure> stays = remove_folder(dir.string(), kLoggedOps);
  ASSERT_TRUE(stays);
  EXPECT_EQ(stays->path, dir.string());
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(said(remove_folder(dir.string())), "");
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace ms
