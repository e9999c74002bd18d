// What the tests of the running program look for on the emulated screen:
// PC colours as a terminal shows them, spans of text in their colours, the
// idle box and the menu, and the files put in place before the start.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "pty_harness.hpp"

namespace ms::test {

// How a terminal shows the PC colours: ANSI order, bright ones as 8-15; a
// background of 8-15 shows as the colour 8 lower.
inline constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
inline int shown_fg(int pc) {
  return pc < 8 ? kAnsi[pc] : 8 + kAnsi[pc - 8];
}
inline int shown_bg(int pc) {
  return kAnsi[pc & 7];
}

// PC colours by name, as the screens use them.
enum Pc : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightCyan = 11,
  kLightRed = 12,
  kYellow = 14,
  kWhite = 15,
};

// The text of `n` cells from (row, col); empty cells read as blanks and
// anything outside ASCII as '?'.
inline std::string text_at(const Emulator& e, int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) {
    char32_t g = e.cell(row, c).glyph;
    s += g == 0 ? ' ' : g < 128 ? static_cast<char>(g) : '?';
  }
  return s;
}

// Empty when the `n` cells from (row, col) show PC colours fg on bg (and
// blink as given); otherwise the first cell that differs.
inline std::string colours_at(const Emulator& e, int row, int col, int n, int fg, int bg,
                              bool blink = false) {
  for (int c = col; c < col + n; ++c) {
    VtCell got = e.cell(row, c);
    if (got.fg == shown_fg(fg) && got.bg == shown_bg(bg) && got.blink == blink && !got.bold)
      continue;
    std::ostringstream why;
    why << "(" << row << "," << c << ") fg " << got.fg << " bg " << got.bg
        << (got.blink ? " blinking" : "") << (got.bold ? " bold" : "") << ", not fg "
        << shown_fg(fg) << " bg " << shown_bg(bg) << (blink ? " blinking" : "");
    return why.str();
  }
  return "";
}

// Empty when the `n` cells from (row, col) have the PC background bg (their
// foreground does not show on a blank); otherwise the first that differs.
inline std::string backgrounds_at(const Emulator& e, int row, int col, int n, int bg) {
  for (int c = col; c < col + n; ++c) {
    int got = e.cell(row, c).bg;
    if (got != shown_bg(bg)) {
      std::ostringstream why;
      why << "(" << row << "," << c << ") bg " << got << ", not " << shown_bg(bg);
      return why.str();
    }
  }
  return "";
}

// Empty when `text` stands at (row, col) in fg on bg; otherwise what differs.
inline std::string span(const Emulator& e, int row, int col, std::string_view text, int fg, int bg,
                        bool blink = false) {
  const int n = static_cast<int>(text.size());
  std::string got = text_at(e, row, col, n);
  if (got != text)
    return "row " + std::to_string(row) + ": '" + got + "' not '" + std::string(text) + "'";
  return colours_at(e, row, col, n, fg, bg, blink);
}

// The row (1-25) whose text from column 1 begins with `text`, or 0.
inline int row_starting(const Emulator& e, std::string_view text) {
  for (int r = 1; r <= 25; ++r)
    if (e.row_text(r).starts_with(text)) return r;
  return 0;
}

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Options that put `files` into the working directory before the program
// starts; names ending in .EXE become executable.
inline PtyProcess::Options with_files(std::map<std::string, std::string> files) {
  PtyProcess::Options o;
  o.prepare = [files = std::move(files)](const std::string& dir) {
    for (const auto& [name, bytes] : files) {
      const std::string path = dir + "/" + name;
      std::ofstream(path, std::ios::binary) << bytes;
      if (name.ends_with(".EXE")) chmod(path.c_str(), 0755);
    }
  };
  return o;
}

// Waits until `done` holds on the screen, then reads on until the program
// has written nothing for 50 ms: the pty may hand a frame over in pieces, and
// the rest of it is to be on the screen before the test looks at it.
inline bool shows(PtyProcess& p, const std::function<bool()>& done) {
  if (!p.wait_until(done)) return false;
  using Clock = std::chrono::steady_clock;
  std::size_t seen = p.output().size();
  Clock::time_point quiet_since = Clock::now();
  p.wait_until([&] {
    if (p.output().size() != seen) {
      seen = p.output().size();
      quiet_since = Clock::now();
    }
    return Clock::now() - quiet_since >= std::chrono::milliseconds(50);
  });
  return done();
}

inline bool exited_normally(const PtyProcess& p) {
  return WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0;
}

// The idle box is up with its top left corner at (row, col).
inline bool idle_box_at(const Emulator& e, int row, int col) {
  return span(e, row + 2, col, "Press any Key!", kWhite, kBlue).empty() &&
         colours_at(e, row, col, 14, kYellow, kBlue).empty();
}

// The menu is painted and the selection loop has highlighted item A.
inline bool menu_with_a_highlighted(const Emulator& e) {
  return span(e, 25, 2, "(Esc) ", kLightRed, kBlack).empty() &&
         span(e, 14, 3, " A ", kDarkGrey, kWhite).empty();
}

// Waits for the first idle box, ends it with a key and waits for the menu.
inline ::testing::AssertionResult reach_menu(PtyProcess& p) {
  if (!shows(p, [&] { return idle_box_at(p.screen(), 16, 17); }))
    return ::testing::AssertionFailure() << "no idle box at row 16, column 17";
  p.send(" ");
  if (!shows(p, [&] { return menu_with_a_highlighted(p.screen()); }))
    return ::testing::AssertionFailure() << "no menu with item A highlighted";
  return ::testing::AssertionSuccess();
}

// True when `text` has the shape of `pattern`, in which '9' stands for any
// digit and every other character for itself.
inline bool shaped(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// The parameters of every SGR (CSI ... m) in `out`, one string each.
inline std::vector<std::string> sgr_parameters(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = out.find("\x1b[", at)) != std::string::npos; at += 2) {
    std::size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end < out.size() && out[end] == 'm') found.push_back(out.substr(at + 2, end - at - 2));
  }
  return found;
}

// Whether an SGR in `out` has a parameter for which `bad` holds.
inline bool any_sgr_parameter(const std::string& out, bool (*bad)(int)) {
  for (const std::string& params : sgr_parameters(out)) {
    std::size_t from = 0;
    while (from <= params.size()) {
      std::size_t end = params.find(';', from);
      if (end == std::string::npos) end = params.size();
      if (end > from && bad(std::stoi(params.substr(from, end - from)))) return true;
      from = end + 1;
    }
  }
  return false;
}

// SGR parameters of a colour, and of turning one attribute off.
inline bool colour_parameter(int p) {
  return (p >= 30 && p <= 49) || (p >= 90 && p <= 107);
}

inline bool attribute_off(int p) {
  return p == 22 || p == 25 || p == 27;
}

inline constexpr std::string_view kTime = "99:99:99";
inline constexpr std::string_view kDate = "99-99-9999";

}  // namespace ms::test
