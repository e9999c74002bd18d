// Random-access record files (dosfs/record_file), through Files as the
// directory search uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosfs/files.hpp"
#include "file_fixture.hpp"

namespace ms {
namespace {

// The non-NUL pattern lets these tests tell file data from padding: a NUL seen in a field can only
// have come from reading past the end of the file.
class RecordsTest : public test::TempDir {
 protected:
  // A file of `size` bytes, byte i being i % 251 + 1 (never NUL).
  static std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // The values run from 1 to 251 and so fit a byte. Because 251 is prime and does not divide
    // 176, neighbouring records start with different bytes (record 1 with 1, record 2 with 177,
    // record 3 with 102), so a wrong record cannot pass for the right one.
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
  // The call hands back the index of the first field it defines, and field() is then asked by that
  // index. One field of 176 covers the entire record.
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  // Record 6 starts at byte 5 * 176 = 880, so the file has 1000 - 880 = 120 bytes for it and the
  // other 56 are filled with NULs.
  ASSERT_EQ(files.get_record(2, 6), Error::none);
  EXPECT_EQ(files.field(2, whole), data.substr(880) + std::string(56, '\0'));
  // Record 7 would start at byte 1056, past the end. That is no error, and nothing of record 6 may
  // remain in the buffer.
  ASSERT_EQ(files.get_record(2, 7), Error::none);
  EXPECT_EQ(files.field(2, whole), std::string(176, '\0'));
  ASSERT_EQ(files.get_record(2, 1), Error::none);
  EXPECT_EQ(files.field(2, whole), data.substr(0, 176));
  // The offset of this record is about 378 thousand million, so computing it in 32 bits would
  // overflow and could land on real data.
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
  // The nine widths add up to 176, exactly one record.
  const std::vector<int> widths = {6, 30, 30, 30, 20, 2, 10, 18, 30};
  int first = -1, whole = -1;
  ASSERT_EQ(files.define_fields(2, widths, first), Error::none);
  ASSERT_EQ(files.define_fields(2, {176}, whole), Error::none);
  // A second definition adds to the first instead of replacing it: nine indices are taken, so the
  // next is first + 9. Both layouts view the same record.
  EXPECT_EQ(whole, first + 9);
  // The order goes forward and then back, so a view still showing an earlier record would differ.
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
  // 100 + 77 = 177 is one byte more than the record holds.
  EXPECT_EQ(files.define_fields(2, {100, 77}, first), Error::illegal_function_call);
  EXPECT_EQ(files.define_fields(2, {-1}, first), Error::illegal_function_call);
  // Reads only: the file is unchanged.
  EXPECT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("DIR.DAT"), data);
}

TEST_F(RecordsTest, ALinkThatLeadsNowhereIsNotCreated) {
  // A link to a place outside the folder where a file could be created.
  std::filesystem::create_directory(path("elsewhere"));
  // The target does not exist yet. Since opening a missing file creates it, following this link
  // would make a file outside the folder.
  std::filesystem::create_symlink(path("elsewhere/PHONES.DAT"), path("PHONES.DAT"));
  Files files(dir_);
  EXPECT_EQ(files.open_random(2, "PHONES.DAT", 176), Error::disk_write_protect);
  EXPECT_FALSE(files.is_open(2));
  EXPECT_FALSE(std::filesystem::exists(path("elsewhere/PHONES.DAT")));
  // Reading through a link that leads to a file stays allowed.
  write("REAL.DAT", pattern(176));
  std::filesystem::create_symlink(path("REAL.DAT"), path("SHARED.DAT"));
  // Number 2 can be used again here because the refused open left it closed.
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
  // The file consists of pairs such as "syscr: 123", so each turn takes a key and its value. If it
  // cannot be opened, the loop is not entered and -1 is returned.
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
  // The fastest of three runs is kept, which leaves out delays caused by other processes.
  auto best = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    const long calls_before = read_calls();
    const auto start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (long k = 1; k <= count; ++k) {
      if (files.get_record(2, k) != Error::none) FAIL() << k;
      // The pattern has no NULs, so each record read properly adds at least 1 to the sum.
      sum += static_cast<unsigned char>(files.field(2, whole)[0]);
    }
    best = std::min(best, std::chrono::steady_clock::now() - start);
    EXPECT_GT(sum, 0u);
    if (calls_before >= 0) {
      // One read per record would make 32767 calls. Staying under 200 for some 5.8 MB takes
      // buffering of well over a hundred records per read.
      EXPECT_LT(read_calls() - calls_before, 200);
    }
  }
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // Timed only where the code runs at full speed.
  EXPECT_LT(best, std::chrono::milliseconds(15));
#endif
}

}  // namespace
}  // namespace ms
