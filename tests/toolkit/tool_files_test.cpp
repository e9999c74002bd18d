#include "toolkit/tool_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ms {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    from_ = make_temp_folder(error);
    to_ = make_temp_folder(error);
    ASSERT_FALSE(from_.empty() || to_.empty()) << error;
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
  const off_t far = off_t{3} << 30;
  ASSERT_EQ(::pwrite(fd, "tail", 4, far), 4);
  ::close(fd);
  ::chmod((from_ / "BIG.DIR").c_str(), 0640);
  ASSERT_EQ(::mkfifo((from_ / "PIPE.MNU").c_str(), 0644), 0);  // would block a reader
  fs::create_directory(from_ / "SUB");
  fs::create_symlink(from_ / "MAIN.MNU", from_ / "LINK.MNU");

  std::string error;
  ASSERT_TRUE(copy_folder_files(from_, to_, error)) << error;

  EXPECT_EQ(read_all(to_ / "MAIN.MNU"), "A,One,X\r\n");
  EXPECT_EQ(read_all(to_ / "LINK.MNU"), "A,One,X\r\n");
  EXPECT_FALSE(fs::is_symlink(to_ / "LINK.MNU"));
  EXPECT_FALSE(fs::exists(to_ / "PIPE.MNU"));
  EXPECT_FALSE(fs::exists(to_ / "SUB"));
  struct stat st {};
  ASSERT_EQ(::stat((to_ / "BIG.DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, far + 4);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // the hole was not written
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const int in = ::open((to_ / "BIG.DIR").c_str(), O_RDONLY);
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
  std::string error;
  ASSERT_TRUE(write_file_whole(target.string(), "one", error)) << error;
  ::chmod(target.c_str(), 0604);
  ASSERT_TRUE(write_file_whole(target.string(), "two", error)) << error;
  EXPECT_EQ(read_all(target), "two");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
  // A folder is refused and left alone; so is a path under a plain file.
  EXPECT_FALSE(write_file_whole(to_.string(), "x", error));
  EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
  EXPECT_FALSE(write_file_whole((target / "x").string(), "x", error));
  EXPECT_EQ(std::distance(fs::directory_iterator(to_), fs::directory_iterator()), 1);
  // A pipe (or a device) is written to in place, never replaced by a file.
  const fs::path fifo = from_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(write_file_whole(fifo.string(), "sent", error)) << error;
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  ::close(reader);
  EXPECT_EQ(std::string(got), "sent");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(std::distance(fs::directory_iterator(from_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ms
