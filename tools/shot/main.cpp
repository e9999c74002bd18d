// menushell-shot: runs menushell on a scripted keyboard with a fixed clock
// and writes the screen as a picture (SVG, HTML, text or ANSI).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "hosts/scripted_host.hpp"
#include "toolkit/key_script.hpp"
#include "toolkit/snapshot.hpp"
#include "toolkit/tool_files.hpp"

namespace {

enum Opt { kDirectory, kKeys, kTime, kDate, kFormat, kOutput };

constexpr ms::cli::OptionInfo kOptions[] = {
    {'C', "directory", "DIR", kDirectory}, {'\0', "keys", "KEYS", kKeys},
    {'\0', "time", "HH:MM:SS", kTime},     {'\0', "date", "MM-DD-YYYY", kDate},
    {'\0', "format", "FORMAT", kFormat},   {'o', "output", "FILE", kOutput},
};

// The format names in table order: `between` separates them, `last` comes
// before the final one and `after_default` follows the first.
std::string format_names(std::string_view between, std::string_view last,
                         std::string_view after_default = "") {
  std::string out;
  const std::size_t n = std::size(ms::kSnapshotFormats);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 < n ? between : last;
    out += ms::kSnapshotFormats[i].name;
    if (i == 0) out += after_default;
  }
  return out;
}

const std::string kHelp =
    "Runs menushell on the menus of DIR (default: the current folder) with a fixed\n"
    "clock, types KEYS, and writes the screen as it stands at the first wait for a\n"
    "key after the last key was read, or as the program left it when it ended.\n"
    "The program runs on a copy of DIR, so nothing there changes and no job or\n"
    "other program is ever started.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR   the folder that holds MAIN.MNU\n"
    "      --keys=KEYS       the keys to type: characters stand for themselves,\n"
    "                        named keys in braces, {{ for a brace: {Enter} {Esc}\n"
    "                        {Space} {Tab} {Backspace} {Up} {Down} {Left} {Right}\n"
    "                        {Home} {End} {PgUp} {PgDn} {Ins} {Del} {F1}..{F12}\n"
    "                        {S-F1} {C-F1} {A-F1} (to F10) {C-Left} {C-Right}\n"
    "                        {C-Home} {C-End} {C-PgUp} {C-PgDn} {C-A}..{C-Z}\n"
    "      --time=HH:MM:SS   the clock at start (default 12:00:00)\n"
    "      --date=MM-DD-YYYY the date at start, 1980 to 2099 (default 01-01-2024)\n"
    "      --format=FORMAT   " +
    format_names(", ", " or ", " (default)") +
    "\n"
    "  -o, --output=FILE     write FILE (whole or not at all) instead of standard\n"
    "                        output\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when the picture is written; 1 when it is written but menushell\n"
    "ended before it read every key (the end is reported on standard error); 2 for\n"
    "a wrong command line or a folder or file that cannot be read or written.\n"
    "\n"
    "See menushell-shot(1).\n";

const std::string kSynopsis =
    "[-C DIR] [--keys KEYS] [--time HH:MM:SS] [--date MM-DD-YYYY] [--format " +
    format_names("|", "|") + "] [-o FILE]";

const ms::cli::ProgramInfo kProgram = {"menushell-shot", kSynopsis, kHelp, kOptions, 0};

int usage_error(const std::string& message) {
  std::fputs(ms::cli::refusal(kProgram, ms::cli::shown(message, 1000)).c_str(), stderr);
  return ms::cli::kExitUsage;
}

int io_error(const std::string& message) {
  std::fprintf(stderr, "menushell-shot: %s\n", ms::cli::shown(message, 1000).c_str());
  return 2;
}

// Two digits; false unless both are digits.
bool two_digits(const std::string& s, std::size_t at, int& out) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool parse_time(const std::string& s, ms::LocalTime& t) {
  int h = 0, m = 0, sec = 0;
  if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !two_digits(s, 0, h) || !two_digits(s, 3, m) ||
      !two_digits(s, 6, sec))
    return false;
  if (h > 23 || m > 59 || sec > 59) return false;
  t.hour = h;
  t.minute = m;
  t.second = sec;
  t.hundredths = 0;
  return true;
}

// The dates a PC clock can hold: 1980 to 2099.
bool parse_date(const std::string& s, ms::LocalTime& t) {
  int mo = 0, d = 0, c = 0, y = 0;
  if (s.size() != 10 || s[2] != '-' || s[5] != '-' || !two_digits(s, 0, mo) ||
      !two_digits(s, 3, d) || !two_digits(s, 6, c) || !two_digits(s, 8, y))
    return false;
  const int year = c * 100 + y;
  if (year < 1980 || year > 2099 || mo < 1 || mo > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  t.year = year;
  t.month = mo;
  t.day = d;
  return true;
}

struct Options {
  std::string dir = ".";
  std::string keys;
  ms::LocalTime start{2024, 1, 1, 12, 0, 0, 0};
  ms::SnapshotFormat format = ms::kSnapshotFormats[0].format;
  std::optional<std::string> output;
};

// How the run ended, for the report on standard error.
std::string job_summary(const std::string& folder) {
  std::ifstream f(folder + "/NEXTJOB.BAT", std::ios::binary);
  if (!f) return "menushell ended";
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes == "\x1a") return "menushell ended: quit, an empty NEXTJOB.BAT";
  std::size_t lines = 0;
  for (char c : bytes.substr(0, bytes.find('\x1a')))
    if (c == '\n') ++lines;
  // The first line is "ECHO OFF".
  return "menushell ended: a job of " + std::to_string(lines > 0 ? lines - 1 : 0) +
         " line(s) in NEXTJOB.BAT";
}

// Sets the option `given` in `opt`: empty, or what is wrong with its value.
std::string set_option(Options& opt, const ms::cli::Given& given) {
  const std::string& value = given.value;
  switch (given.id) {
    case kDirectory:
      opt.dir = value;
      break;
    case kKeys:
      opt.keys += value;
      break;
    case kTime:
      if (!parse_time(value, opt.start))
        return "--time wants HH:MM:SS, not '" + ms::cli::shown(value) + "'";
      break;
    case kDate:
      if (!parse_date(value, opt.start))
        return "--date wants MM-DD-YYYY from 1980 to 2099, not '" + ms::cli::shown(value) + "'";
      break;
    case kFormat:
      if (std::optional<ms::SnapshotFormat> f = ms::parse_snapshot_format(value)) {
        opt.format = *f;
      } else {
        return "--format wants " + format_names(", ", " or ") + ", not '" + ms::cli::shown(value) +
               "'";
      }
      break;
    case kOutput:
      if (value.empty()) return "an empty output file name";
      if (value != "-") opt.output = value;
      break;
  }
  return {};
}

// Runs menushell until the first wait for a key after the last one was
// read, or until it ends: how it ended, for the report; empty when it was
// still waiting.
std::string run_until_wait(ms::Console& console, const std::string& folder) {
  const ms::RunEnd end = ms::run_to_end(console);
  switch (end.kind) {
    case ms::RunEnd::Kind::program_end:
      console.finish();
      return end.exec_path ? "menushell ended: it would start " +
                                 end.exec_path->substr(end.exec_path->rfind('/') + 1)
                           : job_summary(folder);
    case ms::RunEnd::Kind::failure:
      // The error report is on the screen.
      console.finish();
      return std::string("menushell ended with the error report: ") +
             ms::error_message(end.failure.error);
    case ms::RunEnd::Kind::script_end:
    case ms::RunEnd::Kind::returned:
      break;
  }
  // The screen as it stands at the wait.
  return {};
}

// Types `keys` into menushell on a copy of the menus and writes the screen
// it leaves as the picture.
int shoot(const Options& opt, const std::vector<ms::KeyEvent>& keys) {
  // The program may write NEXTJOB.BAT or create a missing directory file:
  // it runs on a copy, so a picture never changes the menus it shows.
  std::string folder;
  if (const std::optional<ms::FileFailure> failure = ms::make_temp_folder(folder))
    return io_error(ms::failure_text("cannot make a temporary folder", *failure));
  if (const std::optional<ms::FileFailure> failure = ms::copy_folder_files(opt.dir, folder)) {
    ms::remove_folder(folder);
    return io_error(ms::failure_text(failure->path, *failure));
  }

  ms::ScriptedHost host(opt.start);
  host.set_keys_on_demand(true);
  for (const ms::KeyEvent& k : keys) host.key(k);
  // A safety net only: the run ends at the first wait for a key after the
  // last one was read.
  host.set_grace_ticks(3600 * ms::kTicksPerSecond);

  ms::Console console(host, folder);
  const std::string ending = run_until_wait(console, folder);
  ms::remove_folder(folder);

  const std::string picture = ms::snapshot(console.screen(), opt.format);
  const std::optional<ms::FileFailure> unwritten =
      opt.output ? ms::write_whole(*opt.output, picture) : ms::write_all_to(STDOUT_FILENO, picture);
  if (unwritten)
    return io_error(ms::failure_text(
        opt.output ? "cannot write " + *opt.output : "cannot write the standard output",
        *unwritten));

  if (!ending.empty()) {
    std::fprintf(stderr, "menushell-shot: %s\n", ending.c_str());
    if (host.keys_left() > 0) {
      std::fprintf(stderr, "menushell-shot: %zu key(s) not read\n", host.keys_left());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ms::cli::Parsed cmd = ms::cli::parse(kProgram, args);
  if (const std::optional<int> status = ms::cli::answer(kProgram, cmd, std::cout, std::cerr))
    return *status;

  Options opt;
  for (const ms::cli::Given& given : cmd.options)
    if (const std::string why = set_option(opt, given); !why.empty()) return usage_error(why);

  std::vector<ms::KeyEvent> keys;
  std::string why;
  if (!ms::parse_key_script(opt.keys, keys, why)) return usage_error("--keys: " + why);

  struct stat st {};
  if (::stat(opt.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return io_error(opt.dir + ": no such folder");
  return shoot(opt, keys);
}
