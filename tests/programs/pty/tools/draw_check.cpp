// A test program for the terminal tests: draws known content through the
// real Console and TerminalHost, and before each wait writes the model it
// has drawn to model-N.txt in the working directory, so the test can compare
// what the terminal shows with it cell by cell.
//
// Stages: (1) all 256 codes, every foreground (blinking ones too) on every
// background; wait for a key. (2) a few changed cells and the bottom-right
// cell, whose write scrolls rows 1 to 24 of the model; wait for a key.
// (3) a line entry at row 12, column 30, with the cursor mark shown; Enter
// ends it, and the program ends normally (model-3.txt is the final screen).
//
// `draw_check exec PATH`: after stage 1 and its key, ends the way main()
// does for another program: finish, then PATH in this process's place.
// `draw_check terminate`: after stage 1 and its key, std::terminate().
// `draw_check output`: NEXTJOB.BAT is open for output, with a line written,
// while stage 1 waits for its key.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "console/console.hpp"
#include "hosts/terminal_host.hpp"
#include "model/charset.hpp"

namespace {

void dump(const ms::Screen& s, int stage) {
  std::string name = "model-" + std::to_string(stage) + ".txt";
  std::string tmp = name + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "cursor %d %d %d\n", s.cursor_row(), s.cursor_col(), s.cursor_visible() ? 1 : 0);
  for (int r = 1; r <= ms::Screen::kRows; ++r) {
    for (int c = 1; c <= ms::Screen::kCols; ++c) {
      const ms::Cell& cell = s.cell(r, c);
      std::fprintf(f, "%02x%x%x%d", cell.code, cell.fg, cell.bg, cell.blink ? 1 : 0);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
  // Appears whole or not at all.
  std::rename(tmp.c_str(), name.c_str());
}

void draw_codes_and_colours(ms::Console& c) {
  c.set_colour(7, 0);
  c.clear_screen();
  ms::Screen& s = c.screen();
  // put_text would act on the control codes; the glyphs are written as they
  // are, the way line entry echoes them.
  for (int code = 0; code < 256; ++code) {
    s.move_cursor(1 + code / 64, 1 + code % 64);
    s.write_glyph(static_cast<std::uint8_t>(code));
  }
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      c.set_colour(fg, bg);
      c.set_cursor(6 + (fg & 15), 1 + bg * 5 + (fg >= 16 ? 40 : 0));
      char text[8];
      std::snprintf(text, sizeof text, "%02d%d\xB1\xDB", fg, bg);
      c.put_text(text);
    }
  }
  c.set_colour(14, 9);  // a background of 9 shows as 1
  c.set_cursor(22, 1);
  c.put_text("light blue bg 9: \xC9\xCD\xCD\xBB \xB0\xB1\xB2 \x80\x81\x82 \xE0\xE1\xE2");
  c.set_colour(7, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool exec = argc == 3 && std::string(argv[1]) == "exec";
  std::string why;
  std::unique_ptr<ms::TerminalHost> host = ms::TerminalHost::open(why, ms::terminal_charset(false));
  if (!host) {
    std::fprintf(stderr, "draw_check: %s\n", why.c_str());
    return 1;
  }
  ms::Console c(*host, ".");

  draw_codes_and_colours(c);
  if (argc == 2 && std::string(argv[1]) == "output") {
    c.open_output(2, "NEXTJOB.BAT");
    c.write_line(2, "ECHO OFF");
  }
  c.set_cursor(24, 1);
  dump(c.screen(), 1);
  c.wait_key();
  if (argc == 2 && std::string(argv[1]) == "terminate") std::terminate();
  if (exec) {
    c.finish();
    host->finish(c.screen());
    host->exec_program(argv[2]);
  }

  c.set_colour(0, 7);
  c.set_cursor(10, 3);
  c.put_text("CHANGED");
  c.set_colour(28, 5);
  c.set_cursor(3, 70);
  c.put_text("\x01\x02\x03");
  c.set_colour(12, 2);
  c.set_cursor(25, 80);
  c.put_text("Z");
  c.set_colour(7, 0);
  dump(c.screen(), 2);
  c.wait_key();

  c.set_cursor(12, 30);
  c.read_keyboard_line("", ms::LineForm::whole_line);
  c.finish();
  dump(c.screen(), 3);
  host->finish(c.screen());
  return 0;
}
