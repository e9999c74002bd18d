// The terminal's charset: how each code page 437 glyph goes out, and how
// typed bytes come back as codes.
#include "model/charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/cp437.hpp"
#include "model/screen.hpp"
#include "term/key_decoder.hpp"
#include "term/renderer.hpp"

namespace ms {
namespace {

TEST(Charset, FromCodesetName) {
  const struct {
    const char* codeset;
    Charset want;
  } cases[] = {
      {"UTF-8", Charset::utf8},           {"utf8", Charset::utf8},
      {"ISO-8859-1", Charset::latin1},    {"ISO8859-1", Charset::latin1},
      {"iso_8859-1", Charset::latin1},    {"ISO-8859-15", Charset::latin9},
      {"ANSI_X3.4-1968", Charset::ascii},  // the C and POSIX locales
      {"ISO-8859-2", Charset::ascii},     {"KOI8-R", Charset::ascii},
      {"ISO-8859-150", Charset::ascii},   {"", Charset::ascii},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_from_codeset(c.codeset), c.want) << c.codeset;
}

TermCaps caps_for(Charset charset) {
  TermCaps caps;
  caps.charset = charset;
  return caps;
}

// An xterm in the C locale: line drawing by ESC ( 0 and ESC ( B.
TermCaps xterm_ascii() {
  TermCaps caps = caps_for(Charset::ascii);
  caps.acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  caps.smacs = "\x1b(0";
  caps.rmacs = "\x1b(B";
  return caps;
}

// A screen or Linux console: SO and SI, set up by enacs.
TermCaps shifting_ascii() {
  TermCaps caps = xterm_ascii();
  caps.smacs = std::string(1, '\x0e');
  caps.rmacs = std::string(1, '\x0f');
  caps.enacs = "\x1b(B\x1b)0";
  return caps;
}

TEST(Charset, LandmarkGlyphsInEveryCharset) {
  const TermCaps latin1 = caps_for(Charset::latin1);
  const TermCaps latin9 = caps_for(Charset::latin9);
  const TermCaps plain = caps_for(Charset::ascii);
  const TermCaps xterm = xterm_ascii();
  const struct {
    int code;
    const char* latin1;
    const char* latin9;
    const char* plain;
    const char* xterm;
  } cases[] = {
      {0x00, " ", " ", " ", " "},
      {'A', "A", "A", "A", "A"},
      {0x01, "@", "@", "@", "@"},        // smiling face
      {0x18, "^", "^", "^", "^"},        // arrows
      {0x1B, "<", "<", "<", "<"},        //
      {0x7F, "^", "^", "^", "^"},        // house
      {0x81, "\xFC", "\xFC", "u", "u"},  // u diaeresis
      {0x9B, "\xA2", "\xA2", "c", "c"},  // cent
      {0xAB, "\xBD", "%", "%", "%"},     // one half: not in ISO-8859-15
      {0xE1, "\xDF", "\xDF", "B", "B"},  // sharp s
      {0xF8, "\xB0", "\xB0", "o", "o"},  // degree
      {0xFF, "\xA0", "\xA0", " ", " "},  // no-break space
      {0xB0, ".", ".", ".", "."},        // shades and blocks: never line drawing
      {0xB1, ":", ":", ":", ":"},
      {0xB2, "#", "#", "#", "#"},
      {0xDB, "#", "#", "#", "#"},
      {0xB3, "|", "|", "|", "\x1b(0x\x1b(B"},  // box lines
      {0xC4, "-", "-", "-", "\x1b(0q\x1b(B"},
      {0xCD, "=", "=", "=", "\x1b(0q\x1b(B"},  // double lines drawn single
      {0xC9, "+", "+", "+", "\x1b(0l\x1b(B"},
      {0xBC, "+", "+", "+", "\x1b(0j\x1b(B"},
      {0xCE, "+", "+", "+", "\x1b(0n\x1b(B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(glyph_bytes(c.code, latin1), c.latin1);
    EXPECT_EQ(glyph_bytes(c.code, latin9), c.latin9);
    EXPECT_EQ(glyph_bytes(c.code, plain), c.plain);
    EXPECT_EQ(glyph_bytes(c.code, xterm), c.xterm);
  }
  EXPECT_EQ(glyph_bytes(0xBA, shifting_ascii()), "\x0ex\x0f");
}

// Every code in every charset is one column: one character, never a control
// (but the switches into and out of line drawing), never 0x80-0x9F.
TEST(Charset, EveryGlyphIsOneSafeColumn) {
  TermCaps odd = xterm_ascii();  // line drawing that maps to bytes above 0x7F
  odd.acsc = "q\xC4x\xB3";
  TermCaps control_switch = xterm_ascii();  // a switch that is no escape sequence
  control_switch.smacs = "\x1b(0\x07";
  const std::vector<TermCaps> terminals = {caps_for(Charset::latin1),
                                           caps_for(Charset::latin9),
                                           caps_for(Charset::ascii),
                                           xterm_ascii(),
                                           shifting_ascii(),
                                           odd,
                                           control_switch};
  for (std::size_t t = 0; t < terminals.size(); ++t) {
    const TermCaps& caps = terminals[t];
    for (int code = 0; code < 256; ++code) {
      SCOPED_TRACE(testing::Message() << "terminal " << t << " code " << code);
      std::string g = glyph_bytes(code, caps);
      if (g.size() > 1) {
        ASSERT_TRUE(g.starts_with(caps.smacs) && g.ends_with(caps.rmacs)) << g;
        g = g.substr(caps.smacs.size(), g.size() - caps.smacs.size() - caps.rmacs.size());
      }
      ASSERT_EQ(g.size(), 1u);
      auto b = static_cast<unsigned char>(g[0]);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int{b};
      EXPECT_FALSE(b >= 0x80 && b < 0xA0) << int{b};
      if (caps.charset == Charset::ascii) {
        EXPECT_LT(b, 0x80);
      }
      // A byte of an 8-bit charset shows the very glyph, or it is ASCII.
      if (b >= 0x80) {
        EXPECT_EQ(charset_char(caps.charset, b), kCp437[code]);
      }
    }
  }
}

TEST(Charset, NeighbouringBoxLinesShareOneSwitchAndTheFrameEndsOutOfIt) {
  for (const TermCaps& caps : {xterm_ascii(), shifting_ascii()}) {
    Renderer r(caps);
    Screen s;
    s.move_cursor(3, 1);
    for (int code : {0xC9, 0xCD, 0xCD, 0xBB, int{'x'}, 0xBA})
      s.write_glyph(static_cast<std::uint8_t>(code));
    const std::string frame = r.frame(s);
    const std::string run = caps.smacs + "lqqk" + caps.rmacs + "x" + caps.smacs + "x" + caps.rmacs;
    EXPECT_NE(frame.find(run), std::string::npos) << testing::PrintToString(frame);
    EXPECT_NE(frame.find(caps.enacs), std::string::npos);
    EXPECT_GT(frame.rfind(caps.rmacs), frame.rfind(caps.smacs));
  }
}

// Typed bytes in each charset: the code page 437 code of their character,
// or nothing and one call of the unmapped hook.
TEST(Charset, TypedBytesFollowTheCharset) {
  using Keys = std::vector<KeyEvent>;
  const struct {
    Charset charset;
    std::string bytes;
    Keys keys;
    int unmapped;
  } cases[] = {
      {Charset::latin1, "\xFC", {KeyEvent::ch(0x81)}, 0},  // u diaeresis
      {Charset::latin1,
       "M\xFCller",
       {KeyEvent::ch('M'), KeyEvent::ch(0x81), KeyEvent::ch('l'), KeyEvent::ch('l'),
        KeyEvent::ch('e'), KeyEvent::ch('r')},
       0},
      {Charset::latin1,
       "\xC9\xDF\xBD\xA0",
       {KeyEvent::ch(0x90), KeyEvent::ch(0xE1), KeyEvent::ch(0xAB), KeyEvent::ch(0xFF)},
       0},
      {Charset::latin1, "\x85", {}, 1},  // a C1 control
      // UTF-8 on a Latin-1 line: A tilde has no code, one quarter has.
      {Charset::latin1, "\xC3\xBC", {KeyEvent::ch(0xAC)}, 1},
      {Charset::latin1, "\xFC\x1b[A", {KeyEvent::ch(0x81), KeyEvent::scan(scan::kUp)}, 0},
      {Charset::latin9, "\xA4", {}, 1},  // euro
      {Charset::latin9, "\xBD", {}, 1},  // oe, where Latin-1 has one half
      {Charset::latin9, "\xFC", {KeyEvent::ch(0x81)}, 0},
      {Charset::ascii,
       "\xFC"
       "a",
       {KeyEvent::ch('a')},
       1},
      {Charset::utf8, "\xC3\xBC", {KeyEvent::ch(0x81)}, 0},
      {Charset::utf8, "\xE2\x82\xAC", {}, 1},  // euro: no code
      {Charset::utf8, "\xFC", {}, 1},          // a Latin-1 byte on a UTF-8 line
      {Charset::utf8,
       "\xC3"
       "a",
       {KeyEvent::ch('a')},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder d;
    int unmapped = 0;
    d.set_charset(c.charset);
    d.set_on_unmapped([&unmapped] { ++unmapped; });
    Keys out;
    d.decode(c.bytes, 0, out);
    d.decode({}, 1'000'000, out);
    EXPECT_EQ(out, c.keys);
    EXPECT_EQ(unmapped, c.unmapped);
  }
}

}  // namespace
}  // namespace ms
