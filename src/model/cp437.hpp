// The IBM PC character set (code page 437): the glyph of every code 0-255
// as a Unicode code point, the way back from a typed code point, and UTF-8
// encoding for the renderer.
#pragma once

#include <string>

namespace ms {

// The glyph of each code as Unicode. Code 0 is a blank (U+0020); the
// control codes 1-31 and 127 have their PC glyphs (1 is U+263A, 127 is
// U+2302), so none of them ever reaches a terminal as a control character.
extern const char32_t kCp437[256];

// A one-column ASCII stand-in for each code's glyph, for terminals that
// cannot show it: box lines as + - | (double horizontal lines as =), shades
// and blocks as . : #, arrows as < > ^ v, accented letters as their base
// letter. Printable ASCII stands for itself.
extern const char kCp437Ascii[257];

// The code whose glyph is `cp`, or -1 when the character set has none.
// ASCII (U+0000-U+007F) maps to itself; the PC glyphs of the control codes
// map to those codes (U+263A gives 1, U+2302 gives 127); U+00A0 gives 255.
// A few look-alikes are accepted too (Greek beta for 225, micro/mu for 230).
int cp437_from_unicode(char32_t cp);

// Appends `cp` encoded as UTF-8. Surrogates and values above U+10FFFF are
// not characters and are written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace ms
