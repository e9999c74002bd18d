// The whole program on the scripted host. The input gives the files and the
// keys, in sections split at the line "@@@@" (LF before and after):
//
//   MAIN.MNU @@@@ SUB.MNU @@@@ MENU.HLP @@@@ PHONES.DAT @@@@ keys
//
// A missing section leaves its file out. The keys are raw terminal bytes
// decoded as a terminal's would be; a byte 0xFF (never part of UTF-8) and
// the byte d after it make a pause before the bytes that follow arrive: 8d
// empty polls for d below 224, else (d - 223) times 2048, up to 65536 polls,
// past the idle time-out. Most pauses are short, so most runs are quick.
// ROLVEK.EXE exists and is startable; starting a program is stubbed (the
// program ends as it does before the exec).
//
// The program runs with a virtual clock until it ends or waits for a key
// with none left. Every frame is rendered by the real renderer and must
// hold only the renderer's own sequences and code page 437 glyphs; any
// NEXTJOB.BAT left must be a well-formed job (CR LF lines, "ECHO OFF" first,
// one end byte last), and none is left with job lines after a failure;
// no file is made outside the program's folder; the heap in use never
// grows past a bound linear in the input's size.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "console/console.hpp"
#include "hosts/scripted_host.hpp"
#include "scratch_files.hpp"
#include "term/renderer.hpp"
#include "terminal_output.hpp"

namespace {

using fuzz::check;
using fuzz::put_file;

// The heap in use while the program runs, counted through the sanitizer's
// allocation hooks. It may grow with the input (a deeper menu stack for
// every submenu opened), but no more than this.
std::int64_t heap_bound(std::size_t input_size) {
  return (std::int64_t{1} << 20) + 64 * static_cast<std::int64_t>(input_size);
}
bool counting = false;
std::int64_t live = 0;
std::int64_t peak = 0;

void on_malloc(const volatile void*, std::size_t size) {
  if (!counting) return;
  live += static_cast<std::int64_t>(size);
  if (live > peak) peak = live;
}

void on_free(const volatile void* p) {
  if (!counting || p == nullptr) return;
  live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// The program's folder is "d" in a folder of its own, so that a file made
// outside it would show.
const std::string& top_dir() {
  static const std::string top = [] {
    std::string dir = fuzz::make_scratch_dir("menushell-fuzz", "d");
    check(__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0);
    return dir;
  }();
  return top;
}

const std::string& work_dir() {
  static const std::string dir = top_dir() + "/d";
  return dir;
}

// A job file as the loop can run it: lines that each end in CR LF, with no
// other CR, LF or end byte in them, "ECHO OFF" first, and one end byte last.
// The lone end byte is the quit's empty job.
bool well_formed_job(std::string_view job) {
  if (job.empty() || job.back() != '\x1a') return false;
  job.remove_suffix(1);
  if (job.empty()) return true;
  if (job.substr(0, 10) != "ECHO OFF\r\n") return false;
  std::size_t start = 0;
  while (start < job.size()) {
    std::size_t end = job.find("\r\n", start);
    if (end == std::string_view::npos) return false;
    std::string_view line = job.substr(start, end - start);
    if (line.find_first_of("\r\n\x1a") != std::string_view::npos) return false;
    start = end + 2;
  }
  return true;
}

// The scripted host, with every frame sent through the real renderer and
// its bytes checked.
class RenderingHost : public ms::ScriptedHost {
 public:
  void present(const ms::Screen& screen) override {
    ms::ScriptedHost::present(screen);
    if (shown_ && screen.version() == version_) return;
    shown_ = true;
    version_ = screen.version();
    check(ms::fuzz::renderer_output_ok(renderer_.frame(screen)));
  }

  void release(const ms::Screen& screen) {
    check(
        ms::fuzz::renderer_output_ok(renderer_.release(screen.cursor_row(), screen.cursor_col())));
  }

 private:
  ms::Renderer renderer_;
  bool shown_ = false;
  std::uint64_t version_ = 0;
};

constexpr std::string_view kSeparator = "\n@@@@\n";
constexpr const char* kFiles[] = {"MAIN.MNU", "SUB.MNU", "MENU.HLP", "PHONES.DAT"};

void script_keys(RenderingHost& host, std::string_view keys) {
  std::int64_t wait = 0;  // pauses in a row add up
  std::size_t start = 0;
  for (;;) {
    const std::size_t mark = keys.find('\xff', start);
    const std::string_view piece = keys.substr(start, mark - std::min(mark, start));
    if (!piece.empty()) {
      host.bytes(std::string(piece), wait);
      wait = 0;
    }
    if (mark == std::string_view::npos) break;
    const int d = mark + 1 < keys.size() ? static_cast<unsigned char>(keys[mark + 1]) : 0;
    wait += d < 224 ? 8 * d : (d - 223) * 2048;
    start = mark + 2;
    if (start >= keys.size()) break;
  }
}

enum class End { ended, exec, failed, script_end };

// Puts the input's first sections into the files they stand for; returns
// the section of keys after them (empty when there is none).
std::string_view put_sections(const std::string& dir, std::string_view input) {
  for (int section = 0;; ++section) {
    std::size_t cut = input.find(kSeparator);
    std::string_view part = input.substr(0, cut);
    if (section == 4) return part;
    put_file(dir + "/" + kFiles[section], part);
    if (cut == std::string_view::npos) return {};
    input.remove_prefix(cut + kSeparator.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = work_dir();
  fuzz::empty_dir(dir);
  put_file(dir + "/ROLVEK.EXE", "#!/bin/sh\nexit 0\n", 0755);

  const std::string_view keys =
      put_sections(dir, std::string_view(reinterpret_cast<const char*>(data), size));

  End end = End::script_end;
  live = peak = 0;
  counting = true;
  {
    RenderingHost host;
    // Long enough for the one-second messages to run out and what follows.
    host.set_grace_ticks(3 * ms::kTicksPerSecond / 2);
    script_keys(host, keys);
    ms::Console console(host, dir);
    const ms::RunEnd run = ms::run_to_end(console);
    switch (run.kind) {
      case ms::RunEnd::Kind::program_end:
        end = run.exec_path ? End::exec : End::ended;
        if (run.exec_path) check(*run.exec_path == dir + "/ROLVEK.EXE");
        break;
      case ms::RunEnd::Kind::failure:
        // The error report is on the screen.
        end = End::failed;
        break;
      case ms::RunEnd::Kind::script_end:
      case ms::RunEnd::Kind::returned:
        end = End::script_end;
        // Closed only so that the next run starts with free slots; whether an
        // output cut off here could be finished is not what this target asks.
        (void)console.files().close_all();
        break;
    }
    console.finish();
    host.release(console.screen());
    // MENUSHELL_FUZZ_SHOW=1 shows how a run ended, to follow an input by hand.
    if (std::getenv("MENUSHELL_FUZZ_SHOW")) {
      static constexpr const char* kEnds[] = {"ended", "exec", "failed", "script end"};
      std::fprintf(stderr, "%s after %lld ticks\n%s", kEnds[static_cast<int>(end)],
                   static_cast<long long>(host.now_ticks()), console.screen().dump().c_str());
    }
  }
  counting = false;
  if (std::getenv("MENUSHELL_FUZZ_SHOW"))
    std::fprintf(stderr, "heap peak %lld bytes\n", static_cast<long long>(peak));
  check(peak <= heap_bound(size));

  check(fuzz::entries(top_dir()) == std::set<std::string>{"d"});
  std::string job;
  if (fuzz::get_file(dir + "/NEXTJOB.BAT", job)) {
    check(well_formed_job(job));
    if (end == End::failed) check(job == "\x1a");
  }
  return 0;
}
