// The checker run in the test's own process: its exit status and what it
// wrote on each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "deployment.hpp"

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

// The same, with the system's files and programs for --user from `places`.
inline Outcome check(const std::vector<std::string>& args, const ms::check::SystemPlaces& places) {
  std::ostringstream out, err;
  const int status = ms::menushell_check(args, out, err, places);
  return Outcome{status, out.str(), err.str()};
}
