// menushell-shot: runs menushell on a scripted keyboard with a fixed clock
// and writes the screen as a picture (SVG, HTML, text or ANSI).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "console/console.hpp"
#include "console/key_script.hpp"
#include "console/scripted_host.hpp"
#include "console/snapshot.hpp"
#include "console/tool_files.hpp"
#include "version.hpp"

namespace {

// Turns command-line options into one scripted run of the menu program and a picture of its final
// screen. main checks the options, the key script and the folder before it makes a temporary copy,
// so those errors leave nothing to clean up. The run then works on the copy and leaves by an
// exception: a wait for a key with none left, a program end, or a failure report. The folder is
// removed after the end has been described, since the description reads NEXTJOB.BAT from it. The
// picture is written last, and the exit status depends on whether the menu ended with keys unread.
constexpr const char* kUsage =
    "usage: menushell-shot [-C DIR] [--keys KEYS] [--time HH:MM:SS] [--date MM-DD-YYYY]\n"
    "                      [--format svg|html|txt|ansi] [-o FILE]\n";

void print_help() {
  std::printf(
      "%s\n"
      "Runs menushell on the menus of DIR (default: the current folder) with a\n"
      "fixed clock, types KEYS, and writes the screen as it stands when the\n"
      "program next waits for a key (or when it ends).\n"
      "\n"
      "  -C DIR            the folder that holds MAIN.MNU\n"
      "  --keys KEYS       keys to type: characters for themselves, named keys in\n"
      "                    braces, {{ for a brace. Names:\n"
      "                    %s\n"
      "  --time HH:MM:SS   the clock at start (default 12:00:00)\n"
      "  --date MM-DD-YYYY the date at start (default 01-01-2024)\n"
      "  --format FORMAT   svg (default), html, txt or ansi\n"
      "  -o FILE           write to FILE (default: standard output)\n"
      "  --help, --version\n"
      "\n"
      "The program runs on a copy of DIR, so nothing there changes. Exit status:\n"
      "0 picture written; 1 picture written, but menushell ended before every key\n"
      "was read; 2 usage or I/O trouble (no file written).\n",
      kUsage, ms::key_script_names().c_str());
}

// Gives status 2 like io_error, but adds the usage text, which brings its own final newline.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "menushell-shot: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int io_error(const std::string& message) {
  std::fprintf(stderr, "menushell-shot: %s\n", message.c_str());
  return 2;
}

// Two digits; false unless both are digits.
bool two_digits(const std::string& s, std::size_t at, int& out) {
  // The length test comes first, so neither index can pass the end; `out` keeps its value on
  // failure.
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// Sets only the clock fields, and only once all checks have passed, so --time and --date can come
// in either order on the same LocalTime.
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
  // The year is read as two pairs: "2024" gives 20 * 100 + 24.
  const int year = c * 100 + y;
  if (year < 1980 || year > 2099 || mo < 1 || mo > 12 || d < 1) return false;
  // February stands at 29 here; the leap test below takes that day away in other years. 02-29-2023
  // passes the table but is refused, as 2023 % 4 is 3, while 02-29-2000 is accepted through the
  // 400 rule.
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
  ms::SnapshotFormat format = ms::SnapshotFormat::svg;
  // Without a value the picture goes to standard output.
  std::optional<std::string> output;
};

// How the run ended, for the report on standard error.
std::string job_summary(const std::string& folder) {
  std::ifstream f(folder + "/NEXTJOB.BAT", std::ios::binary);
  if (!f) return "menushell ended";
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file of the single byte 1A means quit; a missing file, handled above, is reported without a
  // reason.
  if (bytes == "\x1a") return "menushell ended: quit, an empty NEXTJOB.BAT";
  std::size_t lines = 0;
  // Counts newlines before the first 1A, or in the whole file when there is none. "ECHO
  // OFF\r\nDIR\r\n\x1a" has two, so one line is reported; a last line without a newline is not
  // counted.
  for (char c : bytes.substr(0, bytes.find('\x1a')))
    if (c == '\n') ++lines;
  // The first line is "ECHO OFF".
  return "menushell ended: a job of " + std::to_string(lines > 0 ? lines - 1 : 0) +
         " line(s) in NEXTJOB.BAT";
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") {
      print_help();
      return 0;
    }
    if (a == "--version") {
      std::printf("menushell-shot %s\n", ms::kVersion);
      return 0;
    }
    std::string name = a;
    std::optional<std::string> value;
    // Only long options take the "=" form, split at the first one: "--keys=a=b" gives the value
    // "a=b". "-o=x" stays whole and is refused as unknown.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
    }
    const bool known = name == "-C" || name == "--keys" || name == "--time" || name == "--date" ||
                       name == "--format" || name == "-o";
    if (!known) return usage_error("unknown option " + a);
    if (!value) {
      if (i + 1 >= args.size()) return usage_error(name + " needs a value");
      // The next argument is taken whatever it looks like, even with a leading dash, and the
      // increment keeps it from being read as an option.
      value = args[++i];
    }
    if (name == "-C") {
      opt.dir = *value;
    } else if (name == "--keys") {
      // Repeated --keys add up in order, whereas for the other options the last one wins. The
      // joined text is parsed after the loop.
      opt.keys += *value;
    } else if (name == "--time") {
      if (!parse_time(*value, opt.start))
        return usage_error("--time wants HH:MM:SS, not " + *value);
    } else if (name == "--date") {
      if (!parse_date(*value, opt.start))
        return usage_error("--date wants MM-DD-YYYY (1980 to 2099), not " + *value);
    } else if (name == "--format") {
      std::optional<ms::SnapshotFormat> f = ms::parse_snapshot_format(*value);
      if (!f) return usage_error("--format wants svg, html, txt or ansi, not " + *value);
      opt.format = *f;
    } else if (name == "-o") {
      if (value->empty()) return usage_error("-o needs a file name");
      opt.output = *value;
    }
  }

  std::vector<ms::KeyEvent> keys;
  std::string why;
  if (!ms::parse_key_script(opt.keys, keys, why)) return usage_error("--keys: " + why);

  struct stat st {};
  // stat follows links, so a link to a folder is accepted.
  if (::stat(opt.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return io_error(opt.dir + ": no such folder");

  // The program may write NEXTJOB.BAT or create a missing directory file:
  // it runs on a copy, so a picture never changes the menus it shows.
  const std::string folder = ms::make_temp_folder(why);
  if (folder.empty()) return io_error(why);
  if (!ms::copy_folder_files(opt.dir, folder, why)) {
    // A copy that failed midway may have left files, so the folder goes before the return.
    ms::remove_folder(folder);
    return io_error(why);
  }

  ms::ScriptedHost host(opt.start);
  host.set_keys_on_demand(true);
  for (const ms::KeyEvent& k : keys) host.key(k);
  // A safety net only: the run ends at the first wait for a key after the
  // last one was read.
  host.set_grace_ticks(3600 * ms::kTicksPerSecond);

  // Stays empty only when the script ran out at a wait for a key; the exit status below relies on
  // that.
  std::string ending;
  ms::Console console(host, folder);
  // The nesting matters because a handler does not catch what a handler beside it throws. An end
  // or failure thrown by console.fail reaches the middle handlers, and a ScriptEnd thrown while
  // those report or finish still reaches the outer one.
  try {
    try {
      try {
        ms::run_menushell(console);
      } catch (const std::bad_alloc&) {
        console.fail(ms::Error::out_of_memory);
      }
    } catch (const ms::ProgramEnd& end) {
      console.finish();
      // Only the part after the last slash is shown: "/usr/bin/vi" gives "vi", and a path without
      // a slash stays whole, as npos + 1 is 0.
      ending = end.exec_path ? "menushell ended: it would start " +
                                   end.exec_path->substr(end.exec_path->rfind('/') + 1)
                             : job_summary(folder);
    } catch (const ms::Failure& failure) {
      console.report(failure);
      console.finish();
      ending =
          std::string("menushell ended with the error report: ") + ms::error_message(failure.error);
    }
  } catch (const ms::ScriptEnd&) {
    // The screen as it stands at the wait.
  }
  ms::remove_folder(folder);

  const std::string picture = ms::snapshot(console.screen(), opt.format);
  const bool written =
      opt.output ? ms::write_file_whole(*opt.output, picture, why) : ms::write_stdout(picture, why);
  // A picture that could not be written gives status 2, whatever way the menu ended.
  if (!written) return io_error(why);

  if (!ending.empty()) {
    // Goes to standard error, so it never mixes with a picture on standard output.
    std::fprintf(stderr, "menushell-shot: %s\n", ending.c_str());
    // Status 1 needs both an ended menu and unread keys; a menu that quits on the last key still
    // gives 0.
    if (host.keys_left() > 0) {
      std::fprintf(stderr, "menushell-shot: %zu key(s) not read\n", host.keys_left());
      return 1;
    }
  }
  return 0;
}
