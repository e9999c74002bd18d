// menushell-dirfile: builds a directory file of 176-byte records from text,
// so that the binary file is never edited by hand. The records are written
// whole or not at all: into a temporary file beside the target, renamed over
// it once every byte is written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "build_records.hpp"
#include "cli/command_line.hpp"
#include "toolkit/tool_files.hpp"

namespace {

enum Opt { kOutput };

constexpr ms::cli::OptionInfo kOptions[] = {
    {'o', "output", "FILE", kOutput},
};

constexpr const char* kHelp =
    "Builds a menushell directory file (the records a type S function key searches)\n"
    "from text. Each line of INPUT (standard input when absent or -) becomes one\n"
    "176-byte record of nine fields separated by |, each padded with blanks:\n"
    "\n"
    "  id 6 | name 30 | department 30 | notes 30 (searched, never shown) |\n"
    "  phone 20 | room 2 | extension 10 | mail 18 | place 30\n"
    "\n"
    "Missing fields are blank; an empty line gives the all-NUL record at which a\n"
    "search stops. A CR before the line end is dropped; other bytes are taken as\n"
    "they stand (code page 437 above 127). A line with more than nine fields, a\n"
    "field longer than its width or a NUL byte is reported as FILE:LINE: message,\n"
    "and nothing is written.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write FILE (whole or not at all) instead of standard output\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 when the records are written, 1 for malformed lines, 2 for a\n"
    "wrong command line or a file that cannot be read or written.\n"
    "\n"
    "See menushell-dirfile(1) and menushell-menus(5).\n";

constexpr ms::cli::ProgramInfo kProgram = {"menushell-dirfile", "[-o FILE] [INPUT]", kHelp,
                                           kOptions, 1};

int fail_io(const std::string& name, const char* what, int err = errno) {
  std::fprintf(stderr, "menushell-dirfile: %s: %s: %s\n", ms::cli::shown(name).c_str(), what,
               std::strerror(err));
  return 2;
}
bool read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Writes the records to `target` whole or not at all; a device or a pipe
// there is written into, a terminal refused.
int write_records(const std::string& target, const std::string& bytes) {
  using Stage = ms::FileFailure::Stage;
  const std::optional<ms::FileFailure> failure = ms::write_whole(target, bytes, true);
  if (!failure) return 0;
  switch (failure->stage) {
    case Stage::terminal:
      std::fprintf(stderr, "menushell-dirfile: %s: records are not written to a terminal\n",
                   ms::cli::shown(target).c_str());
      return 2;
    case Stage::open:
      return fail_io(target, "cannot open", failure->err);
    case Stage::temporary:
      return fail_io(target, "cannot create a temporary file beside it", failure->err);
    case Stage::write:
      return fail_io(target, "cannot write", failure->err);
    default:  // replace, the one stage of a write left
      break;
  }
  return fail_io(target, "cannot replace", failure->err);
}

int refuse(const std::string& why) {
  std::fputs(ms::cli::refusal(kProgram, why).c_str(), stderr);
  return ms::cli::kExitUsage;
}

// Reads all of `input` ("-": standard input) into `text`: 0, or the exit
// status after the report of what failed.
int read_input(const std::string& input, std::string& text) {
  if (input == "-") return read_all(STDIN_FILENO, text) ? 0 : fail_io("<stdin>", "cannot read");
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_io(input, "cannot open");
  const bool ok = read_all(fd, text);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok ? 0 : fail_io(input, "cannot read");
}

// Builds the records from the text of `input` and writes them to `output`
// ("-": standard output); nothing is written when a line is malformed.
int build(const std::string& input, const std::string& output) {
  std::string text;
  if (const int code = read_input(input, text); code != 0) return code;
  const ms::dirfile::Result r = ms::dirfile::build_records(text);
  if (!r.errors.empty()) {
    const std::string input_name = input == "-" ? "<stdin>" : ms::cli::shown(input);
    for (const ms::dirfile::LineError& e : r.errors)
      std::fprintf(stderr, "%s:%zu: %s\n", input_name.c_str(), e.line, e.message.c_str());
    return 1;
  }
  if (output == "-") {
    if (const std::optional<ms::FileFailure> failure = ms::write_all_to(STDOUT_FILENO, r.records))
      return fail_io("<stdout>", "cannot write", failure->err);
    return 0;
  }
  return write_records(output, r.records);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ms::cli::Parsed cmd = ms::cli::parse(kProgram, args);
  if (const std::optional<int> status = ms::cli::answer(kProgram, cmd, std::cout, std::cerr))
    return *status;
  std::string output = "-";
  for (const ms::cli::Given& opt : cmd.options)
    if (opt.id == kOutput) output = opt.value;
  if (output.empty()) return refuse("an empty output file name");
  if (output == "-" && ::isatty(STDOUT_FILENO))
    return refuse("records are not written to a terminal; give -o FILE");
  return build(cmd.operands.empty() ? "-" : cmd.operands[0], output);
}
