#include "job_check.hpp"

#include <sys/wait.h>

#include "cli/command_line.hpp"
#include "handoff/job_file.hpp"

namespace ms::loop {

namespace {

// What the decision on a job file looks at.
struct JobFacts {
  const MenuRun& run;
  std::string_view bytes;
  JobText job;
  bool job_dir;

  bool reported(EndReport::Event event) const { return run.report && run.report->event == event; }
  bool ended_normally() const { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }
};

// One reason not to run a job file: when it holds, what the operator is
// told and what is recorded.
struct JobCheck {
  bool (*refuses)(const JobFacts&);
  std::string_view said;
  std::string_view recorded;
};

// In order: the first that holds is the reason given.
constexpr JobCheck kJobChecks[] = {
    // The menu always closes the file with the end mark; without it the
    // file was cut short, and half a job must not run.
    {[](const JobFacts& f) { return f.job.kind == JobText::Kind::incomplete; },
     "the job file was incomplete and has not been run.", "the job file was incomplete"},
    // The menu hands over a job and then exits with 0; a menu killed or
    // failing after its report did not finish the hand-off, and whoever
    // killed it may have written both the report and the file.
    {[](const JobFacts& f) { return f.reported(EndReport::Event::job) && !f.ended_normally(); },
     "the menu did not end normally after choosing the job; it has not been run.",
     "the menu did not end normally after its report"},
    // When the menu said what it handed over, the file must hold exactly
    // that: anything else was written by someone else.
    {[](const JobFacts& f) { return f.run.garbled; },
     "the menu's report of its end cannot be read; the job has not been run.",
     "the menu's report of its end cannot be read"},
    // A menu started with a job folder reports every end: a job file it did
    // not report was left there by someone else.
    {[](const JobFacts& f) { return !f.run.report && f.job_dir; },
     "the menu did not report a job; the job file has not been run.",
     "the menu did not report the job file's job"},
    {[](const JobFacts& f) {
       if (!f.run.report) return false;
       const std::optional<std::string> expected = reported_job_file(*f.run.report);
       return !expected || *expected != f.bytes;
     },
     "the job file does not hold what the menu chose; it has not been run.",
     "the job file does not hold what the menu chose"},
};

}  // namespace

void read_notes(const std::string& notes, MenuRun& run) {
  // A refusal comes in place of the start note, alone.
  if (const std::size_t lf = notes.find('\n'); lf != std::string::npos && lf + 1 == notes.size()) {
    const std::optional<EndReport> r = EndReport::parse(notes.substr(0, lf));
    if (r && r->event == EndReport::Event::refused) {
      run.refusal = r->message;
      return;
    }
  }
  run.started = !notes.empty();
  // The first line is the start note; an end report may follow it. What
  // cannot be read as one (cut short, or not of its form) makes the job
  // file untrusted: the menu said something, and not what it holds.
  std::size_t at = notes.find('\n');
  const std::optional<EndReport> note = EndReport::parse(notes.substr(0, at));
  if (note && note->event == EndReport::Event::started) run.version = note->version;
  run.garbled = notes.size() >= kMaxNotes || (run.started && at == std::string::npos);
  while (at != std::string::npos && at + 1 < notes.size()) {
    const std::size_t next = notes.find('\n', at + 1);
    std::optional<EndReport> r;
    if (next != std::string::npos) r = EndReport::parse(notes.substr(at + 1, next - at - 1));
    if (!r || run.report) run.garbled = true;
    run.report = r;
    at = next;
  }
}

std::optional<Refusal> version_refusal(const MenuRun& run) {
  const std::string ours = std::to_string(kEndReportVersion);
  if (!run.started || run.version == ours) return std::nullopt;
  const std::string theirs = run.version.empty() ? "end report without a version"
                                                 : "end report " + cli::shown(run.version);
  const std::string why =
      "the menu program is of another version (" + theirs + ", this loop reads " + ours + ")";
  return Refusal{why + "; log in again.", why};
}

std::optional<Refusal> job_refusal(const MenuRun& run, std::string_view bytes, bool job_dir) {
  const JobFacts facts{run, bytes, read_job_text(bytes), job_dir};
  for (const JobCheck& check : kJobChecks)
    if (check.refuses(facts)) return Refusal{std::string(check.said), std::string(check.recorded)};
  return std::nullopt;
}

}  // namespace ms::loop
