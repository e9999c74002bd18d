// Turns the Screen model into terminal output. The renderer remembers what
// the terminal shows (cells, pen, cursor) and, for each frame, produces the
// shortest bytes it can find that bring the terminal to the model: only the
// cells that changed, SGR only where the attributes change, the cheapest
// cursor move. It does no I/O; the host writes each frame with one write().
//
// Everything it sends comes from the terminal's capabilities (TermCaps):
// where they are the ANSI forms, it uses its own shortest spellings of them
// and joins attributes into one SGR; otherwise it sends each string as the
// entry gives it. Attributes go off only through sgr0, set again after it.
//
// Assumptions about the terminal: the output is not post-processed (OPOST
// off), and it is at least 80x25 with the model at its top left. Glyphs go
// out in the terminal's charset: UTF-8, the Latin-1 family where it has the
// character, else the terminal's line drawing for box lines and a
// one-column ASCII stand-in for the rest.
//
// A terminal without colours shows each cell by the table in renderer.cpp
// (kLooks): a background other than black in reverse video, else a bright
// foreground in bold; a foreground equal to its background blank; blink as
// blink.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/screen.hpp"
#include "term/move_table.hpp"
#include "term/terminfo.hpp"

namespace ms {

// The bytes that draw the glyph of `code` on a terminal with `caps`: always
// one column, never a control character (but the terminal's own switches
// into and out of its line-drawing set), never a byte 0x80-0x9F on a
// terminal that does not take UTF-8, never a byte above 0x7F on one that
// takes ASCII only.
std::string glyph_bytes(int code, const TermCaps& caps);

class Renderer {
 public:
  // A cell's colours as the model has them (foreground 0-15, background
  // 0-7, blink).
  struct Pen {
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    bool blink = false;
    bool operator==(const Pen&) const = default;
  };
  // What the terminal is told for a pen: colours by index into fg_ and bg_
  // (-1: none), attributes, and whether the glyph shows as a blank.
  struct Look {
    std::int8_t fg = -1;
    std::int8_t bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool blank = false;
    bool operator==(const Look&) const = default;
  };

  explicit Renderer(TermCaps caps = {});

  // The terminal's capabilities, but for its cursor moves, which the
  // renderer keeps in tables of its own.
  const TermCaps& caps() const { return caps_; }

  // The bytes that bring the terminal from what it shows to `screen`; the
  // caller must write all of them. Empty when nothing changed. The first
  // frame, and the first after invalidate(), clears the terminal and draws
  // every cell.
  std::string frame(const Screen& screen);

  // Forgets what the terminal shows: the next frame is a full redraw, and
  // it sets the cursor mark again.
  void invalidate() {
    full_ = true;
    mark_ = CursorMark::unknown;
  }

  // The bytes that hand the terminal back: default attributes, the cursor at
  // row, col (1-based) and shown. The screen content stays.
  std::string release(int row, int col);
  // The same bytes, for a signal handler to hold; nothing is changed.
  std::string release_bytes(int row, int col) const;

  // The bytes that clear the terminal and show `lines` from row 1, column 1
  // down, in default attributes; the next frame is a full redraw.
  std::string plain_lines(const std::vector<std::string>& lines);

 private:
  enum class CursorMark { unknown, hidden, shown };

  static Pen pen_of(const Cell& c) { return Pen{c.fg, c.bg, c.blink}; }
  Cell& shown(int row, int col) { return shown_[(row - 1) * Screen::kCols + (col - 1)]; }

  // The steps of a frame, each appending to `out`: clear the terminal for a
  // full redraw; bring row `r` to the screen (every cell when `full`); put
  // the cursor where the screen has it, shown; let neighbouring box lines
  // share one switch into the line-drawing set.
  void clear_all(std::string& out);
  void draw_row(std::string& out, const Screen& screen, int r, bool full);
  void show_cursor(std::string& out, const Screen& screen);
  void merge_acs_switches(std::string& out) const;

  void move_to(std::string& out, int row, int col);
  // Cheapest way to go from column `from` to `to` on the cursor's row, with
  // `row` the row the cursor is on; appended to `out`. False (and nothing
  // appended) when the terminal has no such move.
  bool horizontal(std::string& out, int row, int from, int to) const;
  void set_pen(std::string& out, Pen want);
  // The attributes of `want`, after sgr0 when `scratch`, else what changes
  // from look_; appended to `out`.
  void attributes(std::string& out, const Look& want, bool scratch) const;
  // The bytes of the glyph a cell in the current pen shows.
  const std::string& pen_glyph(std::uint8_t code) const {
    return look_.blank ? glyph_[' '] : glyph_[code];
  }
  // sgr0 on its own.
  std::string reset() const;
  // Picks the kind of terminal (see kLooks) and the strings of its
  // attributes and colours.
  void set_up_attributes();

  TermCaps caps_;
  MoveTable moves_;
  // The attribute strings; when joined_, each holds the parameters of one
  // ANSI SGR only, and those of a change go out as one SGR.
  bool joined_ = false;
  int kind_ = 0;  // the row of kLooks for this terminal
  std::string sgr0_;
  std::string bold_;
  std::string blink_;
  std::string rev_;
  std::array<std::string, 16> fg_;
  std::array<std::string, 8> bg_;
  std::array<std::string, 256> glyph_;
  std::string acs_off_on_;  // rmacs + smacs, when box lines use line drawing
  std::string acs_setup_;   // enacs, sent with every full redraw
  std::array<Cell, Screen::kRows * Screen::kCols> shown_{};
  bool full_ = true;
  // The screen and its version that the last frame showed.
  std::uint64_t seen_identity_ = 0;
  std::uint64_t seen_version_ = 0;
  Pen pen_;
  Look look_;  // the look of pen_
  bool pen_known_ = false;
  int row_ = 1;  // cursor position on the terminal, when known
  int col_ = 1;
  bool cursor_known_ = false;
  CursorMark mark_ = CursorMark::unknown;
};

}  // namespace ms
