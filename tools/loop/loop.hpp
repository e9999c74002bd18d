// The batch loop itself: start the menu, take the job it leaves, run the
// job, start the menu again, until the user leaves the top menu, answers
// the prompt with q, or the session hangs up.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "handoff/end_report.hpp"
#include "job_check.hpp"
#include "settings.hpp"
#include "supervisor.hpp"
#include "terminal.hpp"

namespace ms::loop {

class Loop {
 public:
  // All four must outlive the loop.
  Loop(const LoopSettings& settings, LoopEvents& events, Supervisor& supervisor,
       const LoopTerminal& terminal);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Runs the session to its end; the loop's exit status.
  int run();

 private:
  enum class Answer { menu, leave, no_answer, hangup, terminated, deadline };

  // One start of the menu and what follows it; nullopt to go on, else the
  // exit status.
  std::optional<int> turn();
  std::optional<int> run_menu(MenuRun& run);
  std::optional<int> after_menu(const MenuRun& run);
  std::optional<int> no_job(const MenuRun& run);
  std::optional<int> run_job(const std::string& script);
  // Waits for the user's answer to the prompt, and what it means.
  std::optional<int> prompt();
  Answer read_answer();
  // Ends the session on a hang-up (or SIGTERM, or the observer's
  // deadline): everything of it ended, its files removed.
  int hang_up(Woke why);
  int finish(SessionEnd how, int status);

  // The job file, read once and removed; nullopt when there is none, or
  // when it could not be read (`unreadable`, said why). `stop` is set when
  // the loop must stop.
  std::optional<std::string> take_job_file(std::optional<int>& stop, bool& unreadable);
  bool remove_job_files();
  void show_menu_errors();
  // The loop's own text: note() writes "menushell-loop: TEXT" as a line of
  // its own, after start_line(); say() writes text as it is and keeps
  // place_; start_line() moves to the left of a fresh line below what is
  // shown when the cursor may not stand there.
  void note(const std::string& text);
  void say(const std::string& text);
  void start_line();

  const LoopSettings& settings_;
  LoopEvents& events_;
  Supervisor& supervisor_;
  const LoopTerminal& terminal_;
  std::string job_dir_;
  pid_t group_ = 0;                             // the process group that holds the terminal now
  std::optional<Clock::time_point> job_began_;  // while a job runs
  std::deque<Clock::time_point> jobless_ends_;
  // Where the terminal's cursor may stand, for the loop's next line.
  enum class Place {
    line_start,  // at the start of a line below all that is shown
    in_line,     // within the last line: after a job, or text of the loop's
    anywhere,    // where a menu ended without its report (killed, say, by
                 // the idle logout) left it, possibly above what it showed
  };
  Place place_ = Place::line_start;
};

}  // namespace ms::loop
