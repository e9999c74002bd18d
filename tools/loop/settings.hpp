// What one run of the loop is set to do, and what it tells an observer.
// The plain modes fill LoopSettings from the command line; a mode with a
// configuration of its own (login) fills it from there and adds an observer
// (LoopEvents) that may also refuse a start of the menu or end the session
// at a deadline of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "handoff/end_report.hpp"

namespace ms::loop {

using Clock = std::chrono::steady_clock;

// A field that a key of login.conf sets has that key's name.
struct LoopSettings {
  std::string menus;  // the menu folder, absolute; menushell runs here
  // Where NEXTJOB.BAT is looked for; empty: the menu folder. When set,
  // menushell is started with --job-dir and reports every end on its pipe.
  std::string job_dir;
  std::string run_dir;  // where jobs run; empty: the menu folder
  bool pause_failed_jobs = true;
  // The environments of menushell and of every job, "NAME=value" each.
  std::vector<std::string> menu_env;
  std::vector<std::string> job_env;
  std::string menushell;  // absolute path of the menu program
  std::string checker;    // absolute path of the menu checker; empty: none
};

// How a job ended.
struct JobEnd {
  // False when the job was left running at the end of the session (a
  // program the loop may not signal): neither of the two below is known.
  bool ended = true;
  bool signalled = false;
  int code = 0;  // the exit status, or the signal's number
  Clock::duration duration{};
};

// The name of a signal that ended a job ("SIGINT"), or "signal N".
std::string signal_name(int sig);

// What ended the session.
enum class SessionEnd { quit, prompt, no_answer, broken_menus, refused, hangup, deadline, error };

// The observer of a session, called at each point named; every call does
// nothing unless a mode overrides it.
class LoopEvents {
 public:
  virtual ~LoopEvents() = default;

  virtual void session_start() {}
  // The menu handed over a job (the fields of its end report, when it sent
  // one; otherwise only the lines).
  virtual void job_chosen(const EndReport& report) { (void)report; }
  virtual void job_end(const JobEnd& end) { (void)end; }
  // A program ran in the menu's place.
  virtual void program_started(const EndReport& report) { (void)report; }
  // The menu ended on an error report.
  virtual void menu_failure(const std::string& message) { (void)message; }
  // A job was not run, and why.
  virtual void job_refused(const std::string& why) { (void)why; }
  // menushell refused to start (its terminal, its options) and ended.
  virtual void menu_refused(const std::string& why) { (void)why; }
  // The deadline passed (next_deadline): the session ends, session_end
  // follows with SessionEnd::deadline.
  virtual void idle_logout() {}
  virtual void session_end(SessionEnd how) { (void)how; }

  // Before every start of the menu: false refuses it, with one line for
  // the user in `why`; the session then ends with status 1.
  virtual bool allow_menu_start(std::string& why) {
    (void)why;
    return true;
  }

  // A time at which the session may end by itself (an idle time-out), or
  // nullopt. Every wait of the loop wakes then and asks deadline_passed:
  // true ends the session as a hang-up does; false makes it ask for the
  // next deadline.
  virtual std::optional<Clock::time_point> next_deadline() { return std::nullopt; }
  virtual bool deadline_passed() { return false; }
};

}  // namespace ms::loop
