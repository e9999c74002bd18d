// What one run of the menu left, and the loop's decision on it: whether the
// menu is of this loop's version at all, and whether the job file it left
// is run. Pure functions of the run's facts, so that every refusal is
// tested without running a menu.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "handoff/end_report.hpp"

namespace ms::loop {

// A job file is a few lines; one beyond this is not menushell's.
inline constexpr std::size_t kMaxJobFile = 16 << 20;
// The start note and an end report, whose values may take four bytes for
// each byte of the job.
inline constexpr std::size_t kMaxNotes = 4 * kMaxJobFile + 4096;

// What the menu said and how it ended.
struct MenuRun {
  int status = 0;                      // as waitpid gives it
  bool started = false;                // the start note came
  std::string version;                 // the start note's version; "": none
  std::optional<EndReport> report;     // how it ended, when it said so
  bool garbled = false;                // it said more, but not in a form the loop reads
  std::optional<std::string> refusal;  // it refused to start, and said why
};

// Fills in what `notes`, everything the menu wrote on the loop's pipe (at
// most kMaxNotes bytes; that many means there was more), says.
void read_notes(const std::string& notes, MenuRun& run);

// Why the loop does not go on with a run: the line for the operator
// (without the program's name before it) and the reason recorded.
struct Refusal {
  std::string said;
  std::string recorded;
};

// A refusal when the menu's start note is not of this loop's version: a
// menu of another build, whose lines this loop may misread. None when no
// start note came.
std::optional<Refusal> version_refusal(const MenuRun& run);

// The first reason, if any, not to run the job file that holds `bytes`
// after `run`; `job_dir`: the menu was started with a job folder of the
// loop's, so it reports every end.
std::optional<Refusal> job_refusal(const MenuRun& run, std::string_view bytes, bool job_dir);

}  // namespace ms::loop
