// menushell-shot: runs menushell on a scripted keyboard with a fixed clock
// and writes the screen as a picture (SVG, HTML, text or ANSI).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "hosts/start.hpp"
#include "shoot.hpp"
#include "toolkit/key_script.hpp"
#include "toolkit/snapshot.hpp"

namespace {

// These ids link a row of kOptions to its case in set_option, which switches on the id that comes
// with each parsed value. A new option needs an id, a row and a case, and its text in kHelp.
enum Opt { kDirectory, kKeys, kTime, kDate, kFormat, kOutput };

// '\0' stands where an option has a long name but no letter.
constexpr ms::cli::OptionInfo kOptions[] = {
    {'C', "directory", "DIR", kDirectory}, {'\0', "keys", "KEYS", kKeys},
    {'\0', "time", "HH:MM:SS", kTime},     {'\0', "date", "MM-DD-YYYY", kDate},
    {'\0', "format", "FORMAT", kFormat},   {'o', "output", "FILE", kOutput},
};

// The format names in table order: `between` separates them, `last` comes
// before the final one and `after_default` follows the first.
std::string format_names(std::string_view between, std::string_view last,
                         std::string_view after_default = "") {
  // With three names a, b, c and the arguments ", ", " or " and " (default)", the result is "a
  // (default), b or c". With two names `between` goes unused, and one name gets no separator.
  std::string out;
  const std::size_t n = std::size(ms::kSnapshotFormats);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 < n ? between : last;
    out += ms::kSnapshotFormats[i].name;
    // The first entry can be called the default because Options::format starts as
    // kSnapshotFormats[0].format, so reordering the table moves both together.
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
    "ended before it read every key (the end is reported on standard error) or the\n"
    "scratch copy of DIR could not be removed (its path is reported); 2 for a wrong\n"
    "command line or a folder or file that cannot be read or written.\n"
    "\n"
    "See menushell-shot(1).\n";

const std::string kSynopsis =
    "[-C DIR] [--keys KEYS] [--time HH:MM:SS] [--date MM-DD-YYYY] [--format " +
    format_names("|", "|") + "] [-o FILE]";

// Stays below kSynopsis and kHelp: these strings are built at startup in order of definition, and
// here they must already exist.
const ms::cli::ProgramInfo kProgram = {"menushell-shot", kSynopsis, kHelp, kOptions, 0};

int usage_error(const std::string& message) {
  std::fputs(ms::cli::refusal(kProgram, ms::cli::shown(message, 1000)).c_str(), stderr);
  return ms::cli::kExitUsage;
}

// For a well-formed command line whose folder cannot be used: the message goes out without the
// refusal text that usage_error builds from kProgram.
int io_error(const std::string& message) {
  std::fprintf(stderr, "menushell-shot: %s\n", ms::cli::shown(message, 1000).c_str());
  return 2;
}

// Two digits; false unless both are digits.
bool two_digits(const std::string& s, std::size_t at, int& out) {
  // The length is tested first, so both characters exist when they are read. `at + 2 > size` also
  // holds for short strings, where `size - 2` would wrap around.
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool parse_time(const std::string& s, ms::LocalTime& t) {
  int h = 0, m = 0, sec = 0;
  // The exact length comes first and guards s[2] and s[5]. It also makes leading zeros compulsory:
  // 09:05:00 passes, 9:05:00 does not.
  if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !two_digits(s, 0, h) || !two_digits(s, 3, m) ||
      !two_digits(s, 6, sec))
    return false;
  if (h > 23 || m > 59 || sec > 59) return false;
  // Fields are stored after every check has passed, and the date is left alone, so --time and
  // --date can fill the same LocalTime in either order.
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
  // The year is read as two pairs: 2024 gives 20 * 100 + 24.
  const int year = c * 100 + y;
  // The month must be known to be 1 to 12 before it indexes kDays below.
  if (year < 1980 || year > 2099 || mo < 1 || mo > 12 || d < 1) return false;
  // February has 29 here; the leap year test below turns that day away in other years.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // 02-29-2023 passes the table, as 29 is not above 29, but 2023 % 4 is 3, so it is refused.
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  t.year = year;
  t.month = mo;
  t.day = d;
  return true;
}

using ms::shot::Options;

// Sets the option `given` in `opt`: empty, or what is wrong with its value.
std::string set_option(Options& opt, const ms::cli::Given& given) {
  const std::string& value = given.value;
  switch (given.id) {
    case kDirectory:
      opt.dir = value;
      break;
    case kKeys:
      // Repeated --keys add up, in order, into one script, while a repeated --time or --format
      // replaces the earlier value. The script is parsed in main once the options are through.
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
      // "-" is not stored: shoot writes to standard output when opt.output holds no value.
      if (value != "-") opt.output = value;
      break;
  }
  // An empty string tells main that the value was accepted.
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start of
  // the range past its end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ms::cli::Parsed cmd = ms::cli::parse(kProgram, args);
  if (const std::optional<int> status = ms::cli::answer(kProgram, cmd, std::cout, std::cerr))
    return *status;

  // Starts from the defaults in Options; the first value refused ends the run before the folder is
  // looked at.
  Options opt;
  for (const ms::cli::Given& given : cmd.options)
    if (const std::string why = set_option(opt, given); !why.empty()) return usage_error(why);

  std::vector<ms::KeyEvent> keys;
  std::string why;
  if (!ms::parse_key_script(opt.keys, keys, why)) return usage_error("--keys: " + why);

  // A folder menushell refuses is refused with menushell's words.
  if (!ms::usable_directory(opt.dir, why)) return io_error(opt.dir + ": " + why);
  return ms::shot::shoot(opt, keys, std::cerr);
}
