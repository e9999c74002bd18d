// The job files the program writes, run by a real DOS command interpreter:
// DOSBox's own shell, started headless. Every job line writes into RAN.TXT,
// and so does the command after the job, so the file shows what ran and
// that the interpreter came back from the job.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scenario.hpp"

namespace ms::test {
namespace {

// The DOSBox program, or "" when it is not installed.
std::string dosbox_path() {
  for (const char* p : {"/usr/bin/dosbox", "/usr/games/dosbox", "/usr/local/bin/dosbox"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

// Runs NEXTJOB.BAT of `dir` under DOSBox with no window and no sound, then
// ECHO end>>RAN.TXT, and leaves. Bounded: killed after a minute. Returns
// the exit status of the run.
int run_under_dosbox(const std::string& dosbox, const std::string& dir) {
  const std::string home = dir + "/home";
  std::filesystem::create_directory(home);
  // The scenario folder's name is made by mkdtemp: letters, digits, '/', '-'.
  const std::string cmd = "cd '" + dir + "' && HOME='" + home +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 '" +
                          dosbox + "' -noautoexec -c 'MOUNT C \"" + dir +
                          "\"' -c 'C:' -c 'CALL NEXTJOB.BAT' -c 'ECHO end>>RAN.TXT' -c 'EXIT' "
                          ">dosbox.log 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct JobCase {
  const char* name;
  std::string keys;  // after the key that leaves the idle screen
  std::string ran;   // RAN.TXT afterwards
};

class DosJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(DosJob, EachLineRunsOnceAndNothingElse) {
  const std::string dosbox = dosbox_path();
  if (dosbox.empty()) FAIL() << "dosbox is not installed (scripts/install-deps installs it)";
  const JobCase& c = GetParam();

  Scenario s;
  s.write_lines("MAIN.MNU", {
                                "A,One line,ECHO one>RAN.TXT",
                                "B,Three lines,ECHO first>RAN.TXT+ECHO second>>RAN.TXT+ECHO "
                                "third>>RAN.TXT",
                                "C,A batch file,SUB.BAT x+y",
                                "D,Nothing,",
                            });
  s.write_lines("SUB.BAT", {"@ECHO OFF", "ECHO sub %1>>RAN.TXT"});
  // An older, longer job: none of its lines may run again.
  std::string old_job = "ECHO OFF\r\n";
  for (int i = 0; i < 8; ++i) old_job += "ECHO stale>>RAN.TXT\r\n";
  s.write_file("NEXTJOB.BAT", old_job + "\x1a");
  s.host.set_keys_on_demand(true);
  s.host.ch('\r');
  for (char k : c.keys) s.host.ch(k);
  ASSERT_EQ(s.run().kind, Outcome::ended);

  // The file ends at its end byte: there is nothing after it to run.
  const std::string job = s.read_file("NEXTJOB.BAT");
  ASSERT_FALSE(job.empty());
  EXPECT_EQ(job.find('\x1a'), job.size() - 1) << job;
  EXPECT_EQ(job.find("stale"), std::string::npos);

  ASSERT_EQ(run_under_dosbox(dosbox, s.dir()), 0) << s.read_file("dosbox.log");
  EXPECT_EQ(s.read_file("RAN.TXT"), c.ran) << s.read_file("dosbox.log");
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, DosJob,
    ::testing::Values(JobCase{"OneLine", "a\r", "one\r\nend\r\n"},
                      JobCase{"PlusLines", "b\r", "first\r\nsecond\r\nthird\r\nend\r\n"},
                      // A command naming a .BAT file is one line, its plus sign kept.
                      JobCase{"BatchFile", "c\r", "sub x+y\r\nend\r\n"},
                      // An empty command is one empty line; the quit file holds no line.
                      JobCase{"EmptyJob", "d\r", "end\r\n"}, JobCase{"Quit", "\x1b", "end\r\n"}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ms::test
