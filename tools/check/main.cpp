// menushell-check: checks menu files before a user meets them.
#include <iostream>
#include <string>
#include <vector>

#include "check.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ms::menushell_check(args, std::cout, std::cerr);
}
