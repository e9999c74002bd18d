/*
 * Converts between the bytes of an 8-bit terminal charset and Unicode, and reduces a codeset name
 * to one of four charsets. Both directions share one table of exceptions, so a byte that yields a
 * character is also the byte found for it.
 */
#include "model/charset.hpp"

namespace ms {

namespace {

// Where ISO-8859-15 differs from ISO-8859-1.
constexpr struct {
  unsigned char byte;
  char32_t cp;
} kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

}  // namespace

char32_t charset_char(Charset charset, unsigned char b) {
  if (b >= 0x20 && b < 0x7F) return b;
  // Also catches DEL and the codes below 0x20, which the test above let through.
  if (b < 0xA0) return 0;
  switch (charset) {
    case Charset::latin1:
      return b;
    case Charset::latin9:
      for (const auto& d : kLatin9)
        if (d.byte == b) return d.cp;
      return b;
    default:
      return 0;
  }
}

int charset_byte(Charset charset, char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  if (charset == Charset::latin9) {
    for (const auto& d : kLatin9) {
      if (d.cp == cp) return d.byte;
      // U+00A4 stops here in Latin-9, because byte 0xA4 now means U+20AC; the range test below
      // would otherwise return 0xA4.
      if (d.byte == cp) return -1;  // replaced in this charset
    }
  }
  if ((charset == Charset::latin1 || charset == Charset::latin9) && cp >= 0xA0 && cp <= 0xFF)
    return static_cast<int>(cp);
  return -1;
}

Charset charset_from_codeset(const std::string& codeset) {
  // Spellings differ ("UTF-8", "utf8", "ISO-8859-1", "ISO8859-1"): compare
  // ASCII letters and digits only, in upper case.
  std::string key;
  for (char c : codeset) {
    if (c >= 'a' && c <= 'z') key.push_back(static_cast<char>(c - 'a' + 'A'));
    // Tests the unchanged c, so a lower-case letter is not pushed twice.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  if (key == "UTF8") return Charset::utf8;
  if (key == "ISO88591" || key == "LATIN1") return Charset::latin1;
  if (key == "ISO885915" || key == "LATIN9") return Charset::latin9;
  return Charset::ascii;
}

}  // namespace ms
