// Reading text files field by field and line by line (dosfs/text_reader),
// through Files as the loaders do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dosfs/files.hpp"
#include "file_fixture.hpp"

namespace ms {
namespace {

using namespace std::string_literals;
using test::FilesTest;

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

// The line rules read byte by byte, as the reader read every line before
// it took most lines in one go: the transcript that FilesTest::transcript
// gives for `bytes` read line by line.
std::string plain_line_transcript(const std::string& bytes) {
  std::string data = bytes;
  data.resize((data.size() + 127) / 128 * 128, '\0');  // the rest of the last block
  std::size_t pos = 0;
  auto peek = [&]() -> int {
    if (pos >= data.size()) return -1;
    const auto c = static_cast<unsigned char>(data[pos]);
    return c == 26 ? -1 : c;
  };
  std::string out;
  while (peek() >= 0) {
    std::string line;
    for (int c; (c = peek()) >= 0;) {
      if (c == 0) {
        ++pos;
        continue;
      }
      if (c == '\r' && (line.empty() || line.back() != '\n')) {
        ++pos;
        if (peek() == '\n') ++pos;
        break;
      }
      if (line.size() == 255) break;
      line.push_back(static_cast<char>(c));
      ++pos;
    }
    out += "[" + line + "]";
  }
  return out + "|";
}

TEST_F(FilesTest, LinesOfEveryKindReadAsByteByByte) {
  // Lines of every length around a row and around 255, at every place of
  // the read buffer, with the bytes the line rules look at (CR, LF, NUL,
  // the end mark, tabs) anywhere in them now and then.
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    while (bytes.size() < 150 * 1000) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      std::size_t length = std::uniform_int_distribution<std::size_t>(0, 90)(rng);
      if (kind == 0) length = std::uniform_int_distribution<std::size_t>(240, 300)(rng);
      for (std::size_t i = 0; i < length; ++i) {
        if (kind == 1 && std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
          const char odd[] = {'\r', '\n', '\0', '\t', '\x1b', '\x1c', '\x01'};
          bytes += odd[std::uniform_int_distribution<int>(0, 6)(rng)];
        } else {
          bytes += static_cast<char>(std::uniform_int_distribution<int>(32, 255)(rng));
        }
      }
      if (kind == 2) bytes += '\n';  // a bare LF before the CR
      bytes += kind == 3 ? "\r" : "\r\n";
    }
    // Now and then the end mark, or no line end at the very end.
    if (round % 3 == 1) bytes += "tail\x1amore\r\n";
    if (round % 3 == 2) bytes += "tail without an end";
    SCOPED_TRACE(round);
    const std::string got = transcript(bytes, true);
    const std::string want = plain_line_transcript(bytes);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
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
      FAIL() << "this file system has no room for a 4 GiB sparse file";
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

}  // namespace
}  // namespace ms
