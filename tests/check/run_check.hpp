// The checker run in the test's own process: its exit status and what it
// wrote on each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome check(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = ms::menushell_check(args, out, err);
  return Outcome{status, out.str(), err.str()};
}
