// Terminal descriptions of our own, compiled with tic into a temporary
// directory that a test gives the program as TERMINFO.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ms::test {

// The entries: each stands for a kind of terminal the system's database has
// no plain example of.
inline std::string private_entries() {
  return std::string(
             // A VT52 that can show reverse video: addressed by ESC Y.
             "vt52rev|a vt52 with reverse video,\n"
             "\trev=\\Ep, sgr0=\\Eq, use=vt52,\n"
             // Eight colours set by PC numbers, attributes reset by two
             // sequences: nothing can be joined into one SGR.
             "setf8|eight colours by setf and setb and a reset in two parts,\n"
             "\tsetaf@, setab@, sgr0=\\E[m\\E[10m, use=xterm,\n"
             // Sixteen colours by setaf and setab, the same reset.
             "setaf16|sixteen colours by setaf and setab and a reset in two parts,\n"
             "\tsgr0=\\E[m\\E[10m, use=xterm-256color,\n"
             // Controls as single 8-bit bytes (CSI is 0x9B), as the
             // xterm-8bit entries give them.
             "csi8|eight-bit controls,\n"
             "\tcup=\233%i%p1%d;%p2%dH, sgr0=\233m, rev=\2337m, bold=\2331m,\n"
             "\tclear=\233H\2332J, civis=\233?25l, cnorm=\233?25h, use=xterm-256color,\n"
             // Broken: a 4 KB cursor address, a colour count of -1, no sgr0.
             "absurd|a broken entry with a huge cursor address,\n"
             "\tam, cols#80, lines#25, colors#-1, bel=^G, cr=\\r,\n"
             "\tcup=\\E[%i%p1%d;%p2%dH") +
         std::string(4000, 'x') + ",\n";
}

// The directory of the compiled entries, removed when the tests end; empty
// when tic could not make them (it comes with ncurses-bin).
inline const std::string& private_terminfo() {
  struct Compiled {
    Compiled() {
      char tmpl[] = "/tmp/menushell-terminfo-XXXXXX";
      const char* d = mkdtemp(tmpl);
      if (d == nullptr) return;
      made = d;
      std::ofstream(made + "/entries.src") << private_entries();
      const std::string tic =
          "tic -x -o '" + made + "' '" + made + "/entries.src' >'" + made + "/tic.log' 2>&1";
      if (std::system(tic.c_str()) == 0 && std::filesystem::exists(made + "/v/vt52rev"))
        path = made;
    }
    ~Compiled() {
      std::error_code ec;
      if (!made.empty()) std::filesystem::remove_all(made, ec);
    }
    std::string made;
    std::string path;
  };
  static const Compiled compiled;
  return compiled.path;
}

}  // namespace ms::test
