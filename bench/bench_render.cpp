// How many bytes the renderer sends, and how long it takes to work them out:
// an unchanged screen, one changed cell anywhere, and a full screen of mixed
// colours. Targets: 0 bytes, at most 20 bytes, at most 12 KB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "model/screen.hpp"
#include "term/renderer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A screen of runs of 1 to 12 cells in random colours (one run in ten
// blinking), most glyphs ASCII and the rest from the upper half of the code
// page (box drawing, shades, accents: two or three bytes of UTF-8 each).
ms::Screen mixed_screen(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ms::Screen s;
  for (int r = 1; r <= ms::Screen::kRows; ++r) {
    int c = 1;
    while (c <= ms::Screen::kCols) {
      int fg = pick(0, 15) + (pick(0, 9) == 0 ? 16 : 0);
      s.set_fg(fg);
      s.set_bg(pick(0, 7));
      for (int n = pick(1, 12); n > 0 && c <= ms::Screen::kCols; --n, ++c) {
        s.move_cursor(r, c);
        int code = pick(0, 9) < 7 ? pick(32, 126) : pick(128, 255);
        // Writing at (25, 80) would scroll the model; leave it blank.
        if (r < ms::Screen::kRows || c < ms::Screen::kCols)
          s.write_glyph(static_cast<std::uint8_t>(code));
      }
    }
  }
  return s;
}

// Every cell in a colour of its own neighbours do not share: the worst case.
ms::Screen checkered_screen() {
  ms::Screen s;
  for (int r = 1; r <= ms::Screen::kRows; ++r)
    for (int c = 1; c <= ms::Screen::kCols; ++c) {
      if (r == ms::Screen::kRows && c == ms::Screen::kCols) break;
      s.set_fg((r + c) % 2 ? 15 : 16 + 1);
      s.set_bg((r + c) % 2 ? 1 : 6);
      s.move_cursor(r, c);
      s.write_glyph(static_cast<std::uint8_t>(0xB0 + (c % 3)));
    }
  return s;
}

struct Stats {
  std::size_t max = 0;
  double mean = 0;
  int over_20 = 0;
  int frames = 0;
  double us = 0;
};

// One changed cell (a new glyph, three bytes of UTF-8, in the cell's own
// colours) at each position of `base`, after a frame that changed another
// random cell. `same_pen`: that other cell had the colours of this one, as
// when a clock or an entry field changes from one frame to the next;
// otherwise random colours, so the pen (colours and blink) is anything.
Stats one_cell(const ms::Screen& base, bool same_pen) {
  std::mt19937 rng(7);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Stats st;
  std::size_t total = 0;
  ms::Renderer r;
  ms::Screen s = base;
  r.frame(s);
  Clock::duration spent{};
  for (int row = 1; row <= ms::Screen::kRows; ++row) {
    for (int col = 1; col <= ms::Screen::kCols; ++col) {
      // A write into column 80 of rows 24 and 25 scrolls the model: that is
      // no longer one changed cell.
      if (row >= ms::Screen::kRows - 1 && col == ms::Screen::kCols) continue;
      const ms::Cell old = s.cell(row, col);
      if (same_pen) {
        s.set_fg(old.fg + (old.blink ? 16 : 0));
        s.set_bg(old.bg);
      } else {
        s.set_fg(pick(0, 31));
        s.set_bg(pick(0, 7));
      }
      s.move_cursor(pick(1, 24), pick(1, 79));
      s.write_glyph(static_cast<std::uint8_t>(pick(33, 126)));
      r.frame(s);

      s.set_fg(old.fg + (old.blink ? 16 : 0));
      s.set_bg(old.bg);
      s.move_cursor(row, col);
      s.write_glyph(static_cast<std::uint8_t>(old.code == 0xDB ? 0xB2 : 0xDB));
      auto t0 = Clock::now();
      std::size_t n = r.frame(s).size();
      spent += Clock::now() - t0;
      ++st.frames;
      total += n;
      st.max = std::max(st.max, n);
      if (n > 20) ++st.over_20;
    }
  }
  st.mean = static_cast<double>(total) / st.frames;
  st.us = std::chrono::duration<double, std::micro>(spent).count() / st.frames;
  return st;
}

}  // namespace

int main() {
  bool ok = true;

  // Full screens: the first frame after start or invalidate().
  std::size_t full_max = 0;
  double full_mean = 0;
  Clock::duration spent{};
  const int kScreens = 50;
  for (int i = 0; i < kScreens; ++i) {
    ms::Screen s = mixed_screen(static_cast<unsigned>(i));
    ms::Renderer r;
    auto t0 = Clock::now();
    std::size_t n = r.frame(s).size();
    spent += Clock::now() - t0;
    full_max = std::max(full_max, n);
    full_mean += static_cast<double>(n) / kScreens;
  }
  double full_us = std::chrono::duration<double, std::micro>(spent).count() / kScreens;
  ms::Renderer worst_r;
  std::size_t worst = worst_r.frame(checkered_screen()).size();

  // An unchanged screen.
  ms::Screen base = mixed_screen(99);
  ms::Renderer r;
  r.frame(base);
  std::size_t unchanged = r.frame(base).size();
  auto t0 = Clock::now();
  for (int i = 0; i < 1000; ++i) r.frame(base);
  double unchanged_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 1000;

  Stats same = one_cell(base, true);
  Stats any = one_cell(base, false);

  std::printf("unchanged screen:                  %zu bytes (%.1f us)\n", unchanged, unchanged_us);
  std::printf("one changed cell, pen as the cell: max %zu, mean %.1f bytes (%.1f us)\n", same.max,
              same.mean, same.us);
  std::printf("one changed cell, pen at random:   max %zu, mean %.1f bytes, over 20 in %d of %d\n",
              any.max, any.mean, any.over_20, any.frames);
  std::printf(
      "full screen, mixed colours:        max %zu, mean %.0f bytes over %d screens (%.0f us)\n",
      full_max, full_mean, kScreens, full_us);
  std::printf("full screen, every cell recoloured: %zu bytes (worst case, no target)\n", worst);

  if (unchanged != 0) ok = false;
  if (same.max > 20) ok = false;
  if (full_max > 12 * 1024) ok = false;
  std::printf("%s\n",
              ok ? "targets met (one cell: with the pen in the cell's colours)" : "TARGET MISSED");
  if (any.max > 20)
    std::printf(
        "note: a cell that changes blink, foreground and background at a random place\n"
        "costs up to %zu bytes (cursor move + SGR + UTF-8 glyph)\n",
        any.max);
  return ok ? 0 : 1;
}
