// menushell: reads the command line, wires the real terminal to the program
// and handles its ends.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "dosfs/error.hpp"
#include "fkeys/fkey_types.hpp"
#include "hosts/start.hpp"
#include "hosts/terminal_host.hpp"
#include "term/terminfo.hpp"

namespace {

enum Opt { kDirectory, kUtf8, kJobDir };

constexpr ms::cli::OptionInfo kOptions[] = {
    {'C', "directory", "DIR", kDirectory},
    {'u', "utf8", "", kUtf8},
    {'\0', "job-dir", "DIR", kJobDir},
};

const std::string kHelp =
    "A full-screen, keyboard-driven menu shell for the terminal: an 80x25 PC-style\n"
    "colour text screen with menus read from .MNU files, a highlight bar, typed\n"
    "paths, a help screen, an idle screen, an away message and a directory search.\n"
    "A chosen job is written to NEXTJOB.BAT and the program ends; menushell-loop\n"
    "runs the job and starts the menu again.\n"
    "\n"
    "Files, all in the current directory:\n"
    "  MAIN.MNU, NAME.MNU   the top menu and its submenus (read)\n"
    "  MENU.HLP             the help screen of the ? key (read)\n"
    "  directory files      176-byte records searched by type " +
    ms::fkey_type_letters({ms::FkeyAction::search}) +
    " keys (read;\n"
    "                       a missing one is created empty)\n"
    "  NEXTJOB.BAT          the chosen job, for menushell-loop (written)\n"
    "  ROLVEK.EXE, *.EXE    programs started by type " +
    ms::fkey_type_letters({ms::FkeyAction::rolvek, ms::FkeyAction::program}) +
    " keys\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  run in DIR as if started there; a second -C is taken\n"
    "                       relative to the first\n"
    "  -u, --utf8           the terminal takes UTF-8, whatever the locale says\n"
    "      --job-dir=DIR    write NEXTJOB.BAT (and its temporary file) in DIR and\n"
    "                       nothing in the current directory (a missing\n"
    "                       directory file is not created)\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Environment:\n"
    "  TERM                 the terminal type, read through terminfo\n"
    "  ESCDELAY             milliseconds to wait before a lone Esc counts (25)\n"
    "  COLORTERM            truecolor or 24bit: exact VGA colours\n"
    "  MENUSHELL_UTF8=1     the same as -u\n"
    "  LC_ALL, LC_CTYPE, LANG  the terminal's character set\n"
    "  MENUSHELL_STARTED_FD a descriptor of menushell-loop's: a line on it at\n"
    "                       the start and one at every end\n"
    "\n"
    "Exit status: 0 when the menu ends its own way (a job, a quit, an error\n"
    "report); 1 when the terminal cannot be used; 2 for a wrong command line or\n"
    "directory.\n"
    "\n"
    "See menushell(1), menushell-menus(5) and menushell-loop(1).\n";

const ms::cli::ProgramInfo kProgram = {"menushell", "[-u] [-C DIR]", kHelp, kOptions, 0};

// The job folder as the program keeps it: absolute, so that a later -C does
// not move it, and checked to be a folder now, so that a wrong one is a
// plain refusal and never a "Disk Write Protect" after the user's choice.
bool take_job_dir(const std::string& dir, std::string& out, std::string& why) {
  std::string path = dir;
  if (!path.starts_with("/")) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      why = std::strerror(errno);
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  struct stat st;
  if (dir.empty() || ::stat(path.c_str(), &st) != 0) {
    why = std::strerror(dir.empty() ? ENOENT : errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = std::strerror(ENOTDIR);
    return false;
  }
  out = path;
  return true;
}

// The end report's line for the loop: what the run left in the console's
// report, or the failure that ended it.
std::string end_line(ms::Console& console, const ms::RunEnd& end) {
  ms::EndReport report = console.end_report();
  if (end.kind == ms::RunEnd::Kind::failure) {
    report = ms::EndReport{};
    report.event = ms::EndReport::Event::failure;
    report.message = ms::error_message(end.failure.error);
  }
  return report.line();
}

// A refusal before the menu is shown: said on the terminal and, to a loop
// that listens, in an end report of its own, so that its record says why.
int refuse(int loop_note, const std::string& why, int status) {
  std::fprintf(stderr, "menushell: %s\n", why.c_str());
  ms::EndReport report;
  report.event = ms::EndReport::Event::refused;
  report.message = why;
  ms::tell_loop_end(loop_note, report.line());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int loop_note = ms::take_loop_note();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ms::cli::Parsed cmd = ms::cli::parse(kProgram, args);
  if (const std::optional<int> status = ms::cli::answer(kProgram, cmd, std::cout, std::cerr, 1))
    return *status;
  bool force_utf8 = false;
  std::string job_dir;
  for (const ms::cli::Given& opt : cmd.options) {
    std::string why;
    if ((opt.id == kDirectory && !ms::enter_directory(opt.value, why)) ||
        (opt.id == kJobDir && !take_job_dir(opt.value, job_dir, why))) {
      return refuse(loop_note, ms::cli::shown(opt.value) + ": " + why, ms::cli::kExitUsage);
    }
    if (opt.id == kUtf8) force_utf8 = true;
  }
  // In login mode no other process of the operator may trace the menu or
  // open the loop's pipe through /proc.
  if (!job_dir.empty()) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // The loop that gave the note descriptor hears how each run ended, so it
  // can tell a job or a program started in the menu's place from a menu
  // that could not be shown.
  const bool report_ends = loop_note >= 0;

  std::string why;
  std::unique_ptr<ms::TerminalHost> host =
      ms::TerminalHost::open(why, ms::terminal_charset(force_utf8));
  if (!host) return refuse(loop_note, why, 1);
  ms::tell_loop_started(loop_note, report_ends);
  ms::Console console(*host, ".", job_dir);
  // A failure has left its error report on the screen.
  const ms::RunEnd end = ms::run_to_end(console);
  console.finish();
  host->finish(console.screen());
  // Before a program starts in this one's place, so the loop hears of it;
  // the descriptor is closed here and would be closed on exec anyway.
  if (report_ends) ms::tell_loop_end(loop_note, end_line(console, end));
  if (end.exec_path) host->exec_program(*end.exec_path);
  return 0;
}
