// The program's text: bytes, each shown with its code page 437 glyph.
#pragma once

#include <string>

namespace ms {

// Bytes, shown with the code page 437 glyphs. May hold NUL.
using Text = std::string;

}  // namespace ms
