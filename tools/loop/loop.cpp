#include "loop.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command_line.hpp"
#include "handoff/job_file.hpp"
#include "job_check.hpp"
#include "term/start_memory.hpp"

namespace ms::loop {

namespace {

// Ends without a job that come this close together mean the menus cannot
// be shown at all.
constexpr int kJoblessEnds = 3;
constexpr auto kJoblessSpan = std::chrono::seconds(60);

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

// Every spelling of NEXTJOB.BAT in `dir`, the exact one first: menushell
// reuses a file whose name differs only in letter case.
std::vector<std::string> job_file_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d))
    if (same_name_ignoring_case(e->d_name, kJobFileName)) names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& n) { return n == kJobFileName; });
  return names;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

struct SignalName {
  int sig;
  const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
    {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},   {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
    {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
    {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}, {SIGSYS, "SYS"},
};

// The menu ends every run it reports (a job handed over, a failure, a
// program started in its place, *Break*, the way out) with a line break.
bool ends_on_a_fresh_line(const MenuRun& run) {
  return run.report && !run.garbled;
}

std::string job_end_text(const JobEnd& end) {
  if (end.signalled) return "The job ended by " + signal_name(end.code) + ".";
  return "The job ended with status " + std::to_string(end.code) + ".";
}

// How a job that began at `began` and ended at `ended` with wait status
// `status` ended.
JobEnd job_end_of(int status, Clock::time_point began, Clock::time_point ended) {
  JobEnd end;
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  end.duration = ended - began;
  return end;
}

}  // namespace

std::string signal_name(int sig) {
  for (const SignalName& s : kSignalNames)
    if (s.sig == sig) return std::string("SIG") + s.name;
  return "signal " + std::to_string(sig);
}

Loop::Loop(const LoopSettings& settings, LoopEvents& events, Supervisor& supervisor,
           const LoopTerminal& terminal)
    : settings_(settings),
      events_(events),
      supervisor_(supervisor),
      terminal_(terminal),
      job_dir_(settings.job_dir.empty() ? settings.menus : settings.job_dir) {}

void Loop::note(const std::string& text) {
  start_line();
  say("menushell-loop: " + text + "\n");
}

void Loop::say(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  place_ = text.back() == '\n' ? Place::line_start : Place::in_line;
}

void Loop::start_line() {
  // Below a menu's screen, wherever its cursor was: as many line ends as
  // the terminal has rows move every row it showed up and leave the last
  // one blank.
  if (place_ == Place::anywhere)
    say("\r" + std::string(static_cast<std::size_t>(terminal_.rows()), '\n'));
  if (place_ == Place::in_line) say("\r\n");
}

int Loop::finish(SessionEnd how, int status) {
  events_.session_end(how);
  return status;
}

int Loop::run() {
  events_.session_start();
  for (;;)
    if (std::optional<int> status = turn()) return *status;
}

std::optional<int> Loop::turn() {
  if (!remove_job_files()) return finish(SessionEnd::error, 1);
  std::string why;
  if (!events_.allow_menu_start(why)) {
    note(why);
    return finish(SessionEnd::refused, 1);
  }
  MenuRun run;
  if (std::optional<int> status = run_menu(run)) return status;
  return after_menu(run);
}

std::optional<int> Loop::run_menu(MenuRun& run) {
  int note_pipe[2];
  if (::pipe2(note_pipe, O_CLOEXEC) != 0) {
    note(std::string("cannot start the menu: ") + std::strerror(errno));
    return finish(SessionEnd::error, 1);
  }
  ::fcntl(note_pipe[0], F_SETFL, O_NONBLOCK);
  Start start;
  start.argv = {settings_.menushell};
  if (!settings_.job_dir.empty()) start.argv.insert(start.argv.end(), {"--job-dir", job_dir_});
  start.env = settings_.menu_env;
  start.env.push_back("MENUSHELL_STARTED_FD=" + std::to_string(kNoteFd));
  start.note_fd = note_pipe[1];
  std::string why;
  const pid_t pid = supervisor_.start(start, why);
  ::close(note_pipe[1]);
  if (pid < 0) {
    ::close(note_pipe[0]);
    terminal_.take_back();
    note("cannot start " + cli::shown(settings_.menushell) + ": " + why);
    return finish(SessionEnd::error, 127);
  }
  group_ = pid;
  place_ = Place::anywhere;
  // The loop waits here for the whole session: what its start, or the job
  // before, left in the heap and deep in the stack goes back first.
  release_start_memory();
  std::string notes;
  const Woke woke = supervisor_.wait_for(pid, run.status, note_pipe[0], &notes, kMaxNotes);
  ::close(note_pipe[0]);
  if (woke != Woke::ended) return hang_up(woke);
  supervisor_.sweep(pid);
  group_ = 0;
  terminal_.take_back();
  if (supervisor_.pending_end() != Woke::ended) return hang_up(supervisor_.pending_end());
  read_notes(notes, run);
  if (ends_on_a_fresh_line(run)) place_ = Place::line_start;
  return std::nullopt;
}

std::optional<int> Loop::after_menu(const MenuRun& run) {
  const bool exited = WIFEXITED(run.status);
  const int code = exited ? WEXITSTATUS(run.status) : -1;
  // Without the start note, these statuses are menushell's own: it could
  // not be started, or it refused (and said why); it would only fail again.
  if (!run.started && (code == 126 || code == 127)) {
    note("cannot start " + cli::shown(settings_.menushell));
    return finish(SessionEnd::error, 127);
  }
  if (!run.started && (code == 1 || code == 2)) {
    events_.menu_refused(run.refusal.value_or("menushell ended with status " +
                                              std::to_string(code) + " before it started"));
    return finish(SessionEnd::refused, code);
  }
  // A menu of another build says nothing this loop can trust, and every
  // start of it would say the same.
  if (const std::optional<Refusal> refusal = version_refusal(run)) {
    note(refusal->said);
    events_.menu_refused(refusal->recorded);
    return finish(SessionEnd::refused, 1);
  }
  const std::optional<EndReport>& report = run.report;
  if (report && report->event == EndReport::Event::failure) events_.menu_failure(report->message);
  if (report && report->event == EndReport::Event::program) events_.program_started(*report);

  std::optional<int> stop;
  bool unreadable = false;
  const std::optional<std::string> bytes = take_job_file(stop, unreadable);
  if (stop) return stop;
  if (unreadable) return prompt();
  if (!bytes) return no_job(run);
  if (const std::optional<Refusal> refusal = job_refusal(run, *bytes, !settings_.job_dir.empty())) {
    note(refusal->said);
    events_.job_refused(refusal->recorded);
    return prompt();
  }
  const JobText job = read_job_text(*bytes);
  if (job.kind == JobText::Kind::quit) return finish(SessionEnd::quit, 0);
  EndReport chosen;
  if (report) {
    chosen = *report;
  } else {
    chosen.event = EndReport::Event::job;
    chosen.lines = job.lines();
  }
  events_.job_chosen(chosen);
  return run_job(job.script);
}

namespace {

// Why the menu left no job, as far as its end report tells.
std::string no_job_cause(const std::optional<EndReport>& report) {
  if (!report) return "another program ran, or the menu failed";
  switch (report->event) {
    case EndReport::Event::brk:
      return "the menu ended with *Break*";
    case EndReport::Event::program:
      return "the menu ran " + cli::shown(report->program) + " in its place";
    case EndReport::Event::failure:
      return "the menu ended with \"" + cli::shown(report->message) + "\"";
    default:
      return "the menu ended without one";
  }
}

}  // namespace

std::optional<int> Loop::no_job(const MenuRun& run) {
  note("no job to run (" + no_job_cause(run.report) + ").");
  const bool program = run.report && (run.report->event == EndReport::Event::program ||
                                      run.report->event == EndReport::Event::brk);
  if (!program) {
    const auto now = Clock::now();
    jobless_ends_.push_back(now);
    while (now - jobless_ends_.front() > kJoblessSpan) jobless_ends_.pop_front();
  }
  show_menu_errors();
  if (static_cast<int>(jobless_ends_.size()) >= kJoblessEnds) {
    note("the menus cannot be shown; the loop stops.");
    return finish(SessionEnd::broken_menus, 1);
  }
  return prompt();
}

std::optional<int> Loop::run_job(const std::string& script) {
  Start start;
  start.argv = {"/bin/sh", "-c", script};
  start.env = settings_.job_env;
  start.cwd = settings_.run_dir;
  const auto began = Clock::now();
  std::string why;
  const pid_t pid = supervisor_.start(start, why);
  if (pid < 0) {
    terminal_.take_back();
    note("cannot start the job: /bin/sh: " + why);
    events_.job_refused("cannot start /bin/sh: " + why);
    return prompt();
  }
  group_ = pid;
  place_ = Place::in_line;
  job_began_ = began;
  int status = 0;
  const Woke woke = supervisor_.wait_for(pid, status);
  if (woke != Woke::ended) return hang_up(woke);
  const JobEnd end = job_end_of(status, began, Clock::now());
  supervisor_.sweep(pid);
  group_ = 0;
  job_began_.reset();
  terminal_.take_back();
  events_.job_end(end);
  if (supervisor_.pending_end() != Woke::ended) return hang_up(supervisor_.pending_end());
  if ((end.signalled || end.code != 0) && settings_.pause_failed_jobs) {
    start_line();
    say(job_end_text(end) + "\n");
    return prompt();
  }
  return std::nullopt;
}

std::optional<int> Loop::prompt() {
  start_line();
  say("Press Enter to return to the menu. Type q and Enter to leave. ");
  switch (read_answer()) {
    case Answer::menu:
      return std::nullopt;
    case Answer::leave:
      return finish(SessionEnd::prompt, 0);
    case Answer::no_answer:
      note("no answer; the loop stops");
      return finish(SessionEnd::no_answer, 1);
    case Answer::hangup:
      return hang_up(Woke::hangup);
    case Answer::terminated:
      return hang_up(Woke::terminated);
    case Answer::deadline:
      return hang_up(Woke::deadline);
  }
  return std::nullopt;
}

Loop::Answer Loop::read_answer() {
  const int fd = terminal_.present() ? terminal_.fd() : 0;
  if (terminal_.present()) terminal_.keys_mode();
  std::string line;
  for (;;) {
    switch (supervisor_.wait_input(fd)) {
      case Woke::ended:
        break;
      case Woke::hangup:
        return Answer::hangup;
      case Woke::terminated:
        return Answer::terminated;
      case Woke::deadline:
        return Answer::deadline;
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      say("\n");
      // A terminal that gives no more input has hung up.
      return terminal_.present() ? Answer::hangup : Answer::no_answer;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == '\n' || c == '\r' || c == 3 || c == 4) {
        say("\n");
        terminal_.take_back();
        if (c == 3 || c == 4) return Answer::leave;
        return line == "q" || line == "Q" ? Answer::leave : Answer::menu;
      }
      if (!terminal_.present()) {
        line.push_back(static_cast<char>(c));
      } else if ((c == 127 || c == 8) && !line.empty()) {
        line.pop_back();
        say("\b \b");
      } else if (c >= 0x20 && c < 0x7F && line.size() < 64) {
        line.push_back(static_cast<char>(c));
        say(std::string(1, static_cast<char>(c)));
      }
    }
  }
}

int Loop::hang_up(Woke why) {
  // A job the hang-up ends has its end recorded before the session's, with
  // the time it ran up to the hang-up.
  const auto hung_up = Clock::now();
  const std::optional<int> leader = supervisor_.sweep(group_);
  group_ = 0;
  if (job_began_) {
    JobEnd end = leader ? job_end_of(*leader, *job_began_, hung_up) : JobEnd{.ended = false};
    if (!leader) end.duration = hung_up - *job_began_;
    job_began_.reset();
    events_.job_end(end);
  }
  remove_job_files();
  terminal_.take_back();
  switch (why) {
    case Woke::terminated:
      return finish(SessionEnd::hangup, 143);
    case Woke::deadline:
      start_line();
      events_.idle_logout();
      return finish(SessionEnd::deadline, 1);
    default:
      return finish(SessionEnd::hangup, 129);
  }
}

bool Loop::remove_job_files() {
  for (const std::string& name : job_file_names(job_dir_)) {
    const std::string path = job_dir_ + "/" + name;
    ::unlink(path.c_str());
    if (exists(path)) {
      note("cannot remove " + name + "; stopping so that its job never runs twice");
      return false;
    }
  }
  return true;
}

std::optional<std::string> Loop::take_job_file(std::optional<int>& stop, bool& unreadable) {
  const std::vector<std::string> names = job_file_names(job_dir_);
  if (names.empty()) return std::nullopt;
  const std::string& name = names.front();
  const std::string path = job_dir_ + "/" + name;
  // Once, as a regular file and never through a link, so that what is
  // checked is what runs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::string bytes, why;
  struct stat st;
  if (fd < 0) {
    why = std::strerror(errno);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= kMaxJobFile)
      bytes.append(buf, static_cast<std::size_t>(n));
    if (n < 0) why = std::strerror(errno);
    if (bytes.size() > kMaxJobFile) why = "too large for a job file";
  }
  if (fd >= 0) ::close(fd);
  ::unlink(path.c_str());
  if (exists(path)) {
    note("cannot remove " + name + "; its job is not run");
    stop = finish(SessionEnd::error, 1);
    return std::nullopt;
  }
  if (!why.empty()) {
    note("cannot read " + name + ": " + why + "; its job is not run");
    events_.job_refused("cannot read " + name + ": " + why);
    unreadable = true;
    return std::nullopt;
  }
  return bytes;
}

void Loop::show_menu_errors() {
  if (settings_.checker.empty() || ::access(settings_.checker.c_str(), X_OK) != 0) return;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  Start start;
  // The checker looks where this loop has the job file written and runs
  // the jobs, so that it reports neither a menu folder that only a job
  // folder of the session's own makes fine, nor programs that a job from
  // another folder does not find.
  start.argv = {settings_.checker};
  if (!settings_.job_dir.empty()) start.argv.insert(start.argv.end(), {"--job-dir", job_dir_});
  if (!settings_.run_dir.empty())
    start.argv.insert(start.argv.end(), {"--run-dir", settings_.run_dir});
  start.env = settings_.menu_env;
  start.out_fd = out[1];
  start.null_err = true;
  start.foreground = false;
  std::string why, text;
  const pid_t pid = supervisor_.start(start, why);
  ::close(out[1]);
  if (pid >= 0) {
    int status = 0;
    supervisor_.wait_for(pid, status, out[0], &text);
  }
  ::close(out[0]);
  // Its errors only, not its warnings, so that the report is followed by
  // the file and line that caused it.
  std::size_t start_at = 0;
  while (start_at < text.size()) {
    std::size_t lf = text.find('\n', start_at);
    if (lf == std::string::npos) lf = text.size();
    const std::string line = text.substr(start_at, lf - start_at);
    if (line.find(": error: ") != std::string::npos) say(line + "\n");
    start_at = lf + 1;
  }
}

}  // namespace ms::loop
