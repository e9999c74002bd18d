// One picture: menushell run on a scripted keyboard with a fixed clock in a
// scratch copy of a menu folder, and the screen it leaves written out.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/clock.hpp"
#include "model/keys.hpp"
#include "toolkit/snapshot.hpp"
#include "toolkit/tool_files.hpp"

namespace ms::shot {

struct Options {
  std::string dir = ".";
  std::string keys;
  LocalTime start{2024, 1, 1, 12, 0, 0, 0};
  SnapshotFormat format = kSnapshotFormats[0].format;
  std::optional<std::string> output;  // none: the standard output
};

// Types `keys` into menushell on a copy of the files of `opt.dir` and writes
// the screen it leaves as the picture. Reports go to `err` as
// "menushell-shot: ..." lines. Returns the exit status: 0 when the picture
// is written and the copy removed; 1 when it is written but menushell ended
// before it read every key, or the copy stayed behind; 2 when there is no
// picture. `ops` writes the picture and removes the copy.
int shoot(const Options& opt, const std::vector<KeyEvent>& keys, std::ostream& err,
          const ToolFileOps& ops = host_tool_ops());

}  // namespace ms::shot
