// Puts arbitrary bytes into a folder as its main menu, a submenu and the
// help text, and runs menushell-check on it, with and without the line-end
// fix. The checker must never crash or loop, and must end with status 0 or
// 1: bytes in menu files are findings, never trouble of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/menushell-fuzz-check-XXXXXX";
    check(mkdtemp(tmpl) != nullptr);
    return std::string(tmpl);
  }();
  return dir;
}

void put_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = work_dir();
  // The bytes serve as every file a menu can name in so few letters.
  for (const char* name : {"MAIN.MNU", "A.MNU", "B.MNU", "MENU.HLP", "A.DIR"})
    put_file(dir + "/" + name, data, size);
  std::vector<std::string> args = {"-C", dir};
  if (size > 0 && (data[0] & 1)) args.push_back("--fix-line-ends");
  std::ostringstream out, err;
  const int status = ms::menushell_check(args, out, err);
  check(status == 0 || status == 1);
  check(err.str().empty());
  return 0;
}
