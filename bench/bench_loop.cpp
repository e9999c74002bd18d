// The batch loop's own share of a job, in a pseudo-terminal: from Enter on
// a job item to the job's first output, and from the job's end (its output
// is the last thing it does) to the menu drawing again. Beside it the
// floor, a bare `sh -c 'while :; do menushell; sh NEXTJOB.BAT; done'` loop
// that runs the same menu and the same job in the same kind of terminal,
// and the loop in login mode (its settings file in the scratch folder,
// audit records to a file there).
//
//   bench_loop [TRIALS]
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_child.hpp"

namespace {

constexpr char kMenu[] = "A,Job,echo JOBOUT\r\n";
// What menushell writes first when it starts: the cursor hidden.
constexpr char kMenuStart[] = "\x1b[?25l";

struct Times {
  std::vector<double> to_job, to_menu;
};

// One program that runs the menu again after every job: each trial ends
// the idle screen, chooses item A, and waits for the job's output and then
// for the next menu.
bool measure(const std::vector<std::string>& argv, const std::filesystem::path& dir, int trials,
             Times& out) {
  bench::PtyOptions options;
  options.keep_output = true;
  bench::PtyChild child(argv, dir, options);
  if (!bench::wait_for(child, kMenuStart, 0)) return false;
  for (int i = 0; i < trials; ++i) {
    bench::settle(child, bench::Ms(200));
    child.send(" ");  // the idle screen
    bench::settle(child, bench::Ms(200));
    const size_t mark = child.output().size();
    const auto enter = bench::Clock::now();
    child.send("\r");
    if (!bench::wait_for(child, "JOBOUT", mark)) return false;
    const auto job = bench::Clock::now();
    const size_t after = child.output().find("JOBOUT", mark);
    if (!bench::wait_for(child, kMenuStart, after)) return false;
    const auto menu = bench::Clock::now();
    out.to_job.push_back(bench::Ms(job - enter).count());
    out.to_menu.push_back(bench::Ms(menu - job).count());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  return bench::in_scratch_dir("bench_loop", [&](const std::filesystem::path& dir) {
    std::ofstream(dir / "MAIN.MNU") << kMenu;
    setenv("MENUSHELL", MENUSHELL_BINARY, 1);
    unsetenv("MENUSHELL_CHECK");
    Times loop, bare, login;
    if (!measure({MENUSHELL_LOOP_BINARY}, dir, trials, loop)) {
      std::fprintf(stderr, "bench_loop: the loop did not run the job\n");
      return 1;
    }
    // Login mode trusts the scratch folder's owner when that is not root.
    const std::string conf = (dir / "login.conf").string();
    std::ofstream(conf) << "[default]\nmenus = " << dir.string()
                        << "\naudit = file:" << (dir / "audit.log").string() << "\n";
    std::vector<std::string> login_argv = {MENUSHELL_LOOP_BINARY, "--login", "--config", conf};
    if (geteuid() != 0)
      if (const passwd* pw = getpwuid(getuid()))
        login_argv.insert(login_argv.end(), {"--trusted-owner", pw->pw_name});
    if (!measure(login_argv, dir, trials, login)) {
      std::fprintf(stderr, "bench_loop: the loop in login mode did not run the job\n");
      return 1;
    }
    if (!measure({"/bin/sh", "-c", "while :; do \"$MENUSHELL\"; sh NEXTJOB.BAT 2>/dev/null; done"},
                 dir, trials, bare)) {
      std::fprintf(stderr, "bench_loop: the bare loop did not run the job\n");
      return 1;
    }
    const double loop_job = bench::median(loop.to_job), bare_job = bench::median(bare.to_job);
    const double loop_menu = bench::median(loop.to_menu), bare_menu = bench::median(bare.to_menu);
    std::printf("%d trials, medians:\n", trials);
    std::printf("  Enter to the job's output:  loop %.2f ms, bare sh loop %.2f ms: %.2f times\n",
                loop_job, bare_job, loop_job / bare_job);
    std::printf("  job's end to the menu:      loop %.2f ms, bare sh loop %.2f ms: %.2f times\n",
                loop_menu, bare_menu, loop_menu / bare_menu);
    const double login_job = bench::median(login.to_job), login_menu = bench::median(login.to_menu);
    std::printf(
        "  login mode: Enter to the job's output %.2f ms (%.2f times the bare loop),\n"
        "              job's end to the menu %.2f ms (%.2f times)\n",
        login_job, login_job / bare_job, login_menu, login_menu / bare_menu);
    return 0;
  });
}
