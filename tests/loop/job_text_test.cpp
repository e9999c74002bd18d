// The loop's reading of the job file (tools/loop/job_text): what runs, what
// quits, and what is refused as cut short.
#include "job_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ms::loop {
namespace {

using namespace std::string_literals;
using Kind = JobText::Kind;

TEST(JobText, ReadsTheScriptTheQuitAndACutFile) {
  struct Case {
    std::string bytes;
    Kind kind;
    std::string script;
  };
  const Case cases[] = {
      {"ECHO OFF\r\ncd sub\r\npwd\r\n\x1a", Kind::job, "cd sub\npwd\n"},
      {"echo off\r\nA\r\n\x1a", Kind::job, "A\n"},  // any letter case
      {"ECHO OFFX\r\nA\r\n\x1a", Kind::job, "ECHO OFFX\nA\n"},
      {"A\r\nECHO OFF\r\n\x1a", Kind::job, "A\nECHO OFF\n"},  // only the first line
      {"ECHO OFF\r\na\0b\r\n\x1a"
       "after\r\n\x1a"s,
       Kind::job, "ab\n"},
      {"ECHO OFF\x1a", Kind::job, ""},
      {"\x1a", Kind::quit, ""},
      {"\x1a"
       "ECHO OFF\r\nA\r\n",
       Kind::quit, ""},
      {"ECHO OFF\r\nA\r\n", Kind::incomplete, ""},
      {"", Kind::incomplete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const JobText t = read_job_text(c.bytes);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.script, c.script);
  }
}

TEST(JobText, TheBytesOfAReportedJobAreWhatTheMenuWrites) {
  EXPECT_EQ(job_file_bytes({"cd \\WP", "WP"}), "ECHO OFF\r\ncd \\WP\r\nWP\r\n\x1a");
  EXPECT_EQ(job_file_bytes({""}), "ECHO OFF\r\n\r\n\x1a");
}

}  // namespace
}  // namespace ms::loop
