// What the renderer may send to a terminal, checked byte by byte: its own
// few control sequences (SGR, cursor moves, the clear, cursor mark and
// margin modes), CR, LF and BS for short moves, and the code page 437
// glyphs as UTF-8. Anything else, such as an ESC, BEL or C1 code that came
// from a file or a key, fails the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "model/cp437.hpp"

namespace ms::fuzz {

inline const std::set<char32_t>& glyphs() {
  static const std::set<char32_t> all = [] {
    std::set<char32_t> s;
    for (int code = 0; code < 256; ++code) s.insert(kCp437[code]);
    s.insert(U' ');
    return s;
  }();
  return all;
}

// True when `out` holds only what the renderer itself writes. A frame is
// always whole: no sequence or character is split across two.
inline bool renderer_output_ok(std::string_view out) {
  std::size_t i = 0;
  const std::size_t n = out.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      if (i + 1 >= n || out[i + 1] != '[') return false;
      i += 2;
      const bool private_mode = i < n && out[i] == '?';
      if (private_mode) ++i;
      const std::size_t params = i;
      while (i < n && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';')) ++i;
      if (i >= n) return false;
      const std::string_view p = out.substr(params, i - params);
      const char final = out[i++];
      if (private_mode) {
        if ((p != "25" && p != "7") || (final != 'h' && final != 'l')) return false;
      } else if (final == 'J') {
        if (p != "2") return false;
      } else if (std::string_view("mHABCD").find(final) == std::string_view::npos) {
        return false;
      }
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\b') {
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7f) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // One UTF-8 character, in its shortest form, and a glyph of the set.
    std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    if (len == 0 || i + len > n) return false;
    char32_t cp = b & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(out[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    if (glyphs().count(cp) == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace ms::fuzz
