// What the ? key leaves out of MENU.HLP. The help viewer reads a line, and
// shows it only when the file has more to read after it: so the read that
// reaches the end of the text is never shown. That is the empty read after
// a last CR LF in a well-formed file, but a line of its own when the text
// ends at an end byte 26, at a size that is a whole number of 128-byte
// blocks, or without a line end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dosfs/files.hpp"

namespace ms::check {

// How the LF-only line ends of a help text show, for the checker's warning
// on them: the viewer reads 255-byte pieces across them.
extern const char* const kHelpLfEffect;

struct HelpFinding {
  std::size_t offset;  // where the text that is not shown starts
  std::string text;    // what follows "warning: "
};

// Reads MENU.HLP from `files` as the help viewer does (its first read is
// known to succeed; `raw` holds its bytes) and says what the viewer does
// not show, when that is more than blanks and line ends. A text left out
// because of LF-only line ends is the LF warning's to report.
std::optional<HelpFinding> hidden_help(Files& files, std::string_view raw);

}  // namespace ms::check
