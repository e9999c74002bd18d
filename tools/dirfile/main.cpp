// menushell-dirfile: builds a directory file of 176-byte records from text,
// so that the binary file is never edited by hand. The text is read in
// pieces and the records streamed out, so input of any size takes little
// memory. The records are written whole or not at all: into a temporary
// file beside the target, renamed over it once every byte is written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    "and nothing is written. The text is read as a stream: input of any size is\n"
    "taken; past 32,767 records a warning says that DOS-era readers stop there.\n"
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
// The report of a failed write of `target` ("<stdout>" for the standard
// output).
int write_failed(const std::string& target, const ms::FileFailure& failure) {
  using Stage = ms::FileFailure::Stage;
  switch (failure.stage) {
    case Stage::terminal:
      std::fprintf(stderr, "menushell-dirfile: %s: records are not written to a terminal\n",
                   ms::cli::shown(target).c_str());
      return 2;
    case Stage::open:
      return fail_io(target, "cannot open", failure.err);
    case Stage::temporary:
      if (failure.path != target)
        return fail_io(target, ("cannot create a temporary file in " + failure.path).c_str(),
                       failure.err);
      return fail_io(target, "cannot create a temporary file beside it", failure.err);
    case Stage::replace:
      return fail_io(target, "cannot replace", failure.err);
    case Stage::sync_folder:
      return fail_io(target, "written, but its folder cannot be synced", failure.err);
    default:  // write, and the read of the records kept for a device
      break;
  }
  return fail_io(target, "cannot write", failure.err);
}

// DOS-era readers of directory files count records in a signed 16-bit
// number.
constexpr std::uint64_t kDosRecordLimit = 32767;

// Takes the records into the output while every line is well formed, and
// reports each malformed line as FILE:LINE: message.
class Output : public ms::dirfile::RecordSink {
 public:
  Output(ms::WholeFile& file, std::string input_name)
      : file_(file), input_name_(std::move(input_name)) {}

  void record(std::string_view bytes) override {
    ++records_;
    if (malformed_ || failure_) return;
    failure_ = file_.append(bytes);
  }
  void error(const ms::dirfile::LineError& e) override {
    malformed_ = true;
    std::fprintf(stderr, "%s:%llu: %s\n", input_name_.c_str(),
                 static_cast<unsigned long long>(e.line), e.message.c_str());
  }

  bool malformed() const { return malformed_; }
  const std::optional<ms::FileFailure>& failure() const { return failure_; }
  std::uint64_t records() const { return records_; }

 private:
  ms::WholeFile& file_;
  std::string input_name_;
  bool malformed_ = false;
  std::optional<ms::FileFailure> failure_;
  std::uint64_t records_ = 0;
};

// Reads all of `fd` into `builder` in pieces; false with errno set when a
// read fails. A write that failed ends the reading early.
bool stream(int fd, ms::dirfile::RecordBuilder& builder, const Output& out) {
  // Small pieces: a piece of empty lines gives 176 bytes for each byte.
  char buf[16384];
  while (!out.failure()) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    builder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  builder.finish();
  return true;
}

int refuse(const std::string& why) {
  std::fputs(ms::cli::refusal(kProgram, why).c_str(), stderr);
  return ms::cli::kExitUsage;
}

// Builds the records from the text of `input` ("-": standard input) and
// writes them to `output` ("-": standard output); nothing is written when a
// line is malformed.
int build(const std::string& input, const std::string& output) {
  int fd = STDIN_FILENO;
  if (input != "-") {
    fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_io(input, "cannot open");
  }
  const std::string target = output == "-" ? "<stdout>" : output;
  ms::WholeFile file;
  std::optional<ms::FileFailure> failure =
      output == "-" ? file.open_descriptor(STDOUT_FILENO) : file.open(output, true);
  if (failure) {
    if (fd != STDIN_FILENO) ::close(fd);
    return write_failed(target, *failure);
  }
  const std::string input_name = input == "-" ? "<stdin>" : ms::cli::shown(input);
  Output out(file, input_name);
  ms::dirfile::RecordBuilder builder(out);
  const bool read = stream(fd, builder, out);
  const int saved = errno;
  if (fd != STDIN_FILENO) ::close(fd);
  if (!read) return fail_io(input_name, "cannot read", saved);
  if (out.failure()) return write_failed(target, *out.failure());
  if (out.malformed()) return 1;
  if (failure = file.commit(); failure) return write_failed(target, *failure);
  if (out.records() > kDosRecordLimit)
    std::fprintf(stderr,
                 "menushell-dirfile: warning: %s holds %llu records; menushell's search reads "
                 "them all, but DOS-era readers of directory files stop at record %llu\n",
                 ms::cli::shown(target).c_str(), static_cast<unsigned long long>(out.records()),
                 static_cast<unsigned long long>(kDosRecordLimit));
  return 0;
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
