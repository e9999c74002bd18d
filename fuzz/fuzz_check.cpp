// Puts arbitrary bytes into a folder as its main menu, a submenu and the
// help text, and runs menushell-check on it, with and without the line-end
// fix. The checker must never crash or loop, and must end with status 0 or
// 1: bytes in menu files are findings, never trouble of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "scratch_files.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::make_scratch_dir("menushell-fuzz-check");
  // The bytes serve as every file a menu can name in so few letters.
  for (const char* name : {"MAIN.MNU", "A.MNU", "B.MNU", "MENU.HLP", "A.DIR"})
    fuzz::put_file(dir + "/" + name, {reinterpret_cast<const char*>(data), size});
  std::vector<std::string> args = {"-C", dir};
  if (size > 0 && (data[0] & 1)) args.push_back("--fix-line-ends");
  std::ostringstream out, err;
  const int status = ms::menushell_check(args, out, err);
  check(status == 0 || status == 1);
  check(err.str().empty());
  return 0;
}
