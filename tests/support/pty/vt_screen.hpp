// The output of a program read back as a terminal shows it, through
// libvterm, a terminal emulator we did not write: the screen cell by cell,
// the cursor, bells and scrolled lines, and how a cell differs from the
// model cell it should show.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "model/screen.hpp"

namespace ms::pty {

// One cell as the emulator shows it. Colours are palette indices (0-255),
// -1 for the terminal's default colour, -2 for a 24-bit colour (see rgb).
struct VtCell {
  char32_t glyph = 0;  // first code point; 0 for an empty cell
  int fg = -1;
  int bg = -1;
  std::uint32_t fg_rgb = 0;  // 0xRRGGBB, when 24-bit
  std::uint32_t bg_rgb = 0;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  int width = 1;  // columns the character takes
};

// How a terminal is expected to show the sixteen PC colours. A monochrome
// one shows a background other than black in reverse video, else a bright
// foreground in bold, in its default colours; a glyph in its background's
// colour is blank. Some have no blink either.
enum class Colours { sixteen, bold_for_bright, truecolour, monochrome, monochrome_no_blink };

// Empty when the emulator's cell shows the model cell `want` (glyph,
// colours, reverse video, blink); otherwise what differs.
std::string cell_difference(const VtCell& got, const Cell& want, Colours mode);

// A libvterm terminal: bytes in, cells out.
class Emulator {
 public:
  Emulator(int rows, int cols);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);
  // Takes the bytes fed from now on as ISO-8859-1, as a Latin-1 terminal
  // does (libvterm itself knows only UTF-8 and 7-bit sets).
  void set_latin1(bool on) { latin1_ = on; }

  VtCell cell(int row, int col) const;  // 1-based
  // The row's text as UTF-8, empty cells as blanks.
  std::string row_text(int row) const;
  bool contains(std::string_view utf8) const;
  int cursor_row() const;  // 1-based
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  // BEL bytes seen, and lines scrolled off the top.
  int bells() const { return bells_; }
  int scrolled_lines() const { return scrolled_; }
  // True when the pen (SGR state) is the terminal's default.
  bool pen_is_default() const;

 private:
  static int on_termprop(VTermProp prop, VTermValue* val, void* user);
  static int on_bell(void* user);
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int bells_ = 0;
  int scrolled_ = 0;
  std::string held_;  // the start of a UTF-8 sequence whose rest is to come
  bool latin1_ = false;
};

}  // namespace ms::pty
