// How fast read_field goes through a large menu-like file: builds 1 MB of
// item, function-key and settings lines (quoted fields among them) in a
// temporary directory, reads it field by field to its end several times
// and prints the throughput. The target is at least 100 MB/s.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosfs/files.hpp"

int main() {
  char tmpl[] = "/tmp/menushell-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;

  const char* lines[] = {
      "D1=Accounts Department\r\n",
      "D2=Quennrivald Menu - Version 3.0\r\n",
      "B2=Press any Key!\r\n",
      "A,Word Processor,CD \\WP+WP\r\n",
      "B,Spreadsheet,CALC\r\n",
      "C,Utilities,UTIL.MNU\r\n",
      "D,\"Backup, full\",BACKUP C: A:\r\n",
      "E,  Electronic mail   ,\tMAIL /Q\r\n",
      "1B,Directory,DIR /P\r\n",
      "2U,Utility Menu,UTIL\r\n",
      "10S,Phone list,PHONES.DAT\r\n",
  };
  std::string content;
  const std::size_t target = 1024 * 1024;
  for (std::size_t i = 0; content.size() < target; ++i) content += lines[i % std::size(lines)];
  content += "\x1a";
  {
    std::ofstream f(dir + "/BENCH.MNU", std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  const int runs = 10;
  std::vector<double> rates;
  std::size_t fields = 0;
  for (int run = 0; run < runs; ++run) {
    ms::Files files(dir);
    if (files.open_input(1, "BENCH.MNU") != ms::Error::none) return 1;
    ms::Text field;
    fields = 0;
    const auto start = std::chrono::steady_clock::now();
    for (bool end = false; files.at_end(1, end) == ms::Error::none && !end; ++fields)
      if (files.read_field(1, field) != ms::Error::none) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(content.size()) / (1024.0 * 1024.0) / took.count());
  }
  std::sort(rates.begin(), rates.end());
  std::printf("read_field: %zu bytes, %zu fields per run, %d runs\n", content.size(), fields, runs);
  std::printf("read_field: best %.0f MB/s, median %.0f MB/s, worst %.0f MB/s (target 100)\n",
              rates.back(), rates[rates.size() / 2], rates.front());

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
