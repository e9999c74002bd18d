/*
 * Checks the table from byte codes to glyphs, the lookup back from a character to its code, and
 * the UTF-8 writer. The table and the lookup are tested as a pair: each code from 1 to 255 must
 * give a glyph of its own that leads back to the same code.
 */
#include "model/cp437.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ms {
namespace {

TEST(Cp437Test, GlyphsOfTheControlCodesAndLandmarks) {
  // Code 0 is drawn as a blank, the glyph of code 32 too, so the round trip in the next test has
  // to begin at 1.
  EXPECT_EQ(kCp437[0], U' ');
  EXPECT_EQ(kCp437[1], U'\u263A');
  EXPECT_EQ(kCp437[7], U'\u2022');
  EXPECT_EQ(kCp437[31], U'\u25BC');
  EXPECT_EQ(kCp437[65], U'A');
  EXPECT_EQ(kCp437[127], U'\u2302');
  EXPECT_EQ(kCp437[128], U'\u00C7');
  EXPECT_EQ(kCp437[176], U'\u2591');
  EXPECT_EQ(kCp437[205], U'\u2550');
  EXPECT_EQ(kCp437[219], U'\u2588');
  EXPECT_EQ(kCp437[225], U'\u00DF');
  EXPECT_EQ(kCp437[254], U'\u25A0');
  EXPECT_EQ(kCp437[255], U'\u00A0');
}

TEST(Cp437Test, EveryGlyphIsDrawableAndMapsBack) {
  std::set<char32_t> seen;
  for (int c = 1; c < 256; ++c) {
    char32_t g = kCp437[c];
    // No code reaches the terminal as a control character.
    EXPECT_GE(g, U' ') << c;
    EXPECT_FALSE(g >= 0x7F && g < 0xA0) << c;
    // The insert fails on a repeat; two codes with one glyph could not both map back.
    EXPECT_TRUE(seen.insert(g).second) << "glyph used twice: " << c;
    EXPECT_EQ(cp437_from_unicode(g), c) << c;
  }
}

TEST(Cp437Test, FromUnicode) {
  // The lookup takes more than the table's glyphs: a newline gives 10 and U+007F gives 127, though
  // 127 is drawn as U+2302, and beta shares 225 with the sharp s. Other characters give -1.
  EXPECT_EQ(cp437_from_unicode(U'\n'), 10);
  EXPECT_EQ(cp437_from_unicode(U'\u007F'), 127);
  EXPECT_EQ(cp437_from_unicode(U'\u03B2'), 225);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
  EXPECT_EQ(cp437_from_unicode(U'\u0085'), -1);
  EXPECT_EQ(cp437_from_unicode(0x1F600), -1);
  EXPECT_EQ(cp437_from_unicode(0xFFFFFFFF), -1);
}

TEST(Cp437Test, AppendUtf8) {
  struct Case {
    char32_t cp;
    std::string utf8;
  } cases[] = {
      {U'A', "A"},
      {0x00E9, "\xc3\xa9"},
      {0x07FF, "\xdf\xbf"},
      {0x263A, "\xe2\x98\xba"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},  // a surrogate is no character
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // The leading x shows that the bytes are added behind what the string already holds.
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.utf8) << std::hex << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
}  // namespace ms
