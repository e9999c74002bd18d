// The job file as the loop reads it: pure functions from its bytes to what
// runs, so that its rules are tested without running anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ms::loop {

struct JobText {
  enum class Kind {
    quit,        // only the end byte: the user left the top menu
    job,         // lines to run
    incomplete,  // no end byte: cut short, half a job must not run
  };
  Kind kind = Kind::incomplete;
  // For a job: the shell text: CR and NUL removed, everything from the end
  // byte on dropped, a first line "ECHO OFF" (any case) dropped.
  std::string script;
};

JobText read_job_text(std::string_view bytes);

// The bytes menushell writes for `lines` (ECHO OFF, each line, CR LF after
// each, the end byte), to compare a job file with the job the menu reported.
std::string job_file_bytes(const std::vector<std::string>& lines);

}  // namespace ms::loop
