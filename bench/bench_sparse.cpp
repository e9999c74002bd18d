// Time to load a 4 GiB sparse MAIN.MNU and to show a 4 GiB sparse MENU.HLP
// (holes that read as NULs, which the readers drop): once with nothing but
// NULs, once with the real text behind 4 GiB of them. Reading every byte
// of such a file takes seconds; skipping the NULs makes it take
// microseconds. Needs a file system with sparse files (tmpfs, ext4, xfs).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "console/console.hpp"
#include "hosts/scripted_host.hpp"
#include "menu/help_viewer.hpp"
#include "menu/menu_file.hpp"

namespace {

constexpr off_t kSize = off_t{4} << 30;

// A file of kSize bytes whose last bytes are `tail`; the rest is a hole.
bool make_sparse(const std::string& path, const std::string& tail) {
  std::filesystem::remove(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, kSize) == 0;
  if (ok && !tail.empty())
    ok = pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())) ==
         static_cast<ssize_t>(tail.size());
  ::close(fd);
  return ok;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/menushell-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const std::string menu = "A,First item,echo a\r\nB,Second item,echo b\r\n";
  const std::string help = "Help line one\r\nHelp line two\r\n";
  int rc = 0;
  for (const bool with_text : {false, true}) {
    if (!make_sparse(std::string(dir) + "/MAIN.MNU", with_text ? menu : "") ||
        !make_sparse(std::string(dir) + "/MENU.HLP", with_text ? help : "")) {
      std::fprintf(stderr, "no sparse files of 4 GiB in %s\n", dir);
      rc = 2;
      break;
    }
    ms::ScriptedHost host;
    ms::Console con(host, dir);
    ms::Shell shell(con);
    shell.menu_name = "MAIN";
    host.ch(' ');  // ends the help screen
    const char* what = with_text ? "4 GiB of NULs, then text" : "4 GiB of NULs";
    const ms::RunEnd end = ms::run_to_end([&] {
      auto start = std::chrono::steady_clock::now();
      ms::load_menu(shell);
      std::printf("load_menu, %-26s %8.3f ms (target < 100 ms)\n", what, ms_since(start));
      start = std::chrono::steady_clock::now();
      ms::show_help(shell);
      std::printf("show_help, %-26s %8.3f ms (target < 100 ms)\n", what, ms_since(start));
    });
    if (end.kind == ms::RunEnd::Kind::failure) {
      std::fprintf(stderr, "failed: %s\n", ms::error_message(end.failure.error));
      rc = 1;
    } else if (end.kind != ms::RunEnd::Kind::returned) {
      std::fprintf(stderr, "the run ended before the help screen was left\n");
      rc = 1;
    }
    if (with_text && shell.items[2].label != "Second item") {
      std::fprintf(stderr, "the menu did not load\n");
      rc = 1;
    }
  }
  std::filesystem::remove_all(dir);
  return rc;
}
