/*
 * Turns a typed script into key events in one pass over its bytes. Text in braces is looked up
 * first in a table of names and then by the composed_key rules; anything else is decoded from
 * UTF-8 and mapped to its code page 437 code. Events gather in a local list that reaches the
 * caller only when the whole script has parsed, so a fault halfway adds nothing.
 */
#include "toolkit/key_script.hpp"

#include <cstdio>
#include <optional>

#include "model/cp437.hpp"

namespace ms {

namespace {

struct NamedKey {
  const char* name;
  KeyEvent key;
};

// F11 and F12 are listed here because composed_key counts up from a base code and stops at F10.
// This table is searched first, so a name added here wins over a composed one.
constexpr NamedKey kNamed[] = {
    {"Enter", KeyEvent::ch(key::kEnter)},
    {"Esc", KeyEvent::ch(key::kEsc)},
    {"Space", KeyEvent::ch(' ')},
    {"Tab", KeyEvent::ch(key::kTab)},
    {"Backspace", KeyEvent::ch(key::kBackspace)},
    {"Up", KeyEvent::scan(scan::kUp)},
    {"Down", KeyEvent::scan(scan::kDown)},
    {"Left", KeyEvent::scan(scan::kLeft)},
    {"Right", KeyEvent::scan(scan::kRight)},
    {"Home", KeyEvent::scan(scan::kHome)},
    {"End", KeyEvent::scan(scan::kEnd)},
    {"PgUp", KeyEvent::scan(scan::kPgUp)},
    {"PgDn", KeyEvent::scan(scan::kPgDn)},
    {"Ins", KeyEvent::scan(scan::kIns)},
    {"Del", KeyEvent::scan(scan::kDel)},
    {"F11", KeyEvent::scan(scan::kF11)},
    {"F12", KeyEvent::scan(scan::kF12)},
    {"C-Left", KeyEvent::scan(scan::kCtrlLeft)},
    {"C-Right", KeyEvent::scan(scan::kCtrlRight)},
    {"C-Home", KeyEvent::scan(scan::kCtrlHome)},
    {"C-End", KeyEvent::scan(scan::kCtrlEnd)},
    {"C-PgUp", KeyEvent::scan(scan::kCtrlPgUp)},
    {"C-PgDn", KeyEvent::scan(scan::kCtrlPgDn)},
};

// Folds ASCII letters only, whatever the locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// F1..F10 with an optional S-, C- or A- in front, and C-A..C-Z.
std::optional<KeyEvent> composed_key(std::string_view name) {
  int base = scan::kF1;
  std::string_view rest = name;
  // More than two characters are required, so a bare "C-" is not taken as a prefix and fails
  // further down.
  if (rest.size() > 2 && rest[1] == '-') {
    switch (lower(rest[0])) {
      case 's':
        base = scan::kShiftF1;
        break;
      case 'c':
        base = scan::kCtrlF1;
        break;
      case 'a':
        base = scan::kAltF1;
        break;
      default:
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // A single letter after C- gives its control code: C-A is 1, C-C is 3, C-Z is 26. Longer names
    // such as C-F5 go on to the function key part.
    if (base == scan::kCtrlF1 && rest.size() == 1) {
      const char letter = lower(rest[0]);
      if (letter >= 'a' && letter <= 'z')
        return KeyEvent::ch(static_cast<std::uint8_t>(letter - 'a' + 1));
    }
  }
  if (rest.size() < 2 || lower(rest[0]) != 'f') return std::nullopt;
  int n = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Stopping as soon as the number passes 10 also keeps a long run of digits from overflowing n.
    if (n > 10) return std::nullopt;
  }
  // The second test refuses a leading zero, so F01 is no key while F10 is.
  if (n < 1 || rest[1] == '0') return std::nullopt;
  // This relies on the ten scan codes of each group being consecutive: S-F3 is kShiftF1 + 2.
  return KeyEvent::scan(static_cast<std::uint8_t>(base + n - 1));
}

std::optional<KeyEvent> named_key(std::string_view name) {
  for (const NamedKey& k : kNamed)
    if (same_name(name, k.name)) return k.key;
  return composed_key(name);
}

// Decodes one UTF-8 character at `pos`; advances `pos`. nullopt when the
// bytes there are no well-formed character.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos) {
  // The caller must make sure that pos is inside s. On failure pos stays where it was.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // The lead byte gives the length and the top bits. E2 82 AC starts with 2, becomes 0x82 after
    // the second byte and 0x20AC after the third.
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (pos + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  pos += static_cast<std::size_t>(len);
  return cp;
}

// Positions in messages count bytes, not characters, and start at 1.
std::string at(std::size_t pos) {
  return " at byte " + std::to_string(pos + 1);
}

}  // namespace

bool parse_key_script(std::string_view script, std::vector<KeyEvent>& keys, std::string& error) {
  std::vector<KeyEvent> out;
  std::size_t pos = 0;
  while (pos < script.size()) {
    if (script[pos] == '{') {
      if (pos + 1 < script.size() && script[pos + 1] == '{') {
        // The doubled brace is tested before the search for '}', or "{{" would be read as the
        // start of a name.
        out.push_back(KeyEvent::ch('{'));
        pos += 2;
        continue;
      }
      const std::size_t close = script.find('}', pos + 1);
      if (close == std::string_view::npos) {
        error = "'{' without '}'" + at(pos) + " (write {{ for a brace)";
        return false;
      }
      const std::string_view name = script.substr(pos + 1, close - pos - 1);
      // An empty name, from "{}", matches nothing and is reported as unknown.
      std::optional<KeyEvent> k = named_key(name);
      if (!k) {
        error = "unknown key {" + std::string(name) + "}" + at(pos);
        return false;
      }
      out.push_back(*k);
      pos = close + 1;
      continue;
    }
    const std::size_t start = pos;
    std::optional<char32_t> cp = next_utf8(script, pos);
    if (!cp) {
      error = "bytes that are not UTF-8" + at(start);
      return false;
    }
    const int code = cp437_from_unicode(*cp);
    // A code of 0 is refused along with negative results, so no character event carries code 0
    // from here.
    if (code <= 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*cp));
      error = std::string("no PC character for ") + hex + at(start);
      return false;
    }
    out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(code)));
  }
  keys.insert(keys.end(), out.begin(), out.end());
  return true;
}

}  // namespace ms
