// The terminal's charset, as the locale names it, in a pseudo-terminal: the
// glyph table and the menu screen in a UTF-8, an ISO-8859-1 and an ASCII
// locale (with and without line drawing) read back cell by cell, typed
// Latin-1 bytes reaching a directory search, and the refusal of a terminal
// that cannot move the cursor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/cp437.hpp"
#include "model/screen.hpp"
#include "pty_harness.hpp"
#include "term/renderer.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

// A fresh directory under /tmp, removed at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/menushell-charset-XXXXXX";
    if (const char* d = mkdtemp(tmpl)) path_ = d;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An ISO-8859-1 locale, built with localedef into a directory of its own
// (the systems we test on have only C, C.UTF-8 and POSIX installed). Empty
// when localedef could not build it.
const std::string& latin1_locpath() {
  static TempDir dir;
  static const std::string path = [] {
    if (dir.path().empty()) return std::string();
    const std::string out = dir.path() + "/en_US.ISO-8859-1";
    const std::string cmd =
        "localedef -i en_US -f ISO-8859-1 '" + out + "' >" + dir.path() + "/log 2>&1";
    (void)std::system(cmd.c_str());
    return fs::exists(out + "/LC_CTYPE") ? dir.path() : std::string();
  }();
  return path;
}

// How the terminal is to show the code page 437 glyphs.
enum class Shows {
  unicode,       // every glyph itself
  latin1,        // itself where ISO-8859-1 has it, box lines in the
                 // terminal's line-drawing set, else an ASCII stand-in
  line_drawing,  // box lines in the terminal's line-drawing set, else ASCII
  ascii,         // ASCII stand-ins only
};

struct LocaleCase {
  const char* name;
  std::vector<std::string> env;
  bool latin1_locale;  // LOCPATH and LC_ALL for the ISO-8859-1 locale
  Shows shows;
  std::vector<std::string> args = {};
  // A terminal without colours: a glyph in its background's colour is blank.
  bool monochrome = false;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<LocaleCase>& info) {
  return info.param.name;
}

// Box lines 179-218 as a VT100's line-drawing set shows them: double lines
// single.
constexpr char32_t kSingleLines[] = U"│┤┤┤┐┐┤│┐┘┘┘┐└┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌";
static_assert(std::size(kSingleLines) == 40 + 1);

char32_t expected_glyph(int code, Shows shows) {
  const char32_t cp = kCp437[code];
  switch (shows) {
    case Shows::unicode:
      return code == 0 ? U' ' : cp;
    case Shows::latin1:
      if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
      if (code >= 179 && code <= 218) return kSingleLines[code - 179];
      break;
    case Shows::line_drawing:
      if (code >= 179 && code <= 218) return kSingleLines[code - 179];
      break;
    case Shows::ascii:
      break;
  }
  return static_cast<unsigned char>(kCp437Ascii[code]);
}

// The program in a pty in the case's locale; nullopt (with the test
// skipped) when the ISO-8859-1 locale cannot be built here.
std::optional<PtyProcess::Options> options_for(const LocaleCase& c, PtyProcess::Options o = {}) {
  for (const std::string& e : c.env) o.env.push_back(e);
  if (c.latin1_locale) {
    if (latin1_locpath().empty()) return std::nullopt;
    o.env.push_back("LOCPATH=" + latin1_locpath());
    o.env.push_back("LC_ALL=en_US.ISO-8859-1");
  }
  o.latin1 = c.shows == Shows::latin1;
  return o;
}

constexpr const char* kNoLatin1 =
    "localedef cannot build an ISO-8859-1 locale here (it needs Debian's locales package)";

// What the program wrote that a terminal of its charset must never see.
void expect_clean_output(const std::string& out, Shows shows) {
  if (shows == Shows::unicode) return;
  const auto c1 = std::find_if(out.begin(), out.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return b >= 0x80 && b < 0xA0;
  });
  EXPECT_EQ(c1, out.end()) << "a C1 byte at " << (c1 - out.begin());
  if (shows != Shows::latin1) {
    const auto high =
        std::find_if(out.begin(), out.end(), [](char ch) { return (ch & 0x80) != 0; });
    EXPECT_EQ(high, out.end()) << "an 8-bit byte at " << (high - out.begin());
  }
  EXPECT_EQ(out.find("$<"), std::string::npos) << "a terminfo padding mark sent as text";
}

// Empty when the emulator's cells from (row, col) show `codes` one column
// each; otherwise the first that does not.
std::string cells_show(const Emulator& e, int row, int col, const std::string& codes, Shows shows) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int c = col + static_cast<int>(i);
    const int code = static_cast<unsigned char>(codes[i]);
    const VtCell got = e.cell(row, c);
    const char32_t shown = got.glyph == 0 ? U' ' : got.glyph;
    const char32_t want = expected_glyph(code, shows);
    if (shown != want || got.width != 1) {
      std::ostringstream why;
      why << "(" << row << "," << c << ") code " << code << ": U+" << std::hex
          << std::uint32_t{shown} << " width " << std::dec << got.width << ", not U+" << std::hex
          << std::uint32_t{want};
      return why.str();
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// The renderer alone: random changes, diffed frames, into the emulator.

TEST(CharsetRenderer, RandomFramesAlwaysShowTheRightCharacters) {
  TermCaps xterm;  // an xterm in the C locale
  xterm.charset = Charset::ascii;
  xterm.acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  xterm.smacs = "\x1b(0";
  xterm.rmacs = "\x1b(B";
  TermCaps latin1 = xterm;  // and in an ISO-8859-1 locale
  latin1.charset = Charset::latin1;
  TermCaps shifting = xterm;  // SO and SI, set up by enacs
  shifting.smacs = "\x0e";
  shifting.rmacs = "\x0f";
  shifting.enacs = "\x1b(B\x1b)0";
  const struct {
    const char* name;
    TermCaps caps;
    Shows shows;
  } variants[] = {{"latin1", latin1, Shows::latin1},
                  {"xterm", xterm, Shows::line_drawing},
                  {"shifting", shifting, Shows::line_drawing}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    Emulator emu(25, 80);
    emu.set_latin1(v.shows == Shows::latin1);
    Renderer r(v.caps);
    Screen s;
    std::mt19937 rng(99);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int frame = 0; frame < 300; ++frame) {
      for (int n = pick(1, 8); n > 0; --n) {
        s.set_fg(pick(0, 15));
        s.move_cursor(pick(1, 25), pick(1, 80));
        // Runs of box lines beside other codes, and some of anything.
        for (int k = pick(1, 12); k > 0; --k)
          s.write_glyph(static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick(176, 223)));
      }
      s.set_cursor_visible(pick(0, 1) == 1);
      const std::string bytes = r.frame(s);
      expect_clean_output(bytes, v.shows);
      emu.feed(bytes);
      for (int row = 1; row <= 25; ++row) {
        std::string codes;
        for (int c = 1; c <= 80; ++c) codes += static_cast<char>(s.cell(row, c).code);
        ASSERT_EQ(cells_show(emu, row, 1, codes, v.shows), "") << "frame " << frame;
      }
      ASSERT_EQ(emu.scrolled_lines(), 0);
    }
    // The line-drawing set is never left switched in: plain text after the
    // frames shows as itself.
    emu.feed(r.release(1, 1) + "q");
    EXPECT_EQ(emu.cell(1, 1).glyph, U'q');
  }
}

// ---------------------------------------------------------------------------
// The glyph table: draw_check's first screen holds all 256 codes.

// The codes of draw_check's model-1.txt, row by row, with those a
// `monochrome` terminal shows blank as blanks; nullopt until written.
std::optional<std::array<std::string, 25>> model_codes(const std::string& path, bool monochrome) {
  std::ifstream f(path);
  std::string line;
  if (!std::getline(f, line) || !line.starts_with("cursor")) return std::nullopt;
  std::array<std::string, 25> rows;
  for (std::string& row : rows) {
    if (!std::getline(f, line) || line.size() != 80 * 5) return std::nullopt;
    for (int c = 0; c < 80; ++c) {
      const std::string cell = line.substr(static_cast<std::size_t>(c) * 5, 5);
      const bool unseen = monochrome && cell[2] == cell[3];
      row += unseen ? ' ' : static_cast<char>(std::stoi(cell.substr(0, 2), nullptr, 16));
    }
  }
  return rows;
}

class GlyphTable : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(GlyphTable, EveryCellIsOneColumnAndTheRightCharacter) {
  const LocaleCase& lc = GetParam();
  if (lc.latin1_locale && latin1_locpath().empty()) FAIL() << kNoLatin1;
  PtyProcess p(DRAW_CHECK_BINARY, {}, *options_for(lc));
  std::optional<std::array<std::string, 25>> model;
  std::string why = "no model written";
  const bool shown = p.wait_until([&] {
    model = model_codes(p.dir() + "/model-1.txt", lc.monochrome);
    if (!model) return false;
    for (int r = 1; r <= 25; ++r) {
      why = cells_show(p.screen(), r, 1, (*model)[r - 1], lc.shows);
      if (!why.empty()) return false;
    }
    return true;
  });
  EXPECT_TRUE(shown) << why;
  // A few landmarks, spelled out: u diaeresis, a double box corner and line,
  // a shade.
  const char32_t want[4][4] = {
      {U'ü', U'╔', U'═', U'▒'},  // unicode
      {U'ü', U'┌', U'─', U':'},  // latin1
      {U'u', U'┌', U'─', U':'},  // line drawing
      {U'u', U'+', U'=', U':'},  // ascii
  };
  const Emulator& e = p.screen();
  const auto& w = want[static_cast<int>(lc.shows)];
  EXPECT_EQ(e.cell(3, 2).glyph, w[0]);   // code 0x81: row 3, column 2
  EXPECT_EQ(e.cell(4, 10).glyph, w[1]);  // 0xC9
  EXPECT_EQ(e.cell(4, 14).glyph, w[2]);  // 0xCD
  EXPECT_EQ(e.cell(3, 50).glyph, w[3]);  // 0xB1
  expect_clean_output(p.output(), lc.shows);
  p.send("x");
  p.send("x");
  p.send("\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0) << p.status();
  expect_clean_output(p.output(), lc.shows);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, GlyphTable,
    ::testing::Values(
        LocaleCase{"utf8", {"LC_ALL=C.UTF-8"}, false, Shows::unicode},
        LocaleCase{"latin1", {}, true, Shows::latin1},
        LocaleCase{"c_xterm", {"LC_ALL=C"}, false, Shows::line_drawing},
        // Line drawing by SO and SI, set up by enacs.
        LocaleCase{"c_screen", {"LC_ALL=C", "TERM=screen"}, false, Shows::line_drawing},
        // smacs and rmacs with padding marks, on a terminal without colours.
        LocaleCase{"c_vt220", {"LC_ALL=C", "TERM=vt220"}, false, Shows::line_drawing, {}, true},
        LocaleCase{"posix_no_terminfo", {"LC_ALL=POSIX", "TERM"}, false, Shows::ascii},
        LocaleCase{"refused_locale", {"LC_ALL=xx_NO.UTF-8"}, false, Shows::line_drawing},
        LocaleCase{"c_told_utf8", {"LC_ALL=C", "MENUSHELL_UTF8=1"}, false, Shows::unicode}),
    case_name);

// ---------------------------------------------------------------------------
// The menu screen and a directory search, typed in the terminal's charset.

// A 176-byte directory record: nine fields of widths 6, 30, 30, 30, 20, 2,
// 10, 18 and 30, each padded with blanks.
std::string record(const std::string& number, const std::string& name) {
  constexpr std::array<std::size_t, 9> kWidths = {6, 30, 30, 30, 20, 2, 10, 18, 30};
  const std::array<std::string, 9> fields = {number, name, "", "", "", "", "", "", ""};
  std::string r;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string f = fields[i];
    f.resize(kWidths[i], ' ');
    r += f;
  }
  return r;
}

// Item A's label: a u diaeresis, a sharp s, a double box, a shade and a
// smiling face.
const std::string kLabel =
    "Gr\x81\xE1"
    "e \xC9\xCD\xBB \xB1 \x01 end";

PtyProcess::Options menu_files() {
  PtyProcess::Options o;
  o.prepare = [](const std::string& dir) {
    std::ofstream(dir + "/MAIN.MNU", std::ios::binary)
        << "A," << kLabel << ",echo a\r\nB,Plain,echo b\r\n1S,Phones,PHONES.DIR\r\n";
    std::ofstream(dir + "/PHONES.DIR", std::ios::binary)
        << record("R00001", "M\x81LLER HANS") << record("R00002", "MULLER KARL");
  };
  return o;
}

// Waits for `done`, then until the output has been quiet for 50 ms.
bool settles(PtyProcess& p, const std::function<bool()>& done) {
  if (!p.wait_until(done)) return false;
  std::size_t seen = p.output().size();
  int quiet = 0;
  while (quiet < 5) {
    p.pump(10);
    quiet = p.output().size() == seen ? quiet + 1 : 0;
    seen = p.output().size();
  }
  return done();
}

struct SearchCase {
  LocaleCase locale;
  std::string typed;     // u diaeresis (where the charset has it), a byte that is no key
  std::string echoed;    // as the search line shows it
  bool plain_u_matches;  // "MULLER KARL" holds the search text too
};

void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.locale.name;
}

class MenuAndSearch : public ::testing::TestWithParam<SearchCase> {
 protected:
  const LocaleCase& locale() const { return GetParam().locale; }
};

TEST_P(MenuAndSearch, ShowTheMenuAndTakeTypedLettersInTheLocalesCharset) {
  if (locale().latin1_locale && latin1_locpath().empty()) FAIL() << kNoLatin1;
  const SearchCase& sc = GetParam();
  const Shows shows = locale().shows;
  PtyProcess p(MENUSHELL_BINARY, locale().args, *options_for(locale(), menu_files()));
  const Emulator& e = p.screen();
  ASSERT_TRUE(settles(p, [&] { return e.contains("Press any Key!"); })) << e.row_text(18);
  p.send(" ");
  ASSERT_TRUE(settles(p, [&] { return e.row_text(25).find("==>  A") != std::string::npos; }))
      << e.row_text(25);
  // The label cell by cell, and everything after it where it belongs.
  EXPECT_EQ(cells_show(e, 14, 3, " A  ==> " + kLabel, shows), "");
  EXPECT_EQ(cells_show(e, 15, 3, " B  ==> Plain", shows), "");
  EXPECT_EQ(cells_show(e, 4, 3, " F1   Phones", shows), "");
  EXPECT_EQ(cells_show(e, 25, 2, "(Esc) to DOS Command Level", shows), "");
  EXPECT_EQ(cells_show(e, 25, 65, "==>  A", shows), "");

  p.send("\x1bOP");  // F1
  const std::string prompt = "Phones --- ENTER SEARCH STRING ? ";
  ASSERT_TRUE(settles(p, [&] { return e.row_text(3).starts_with(prompt); })) << e.row_text(3);
  const int bells = e.bells();
  p.send(sc.typed);
  const int at = static_cast<int>(prompt.size()) + 1;
  ASSERT_TRUE(settles(p, [&] {
    return cells_show(e, 3, at, sc.echoed, shows).empty() && e.bells() > bells;
  })) << e.row_text(3);
  EXPECT_EQ(e.bells(), bells + 1);  // one bell for the byte that was dropped
  EXPECT_EQ(cells_show(e, 3, at + static_cast<int>(sc.echoed.size()), " ", shows), "");
  p.send("\r");
  ASSERT_TRUE(settles(p, [&] { return e.contains("All occurences found"); }));
  int first = 0;
  for (int r = 1; r <= 25 && first == 0; ++r)
    if (e.row_text(r).starts_with("R00001")) first = r;
  ASSERT_GT(first, 0);
  EXPECT_EQ(cells_show(e, first, 9, "M\x81LLER HANS", shows), "");
  EXPECT_EQ(e.contains("R00002"), sc.plain_u_matches);
  expect_clean_output(p.output(), shows);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, MenuAndSearch,
    ::testing::Values(
        // The euro sign has no code page 437 code.
        SearchCase{{"utf8", {"LC_ALL=C.UTF-8"}, false, Shows::unicode},
                   "m\xC3\xBC\xE2\x82\xACller",
                   "m\x81ller",
                   false},
        // 0x85 is a C1 control in ISO-8859-1, no character.
        SearchCase{{"latin1", {}, true, Shows::latin1}, "m\xFC\x85ller", "m\x81ller", false},
        // An ASCII terminal has no byte for u diaeresis: 0xFC is no key, and
        // "ller" finds both names.
        SearchCase{{"c", {"LC_ALL=C"}, false, Shows::line_drawing}, "\xFCller", "ller", true},
        // A UTF-8 terminal behind a wrong locale, told so.
        SearchCase{{"c_told_utf8", {"LC_ALL=C"}, false, Shows::unicode, {"-u"}},
                   "m\xC3\xBC\xE2\x82\xACller",
                   "m\x81ller",
                   false}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.locale.name; });

// ---------------------------------------------------------------------------
// Terminals that cannot show the screen.

TEST(TerminalType, WithoutCursorAddressingTheProgramRefusesInOneLine) {
  // A terminfo entry of our own that can do nothing but ring and return.
  TempDir terminfo;
  ASSERT_FALSE(terminfo.path().empty());
  std::ofstream(terminfo.path() + "/nocursor.src")
      << "nocursor|a terminal without cursor addressing,\n\tam, cols#80, lines#25,\n"
         "\tbel=^G, cr=\\r,\n";
  const std::string tic =
      "tic -o '" + terminfo.path() + "' '" + terminfo.path() + "/nocursor.src' >/dev/null 2>&1";
  const bool have_tic = std::system(tic.c_str()) == 0;

  std::vector<std::vector<std::string>> envs = {{"TERM=dumb"}};
  if (have_tic) envs.push_back({"TERM=nocursor", "TERMINFO=" + terminfo.path()});
  for (const auto& env : envs) {
    SCOPED_TRACE(env[0]);
    PtyProcess::Options o;
    o.env = env;
    PtyProcess p(MENUSHELL_BINARY, {}, o);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 1) << p.status();
    const std::string term = env[0].substr(5);
    EXPECT_EQ(p.output(), "menushell: the terminal type '" + term +
                              "' cannot move the cursor; menushell needs a full-screen "
                              "terminal\r\n");
    EXPECT_TRUE(same_modes(p.modes_now(), p.modes_at_start()));
  }
  if (!have_tic) std::cerr << "tic is missing: only TERM=dumb was tried\n";

  // A name terminfo does not know is no refusal: the built-in tables serve.
  PtyProcess::Options o = menu_files();
  o.env = {"TERM=no-such-terminal-anywhere"};
  PtyProcess p(MENUSHELL_BINARY, {}, o);
  EXPECT_TRUE(p.wait_until([&] { return p.screen().contains("Press any Key!"); }));
}

}  // namespace
}  // namespace ms::test
