#include "shoot.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/app.hpp"
#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "handoff/job_file.hpp"
#include "hosts/scripted_host.hpp"

namespace ms::shot {
namespace {

// How the run ended, for the report on standard error.
std::string job_summary(const std::string& folder) {
  std::ifstream f(folder + "/" + kJobFileName, std::ios::binary);
  if (!f) return "menushell ended";
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const JobText job = read_job_text(bytes);
  const std::string file = kJobFileName;
  switch (job.kind) {
    case JobText::Kind::quit:
      return "menushell ended: quit, an empty " + file;
    case JobText::Kind::job:
      return "menushell ended: a job of " + std::to_string(job.lines().size()) + " line(s) in " +
             file;
    case JobText::Kind::incomplete:
      break;
  }
  return "menushell ended";
}

// Runs menushell until the first wait for a key after the last one was
// read, or until it ends: how it ended, for the report; empty when it was
// still waiting.
std::string run_until_wait(Console& console, const std::string& folder) {
  const RunEnd end = run_to_end(console);
  switch (end.kind) {
    case RunEnd::Kind::program_end:
      console.finish();
      return end.exec_path ? "menushell ended: it would start " +
                                 end.exec_path->substr(end.exec_path->rfind('/') + 1)
                           : job_summary(folder);
    case RunEnd::Kind::failure:
      // The error report is on the screen.
      console.finish();
      return std::string("menushell ended with the error report: ") +
             error_message(end.failure.error);
    case RunEnd::Kind::script_end:
    case RunEnd::Kind::returned:
      break;
  }
  // The screen as it stands at the wait.
  return {};
}

void report(std::ostream& err, const std::string& message) {
  err << "menushell-shot: " << cli::shown(message, 1000) << '\n';
}

}  // namespace

int shoot(const Options& opt, const std::vector<KeyEvent>& keys, std::ostream& err,
          const ToolFileOps& ops) {
  // The program may write NEXTJOB.BAT or create a missing directory file:
  // it runs on a copy, so a picture never changes the menus it shows.
  std::string folder;
  if (const std::optional<FileFailure> failure = make_temp_folder(folder)) {
    report(err, failure_text("cannot make a temporary folder", *failure));
    return 2;
  }
  if (const std::optional<FileFailure> failure = copy_folder_files(opt.dir, folder)) {
    report(err, failure_text(failure->path, *failure));
    if (const std::optional<FileFailure> left = remove_folder(folder, ops))
      report(err, failure_text("cannot remove the scratch copy " + left->path, *left));
    return 2;
  }

  ScriptedHost host(opt.start);
  host.set_keys_on_demand(true);
  for (const KeyEvent& k : keys) host.key(k);
  // A safety net only: the run ends at the first wait for a key after the
  // last one was read.
  host.set_grace_ticks(3600 * kTicksPerSecond);

  Console console(host, folder);
  const std::string ending = run_until_wait(console, folder);
  // A copy left in the temporary folder holds the menus (and what the run
  // wrote) for anyone who can read there: the user is told where it is.
  const std::optional<FileFailure> left = remove_folder(folder, ops);

  const std::string picture = snapshot(console.screen(), opt.format);
  const std::optional<FileFailure> unwritten = opt.output
                                                   ? write_whole(*opt.output, picture, false, ops)
                                                   : write_all_to(STDOUT_FILENO, picture);
  if (left) report(err, failure_text("cannot remove the scratch copy " + left->path, *left));
  if (unwritten) {
    report(err, failure_text(
                    opt.output ? "cannot write " + *opt.output : "cannot write the standard output",
                    *unwritten));
    return 2;
  }

  int status = left ? 1 : 0;
  if (!ending.empty()) {
    report(err, ending);
    if (host.keys_left() > 0) {
      report(err, std::to_string(host.keys_left()) + " key(s) not read");
      status = 1;
    }
  }
  return status;
}

}  // namespace ms::shot
