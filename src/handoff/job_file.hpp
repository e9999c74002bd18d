// The job file NEXTJOB.BAT, the one way a chosen job goes from the menu to
// the loop that runs it: how a command becomes its lines, the bytes a job
// file holds, and the way back from those bytes to what runs. The menu
// writes it through its file slots (dosfs adds CR LF to every line and the
// end mark when the slot closes); the loop, the checker and the picture tool
// read it with what is here, so that none of them can read it otherwise.
//
//   ECHO OFF CR LF  line 1 CR LF  ...  line n CR LF  end mark   a job
//   end mark                                                   the quit
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handoff/end_report.hpp"
#include "model/text.hpp"

namespace ms {

// The job file's name, as the menu creates it (a file of another letter
// case is reused and read as well).
inline constexpr char kJobFileName[] = "NEXTJOB.BAT";
// The first line of every job.
inline constexpr char kEchoOff[] = "ECHO OFF";

// Where a command splits into job lines: the positions of its "+" signs in
// order, or none when it holds ".BAT" (a batch file is run whole).
std::vector<std::size_t> job_line_breaks(const Text& command);
// Splits a command into job lines at its job_line_breaks, each "+" dropped:
// whole when it holds ".BAT", else at every "+".
std::vector<Text> job_lines(const Text& command);

// The bytes of a job file that holds `lines`.
std::string job_file_bytes(const std::vector<std::string>& lines);
// The bytes the job file must hold after the menu reported `report`: the
// job's for a job, the lone end mark for a quit; nullopt for an end that
// leaves no job file.
std::optional<std::string> reported_job_file(const EndReport& report);

// What a job file's bytes give to run.
struct JobText {
  enum class Kind {
    quit,        // only the end mark: the user left the top menu
    job,         // lines to run
    incomplete,  // no end mark: cut short, half a job must not run
  };
  Kind kind = Kind::incomplete;
  // For a job: the shell text: CR and NUL removed, everything from the end
  // mark on dropped, a first line "ECHO OFF" (any case) dropped.
  std::string script;

  // The lines of `script`, each without its LF; none for an empty script.
  std::vector<std::string> lines() const;
};

JobText read_job_text(std::string_view bytes);

}  // namespace ms
