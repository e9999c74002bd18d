// Peak memory and time of the authoring tools on large input: the
// directory builder on 200 MB of text lines and on 1 GB of NUL bytes from a
// pipe (/dev/zero cut at 1 GB), and the checker on 32 MB menus: one with a
// finding on every line of seven bytes, the same lines ended with LF alone,
// one with an unquoted comma on every line, and one of the demo's main menu
// over and over.
//
//   bench_tools_memory [DIRFILE CHECK]
//
// The programs default to the ones of this build; give others (an older
// build) to compare. The peak is the resident high-water mark the kernel
// reports for the child (ru_maxrss).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  long peak_kib = 0;
  double seconds = 0;
};

// Runs `argv` with standard input from `in_fd` (-1: /dev/null) and its
// output thrown away.
Run run(const std::vector<std::string>& argv, int in_fd = -1) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(in_fd >= 0 ? in_fd : null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Run r;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kib = usage.ru_maxrss;
  return r;
}

void report(const char* what, std::uint64_t input, const Run& r) {
  std::printf("%-44s %5.0f MiB input  peak %8.1f MiB (%5.2fx)  %6.2f s  status %d\n", what,
              input / 1048576.0, r.peak_kib / 1024.0,
              r.peak_kib * 1024.0 / static_cast<double>(input), r.seconds, r.status);
}

// Writes `unit` over and over to `path` until it holds at least `size` bytes.
std::uint64_t fill(const fs::path& path, const std::string& unit, std::uint64_t size) {
  std::ofstream f(path, std::ios::binary);
  std::string block;
  while (block.size() < (1u << 20)) block += unit;
  std::uint64_t n = 0;
  for (; n < size; n += block.size()) f << block;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dirfile = argc > 2 ? argv[1] : MENUSHELL_DIRFILE_BINARY;
  const std::string check = argc > 2 ? argv[2] : MENUSHELL_CHECK_BINARY;
  char tmpl[] = "/tmp/menushell-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;

  const std::uint64_t text = fill(
      dir / "big.txt", "000001|SMITH, JOHN|SALES|NOTE|+1 555|12|EXT 1|js@x|HALL\r\n", 200000000);
  report("menushell-dirfile, 200 MB of text lines", text,
         run({dirfile, "-o", (dir / "big.dir").string(), (dir / "big.txt").string()}));
  fs::remove(dir / "big.txt");
  fs::remove(dir / "big.dir");

  // 1 GB of NUL bytes through a pipe, as `head -c 1G /dev/zero` gives it.
  constexpr std::uint64_t kZeros = 1ull << 30;
  int ends[2];
  if (pipe(ends) != 0) return 1;
  const pid_t writer = fork();
  if (writer == 0) {
    close(ends[0]);
    static const std::vector<char> zeros(1 << 16, '\0');
    for (std::uint64_t n = 0; n < kZeros; n += zeros.size())
      if (write(ends[1], zeros.data(), zeros.size()) <= 0) _exit(1);
    _exit(0);
  }
  close(ends[1]);
  report("menushell-dirfile, /dev/zero cut at 1 GB", kZeros,
         run({dirfile, "-o", (dir / "zero.dir").string()}, ends[0]));
  close(ends[0]);
  waitpid(writer, nullptr, 0);

  fs::create_directory(dir / "menus");
  std::ofstream(dir / "menus" / "MENU.HLP", std::ios::binary) << "Keys\r\n";
  const std::uint64_t lines = fill(dir / "menus" / "MAIN.MNU", "A,B,C\r\n", 32u << 20);
  report("menushell-check, 32 MB of \"A,B,C\" lines", lines,
         run({check, "-C", (dir / "menus").string()}));

  // A cause on every line: the checker loads a copy without it as well.
  const std::uint64_t lf_lines = fill(dir / "menus" / "MAIN.MNU", "A,B,C\n", 32u << 20);
  report("menushell-check, 32 MB of \"A,B,C\" LF lines", lf_lines,
         run({check, "-C", (dir / "menus").string()}));
  const std::uint64_t commas = fill(dir / "menus" / "MAIN.MNU", "A,B, b,C\r\n", 32u << 20);
  report("menushell-check, 32 MB of unquoted commas", commas,
         run({check, "-C", (dir / "menus").string()}));

  std::ifstream demo(MENUSHELL_SOURCE_DIR "/examples/demo/MAIN.MNU", std::ios::binary);
  std::string main_menu((std::istreambuf_iterator<char>(demo)), {});
  main_menu = main_menu.substr(0, main_menu.find('\x1a'));
  const std::uint64_t demos = fill(dir / "menus" / "MAIN.MNU", main_menu, 32u << 20);
  report("menushell-check, 32 MB of the demo's MAIN.MNU", demos,
         run({check, "-C", (dir / "menus").string()}));

  fs::remove_all(dir);
  return 0;
}
