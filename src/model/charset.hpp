// Which bytes the terminal takes for a character: the charset its locale
// names. The renderer draws each code page 437 glyph in it, and the key
// decoder turns typed bytes back into code page 437 codes.
#pragma once

#include <string>

namespace ms {

enum class Charset {
  utf8,    // every glyph as Unicode
  latin1,  // ISO-8859-1: the glyphs it has, ASCII stand-ins for the rest
  latin9,  // ISO-8859-15: likewise, with its eight differences from Latin-1
  ascii,   // anything else: line drawing from terminfo, else ASCII stand-ins
};

// The character an 8-bit charset gives byte `b`, as Unicode; 0 for the C1
// controls (0x80-0x9F), which are no characters. For UTF-8, 0 for every
// byte >= 0x80; ASCII has no character above 0x7F.
char32_t charset_char(Charset charset, unsigned char b);

// The byte that stands for `cp` in an 8-bit charset, or -1 when it has no
// such character. Never a C0 or C1 control, nor DEL.
int charset_byte(Charset charset, char32_t cp);

// The charset a CODESET name (nl_langinfo) stands for.
Charset charset_from_codeset(const std::string& codeset);

}  // namespace ms
