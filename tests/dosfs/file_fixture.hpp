// A fresh temporary directory for the file tests, with helpers to put bytes
// into it and read them back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace ms::test
