// A fresh temporary directory for the file tests, with helpers to put bytes
// into it and read them back; and the fixture of the tests that go through
// Files there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dosfs/files.hpp"

namespace ms::test {

class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    char tmpl[] = "/tmp/menushell-files-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
  }
  ~TempDir() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  std::string dir_;
};

// Files on the temporary directory: the text reader's tests and the slot
// and output tests share it.
class FilesTest : public TempDir {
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

}  // namespace ms::test
