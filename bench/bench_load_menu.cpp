// Time of one menu load: a menu of twenty items and ten function keys read
// through the console on the scripted host, many times over.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.hpp"
#include "hosts/scripted_host.hpp"
#include "menu/menu_file.hpp"

// Writes a generated MAIN.MNU into a fresh temporary folder, then loads it repeatedly into one
// reused shell and prints the mean time per load. Exits 1 if the folder can't be made or the last
// load left the wrong entries.
int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 20000;

  char tmpl[] = "/tmp/menushell-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  std::string menu = "D1=Benchmark Menu\r\nD2=Twenty items and ten keys\r\nB2=Bench\r\n";
  for (int i = 1; i <= 20; ++i) {
    // 64 + i turns 1 into 'A' and 20 into 'T', so each item gets its own letter.
    const char letter = static_cast<char>(64 + i);
    menu += std::string(1, letter) + ",\"Item " + letter + ", a label of some length\",CD \\DIR" +
            letter + "+PROGRAM" + letter + " /OPTION\r\n";
  }
  for (int k = 1; k <= 10; ++k)
    menu += std::to_string(k) + "B,Function key " + std::to_string(k) + ",COMMAND" +
            std::to_string(k) + "\r\n";
  {
    // The inner scope closes the stream, so the whole menu is on disk before the first load.
    std::ofstream f(std::string(dir) + "/MAIN.MNU", std::ios::binary);
    f << menu;
  }

  ms::ScriptedHost host;
  ms::Console con(host, dir);
  ms::Shell shell(con);
  shell.menu_name = "MAIN";

  // A tenth as many untimed loads, 2000 for the default 20000.
  for (int i = 0; i < iterations / 10; ++i) ms::load_menu(shell);  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) ms::load_menu(shell);
  const auto stop = std::chrono::steady_clock::now();
  const double us = std::chrono::duration<double, std::micro>(stop - start).count() / iterations;

  // Removed before the check, so the failure exit leaves no folder behind either.
  std::filesystem::remove_all(dir);
  // Checks the last item and last key, which a load cut short would miss.
  if (shell.items[20].label.empty() || shell.fkeys[10].command != "COMMAND10") {
    std::fprintf(stderr, "the menu did not load\n");
    return 1;
  }
  std::printf("load_menu: %d loads of %zu bytes, %.2f us per load (target < 50 us)\n", iterations,
              menu.size(), us);
  return 0;
}
