// Everything the menu program tells the terminal comes from the capability
// table of src/term. This test reads the source of every other layer, the
// program's main and the loop for character and string literals that hold a
// control code (C0, DEL, C1), in any spelling: escapes ('\x1b', '\033',
// '\e', "\u001b", ...), the raw byte itself, and the hex or octal integers
// that name ESC or CSI. A code is let through only where the list below
// names the place and the reason; anything else fails with its file and
// line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A control code a literal holds.
struct Found {
  int line = 0;
  std::uint32_t value = 0;
  bool in_char = false;  // a character literal, not a string
};

bool is_control(std::uint32_t v) {
  return v < 0x20 || v == 0x7F || (v >= 0x80 && v <= 0x9F);
}

bool ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads C++ source: comments skipped, literals decoded.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::vector<Found> controls() {
    while (i_ < s_.size()) step();
    return found_;
  }

 private:
  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
  void note(std::uint32_t v, bool in_char) {
    if (is_control(v)) found_.push_back({line_, v, in_char});
  }
  // The identifier or number that ends just before position `k`.
  std::string_view word_before(std::size_t k) const {
    std::size_t b = k;
    while (b > 0 && ident_char(s_[b - 1])) --b;
    return s_.substr(b, k - b);
  }

  void step() {
    const char c = s_[i_];
    if (c == '\n') {
      ++line_;
      ++i_;
    } else if (c == '/' && at(i_ + 1) == '/') {
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    } else if (c == '/' && at(i_ + 1) == '*') {
      const std::size_t end = s_.find("*/", i_ + 2);
      const std::size_t stop = end == std::string_view::npos ? s_.size() : end + 2;
      line_ += static_cast<int>(std::count(s_.begin() + i_, s_.begin() + stop, '\n'));
      i_ = stop;
    } else if (c == '"' || c == '\'') {
      literal(c);
    } else if (c >= '0' && c <= '9' && (i_ == 0 || !ident_char(s_[i_ - 1]))) {
      number();
    } else {
      ++i_;
    }
  }

  void literal(char quote) {
    const std::string_view prefix = word_before(i_);
    const bool prefixed =
        prefix.empty() || prefix == "L" || prefix == "u" || prefix == "U" || prefix == "u8";
    if (quote == '"' &&
        (prefix == "R" || prefix == "LR" || prefix == "uR" || prefix == "UR" || prefix == "u8R")) {
      raw_string();
    } else if (quote == '\'' && !prefixed) {
      ++i_;  // a digit separator: 1'000
    } else {
      ++i_;
      while (i_ < s_.size() && s_[i_] != quote && s_[i_] != '\n') plain_char(quote == '\'');
      ++i_;
    }
  }

  // One character of a literal, or one escape.
  void plain_char(bool in_char) {
    if (s_[i_] != '\\') {
      raw_byte(in_char);
      return;
    }
    const char e = at(i_ + 1);
    i_ += 2;
    switch (e) {
      case '\n':
        ++line_;
        return;  // a spliced line
      case 'a':
        return note(0x07, in_char);
      case 'b':
        return note(0x08, in_char);
      case 'e':
      case 'E':
        return note(0x1B, in_char);
      case 'f':
        return note(0x0C, in_char);
      case 'n':
        return note(0x0A, in_char);
      case 'r':
        return note(0x0D, in_char);
      case 't':
        return note(0x09, in_char);
      case 'v':
        return note(0x0B, in_char);
      case 'x':
        return note(digits(16, 99), in_char);
      case 'o':
        return note(digits(8, 99), in_char);
      case 'u':
        return note(digits(16, 4), in_char);
      case 'U':
        return note(digits(16, 8), in_char);
      case 'N':
        return note(0x1B, in_char);  // a named character: held to be the worst
      default:
        if (e >= '0' && e <= '7') {
          --i_;
          note(digits(8, 3), in_char);
        }
    }
  }

  // The number of an escape: at most `most` digits of `base`, or the
  // digits between braces (\x{1b}).
  std::uint32_t digits(int base, int most) {
    const bool braced = at(i_) == '{';
    if (braced) ++i_;
    std::uint32_t v = 0;
    for (int n = 0; (braced || n < most) && digit_value(at(i_)) < base; ++n, ++i_)
      v = std::min<std::uint32_t>(v * static_cast<std::uint32_t>(base) + digit_value(at(i_)),
                                  0x10FFFF + 1);
    if (braced && at(i_) == '}') ++i_;
    return v;
  }

  // A byte written as itself: a control byte, or a C1 code as UTF-8.
  void raw_byte(bool in_char) {
    const auto b = static_cast<unsigned char>(s_[i_]);
    const auto next = static_cast<unsigned char>(at(i_ + 1));
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      note(next, in_char);
      i_ += 2;
      return;
    }
    note(b, in_char);
    ++i_;
  }

  void raw_string() {
    const std::size_t open = s_.find('(', i_);
    if (open == std::string_view::npos) {
      i_ = s_.size();
      return;
    }
    const std::string close = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
    const std::size_t end = std::min(s_.find(close, open), s_.size());
    for (i_ = open + 1; i_ < end;) {
      if (s_[i_] == '\n') {
        ++line_;
        ++i_;
      } else {
        raw_byte(false);
      }
    }
    i_ = std::min(end + close.size(), s_.size());
  }

  // An integer: hex or octal ones that name ESC or CSI count as their
  // byte. Small numbers in decimal or as masks are left alone.
  void number() {
    std::string digits_only;
    for (; i_ < s_.size() && (ident_char(s_[i_]) || s_[i_] == '\''); ++i_)
      if (s_[i_] != '\'') digits_only += s_[i_];
    int base = 0;
    std::size_t from = 0;
    if (digits_only.size() > 2 && (digits_only[1] == 'x' || digits_only[1] == 'X')) {
      base = 16;
      from = 2;
    } else if (digits_only.size() > 1 && digits_only[0] == '0') {
      base = 8;
      from = 1;
    }
    std::uint32_t v = 0;
    for (std::size_t k = from; base != 0 && k < digits_only.size(); ++k) {
      if (digit_value(digits_only[k]) >= base) break;  // a suffix (u, L, ...)
      v = std::min<std::uint32_t>(
          v * static_cast<std::uint32_t>(base) + digit_value(digits_only[k]), 0x10000);
    }
    if (base != 0 && (v == 0x1B || v == 0x9B)) note(v, false);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::vector<Found> found_;
};

// A code let through in a place: a folder (ending in /) or a file.
struct Allowed {
  const char* place;
  std::uint32_t value;
  const char* why;
};

// Codes that are no command to a terminal, let through wherever the scan
// reads.
bool harmless(const Found& f) {
  // LF ends the lines of messages and files; a NUL character is the end of
  // a C string, compared with or filled in, never sent.
  return f.value == 0x0A || (f.value == 0x00 && f.in_char);
}

constexpr Allowed kAllowed[] = {
    {"tools/loop/", 0x0D, "the loop writes text, CR and LF, and reads CR as Enter"},
    {"tools/loop/loop.cpp", 0x08, "BS, blank, BS erase a typed character at the Enter prompt"},
    {"src/dosfs/text_format.hpp", 0x0D, "the CR LF that ends each line of a DOS text file"},
    {"src/dosfs/text_format.hpp", 0x1A, "the end mark of a DOS text file, read and written"},
    {"src/dosfs/text_reader.cpp", 0x0D, "the lines of DOS text it reads end in CR LF"},
    {"src/handoff/job_file.cpp", 0x0D, "the CRs of a job file, dropped from the script it runs"},
    {"src/dosfs/text_reader.cpp", 0x09, "a tab before a field of a menu file is a blank"},
    {"src/dosfs/short_names.cpp", 0x0D, "the end of a program's #! line it reads"},
    {"src/dosfs/short_names.cpp", 0x09, "the blanks of a program's #! line it reads"},
    {"src/model/line_entry.cpp", 0x09, "a tab around an entered field counts as a blank"},
    {"src/login/login_config.cpp", 0x09, "the blanks between the words of the settings file"},
    {"src/toolkit/snapshot.cpp", 0x1B,
     "the ANSI colour pictures of menushell-shot, a file the tools write"},
};

bool allowed(const std::string& file, const Found& f) {
  if (harmless(f)) return true;
  return std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](const Allowed& a) {
    const std::string_view place = a.place;
    const bool here = place.back() == '/' ? file.starts_with(place) : file == place;
    return here && a.value == f.value;
  });
}

// The files the scan reads under `root`, relative to it: all of src/ but
// src/term/, and tools/loop/.
std::vector<std::string> scanned_files(const fs::path& root) {
  std::vector<std::string> files;
  for (const char* top : {"src", "tools/loop"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      const std::string rel = fs::relative(e.path(), root).generic_string();
      if (e.is_regular_file() && !rel.starts_with("src/term/")) files.push_back(rel);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every code the scan finds under `root` in a place not allowed to hold
// it, as "FILE:LINE: code 0xNN".
std::vector<std::string> stray_controls(const fs::path& root) {
  std::vector<std::string> out;
  for (const std::string& file : scanned_files(root)) {
    for (const Found& f : Reader(read_all(root / file)).controls()) {
      if (allowed(file, f)) continue;
      char code[32];
      std::snprintf(code, sizeof code, ": code 0x%02X", f.value);
      out.push_back(file + ":" + std::to_string(f.line) + code);
    }
  }
  return out;
}

// The entries of kAllowed for a file that no longer holds the code: a list
// that outlives its reasons would let a new literal through unseen.
std::vector<std::string> stale_allowances(const fs::path& root) {
  std::set<std::pair<std::string, std::uint32_t>> held;
  for (const std::string& file : scanned_files(root))
    for (const Found& f : Reader(read_all(root / file)).controls()) held.insert({file, f.value});
  std::vector<std::string> out;
  for (const Allowed& a : kAllowed) {
    const std::string place = a.place;
    const bool any = std::any_of(held.begin(), held.end(), [&](const auto& h) {
      return h.second == a.value &&
             (place.back() == '/' ? h.first.starts_with(place) : h.first == place);
    });
    if (!any) out.push_back(place + ": " + a.why);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(ControlBytes, NoLayerButTheTerminalOnesSpellsAControlCode) {
  const fs::path root = MENUSHELL_SOURCE_DIR;
  const std::vector<std::string> files = scanned_files(root);
  for (const char* must : {"src/main.cpp", "src/hosts/terminal_host.cpp", "tools/loop/loop.cpp"})
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), must)) << must << " is not read";
  EXPECT_EQ(joined(stray_controls(root)), "");
  EXPECT_EQ(joined(stale_allowances(root)), "");
}

// The spellings of a control code, each planted in a file of the menu
// program; the scan must name the file, the line and the code.
TEST(ControlBytes, CatchesAPlantedLiteralInAnySpelling) {
  const struct {
    const char* line;
    std::uint32_t code;
  } cases[] = {
      {R"(out += '\x1b';)", 0x1B},
      {R"(out += "\x1B[0m";)", 0x1B},
      {R"(out += '\033';)", 0x1B},
      {R"(out += "\e[H";)", 0x1B},
      {R"(out += "\E[H";)", 0x1B},
      {R"(out += "\u001b[H";)", 0x1B},
      {R"(out += "\U0000001B[H";)", 0x1B},
      {R"(out += "\x{1b}[H";)", 0x1B},
      {R"(out += "\o{33}[H";)", 0x1B},
      {R"(out += u8"\N{ESCAPE}[H";)", 0x1B},
      {"out += \"\x1b[H\";", 0x1B},  // the byte itself
      {R"(out += "\x9b" "H";)", 0x9B},
      {"out += \"\xc2\x9bH\";", 0x9B},  // CSI as UTF-8
      {R"(out += "\u009bH";)", 0x9B},
      {R"(out += static_cast<char>(0x1b);)", 0x1B},
      {R"(out += char(0X1B);)", 0x1B},
      {R"(out += char(033);)", 0x1B},
      {R"(out += '\a';)", 0x07},
      {R"(out += "\x07";)", 0x07},
      {R"(out += L'\007';)", 0x07},
      {R"(out += "\7";)", 0x07},
      {R"(out += " \b";)", 0x08},
      {R"(out += '\v';)", 0x0B},
      {R"(out += "\f";)", 0x0C},
      {R"(out += "\r\n";)", 0x0D},
      {R"(out += '\t';)", 0x09},
      {R"(out += "\x7f";)", 0x7F},
      {R"(out += "a\0b";)", 0x00},
      {"out += R\"x(a\x1b)x\";", 0x1B},
      {R"(int n = 1'000; out += "\x1b";)", 0x1B},
  };
  const fs::path root = fs::temp_directory_path() / ("menushell-scan-" + std::to_string(getpid()));
  fs::create_directories(root / "src/hosts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(root / "src/hosts/planted.cpp") << "// a planted literal\n/* two\n   lines */\n"
                                                  << c.line << "\n";
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", c.code);
    EXPECT_EQ(joined(stray_controls(root)),
              "src/hosts/planted.cpp:4: code " + std::string(code) + "\n");
  }
  fs::remove_all(root);
}

// What is no control code, or sits where the list lets it: nothing found.
TEST(ControlBytes, LetsThroughWhatIsNoCommandToTheTerminal) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"src/term/renderer.cpp", R"(out += "\x1b[H\a";)"},
      {"src/hosts/host.cpp", R"(// writes "\x1b[H" and '\a')"},
      {"src/hosts/host.cpp", "/* '\\e' \"\\033\" */"},
      {"src/hosts/host.cpp", R"(out += "\\x1b\\a";)"},
      {"src/hosts/host.cpp", R"x(out += R"(\x1b\a)";)x"},
      {"src/hosts/host.cpp", R"(out += "line\n"; if (c == '\0') return;)"},
      {"src/hosts/host.cpp", R"(char q = '"'; const char* a = "'\"";)"},
      {"src/hosts/host.cpp", R"(int n = 0x1'000'000 + 27 + 7 + 0x07 + 0x1F;)"},
      {"src/dosfs/text_format.hpp", R"(kLineEnd = "\r\n"; kEndMark = '\x1a';)"},
      {"src/handoff/job_file.cpp", R"(if (c != '\r') out.push_back(c);)"},
      {"tools/loop/loop.cpp", R"(say("\b \b"); say("\r\n");)"},
  };
  const fs::path root =
      fs::temp_directory_path() / ("menushell-scan-ok-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(root);
    fs::create_directories((root / c.file).parent_path());
    std::ofstream(root / c.file) << c.text << "\n";
    EXPECT_EQ(joined(stray_controls(root)), "");
  }
  fs::remove_all(root);
}

}  // namespace
