// The batch loop's own share of a job, in a pseudo-terminal: from Enter on
// a job item to the job's first output, and from the job's end (its output
// is the last thing it does) to the menu drawing again. Beside it the
// floor, a bare `sh -c 'while :; do menushell; sh NEXTJOB.BAT; done'` loop
// that runs the same menu and the same job in the same kind of terminal,
// and the loop in login mode (its settings file in the scratch folder,
// audit records to a file there): started directly, and through the
// operators' login shell, the front, as a login starts it (the front's
// scrub of the environment and the loop's look at the passwd entry come
// first there). Loops of other builds may be given to run in login mode
// alongside, for a before and after in one run. The login variants run
// side by side and take their trials in turns, so that a change of load on
// the host falls on all of them: for each one the median round trip (Enter
// to the job's output plus the job's end to the menu), and apart from
// those the median start, from the program's start to the menu's first
// output, as many starts as trials, again in turns.
//
// Target with --against: the round trip through the front at most 1.02 x
// that of each build given. Exit status 0 when met (or nothing was given),
// 1 when missed, 2 when a run went wrong.
//
//   bench_loop [TRIALS] [--against NAME=LOOP]...
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.hpp"

namespace {

constexpr char kMenu[] = "A,Job,echo JOBOUT\r\n";
// What menushell writes first when it starts: the cursor hidden.
constexpr char kMenuStart[] = "\x1b[?25l";

constexpr double kAgainstTarget = 1.02;
// The login variants start afresh in each of this many rounds of trials.
constexpr int kRounds = 5;

struct Times {
  std::vector<double> to_job, to_menu, round_trip, start;
};

// One program that runs the menu again after every job, in a terminal of
// its own: started, it waits for the menu's first output; each trial ends
// the idle screen, chooses item A, and waits for the job's output and then
// for the next menu.
class Session {
 public:
  Session(const std::vector<std::string>& argv, const std::filesystem::path& dir)
      : child_(argv, dir, options()) {}

  // Records the time to the menu's first output in `out` when given.
  bool start(Times* out = nullptr) {
    if (!bench::wait_for(child_, kMenuStart, 0)) return false;
    if (out) out->start.push_back(bench::Ms(bench::Clock::now() - child_.started()).count());
    return true;
  }

  bool trial(Times& out) {
    bench::settle(child_, bench::Ms(200));
    child_.send(" ");  // the idle screen
    bench::settle(child_, bench::Ms(200));
    const size_t mark = child_.output().size();
    const auto enter = bench::Clock::now();
    child_.send("\r");
    if (!bench::wait_for(child_, "JOBOUT", mark)) return false;
    const auto job = bench::Clock::now();
    const size_t after = child_.output().find("JOBOUT", mark);
    if (!bench::wait_for(child_, kMenuStart, after)) return false;
    const auto menu = bench::Clock::now();
    out.to_job.push_back(bench::Ms(job - enter).count());
    out.to_menu.push_back(bench::Ms(menu - job).count());
    out.round_trip.push_back(bench::Ms(menu - enter).count());
    return true;
  }

 private:
  static bench::PtyOptions options() {
    bench::PtyOptions o;
    o.keep_output = true;
    return o;
  }

  bench::PtyChild child_;
};

bool measure(const std::vector<std::string>& argv, const std::filesystem::path& dir, int trials,
             Times& out) {
  Session session(argv, dir);
  if (!session.start(&out)) return false;
  for (int i = 0; i < trials; ++i)
    if (!session.trial(out)) return false;
  return true;
}

// A way to start the loop in login mode, and what its runs measured.
struct LoginVariant {
  std::string name;
  std::vector<std::string> argv;
  Times times;
};

// The login variants side by side, each in a session of its own: in each
// round every variant starts afresh, then they take their trials in turn,
// one each, so that whatever else the host does falls on all of them.
bool measure_in_turns(std::vector<LoginVariant>& variants, const std::filesystem::path& dir,
                      int trials) {
  const int per_round = std::max(1, trials / kRounds);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (LoginVariant& v : variants) {
      sessions.push_back(std::make_unique<Session>(v.argv, dir));
      if (!sessions.back()->start()) {
        std::fprintf(stderr, "bench_loop: %s did not start\n", v.name.c_str());
        return false;
      }
    }
    for (int i = 0; i < per_round; ++i)
      for (std::size_t k = 0; k < variants.size(); ++k)
        if (!sessions[k]->trial(variants[k].times)) {
          std::fprintf(stderr, "bench_loop: %s did not run the job\n", variants[k].name.c_str());
          return false;
        }
  }
  return true;
}

// The start of each login variant to the menu's first output, `runs`
// times, the variants in turn.
bool measure_starts(std::vector<LoginVariant>& variants, const std::filesystem::path& dir,
                    int runs) {
  for (int i = 0; i < runs; ++i)
    for (LoginVariant& v : variants) {
      Session session(v.argv, dir);
      if (!session.start(&v.times)) {
        std::fprintf(stderr, "bench_loop: %s did not start\n", v.name.c_str());
        return false;
      }
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 30;
  std::vector<std::pair<std::string, std::string>> against;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--against" && i + 1 < argc) {
      const auto build = bench::build_given(argv[++i]);
      if (!build) {
        std::fprintf(stderr, "bench_loop: --against wants NAME=LOOP\n");
        return 2;
      }
      against.push_back(*build);
    } else if (const int n = std::atoi(arg.c_str()); n > 0) {
      trials = n;
    } else {
      std::fprintf(stderr, "usage: bench_loop [TRIALS] [--against NAME=LOOP]...\n");
      return 2;
    }
  }
  return bench::in_scratch_dir("bench_loop", [&](const std::filesystem::path& dir) {
    std::ofstream(dir / "MAIN.MNU") << kMenu;
    setenv("MENUSHELL", MENUSHELL_BINARY, 1);
    unsetenv("MENUSHELL_CHECK");
    Times loop, bare;
    if (!measure({MENUSHELL_LOOP_BINARY}, dir, trials, loop)) {
      std::fprintf(stderr, "bench_loop: the loop did not run the job\n");
      return 2;
    }
    // Login mode trusts the scratch folder's owner when that is not root.
    const std::string conf = (dir / "login.conf").string();
    std::ofstream(conf) << "[default]\nmenus = " << dir.string()
                        << "\naudit = file:" << (dir / "audit.log").string() << "\n";
    std::vector<std::string> login_args = {"--login", "--config", conf};
    if (geteuid() != 0)
      if (const passwd* pw = getpwuid(getuid()))
        login_args.insert(login_args.end(), {"--trusted-owner", pw->pw_name});
    std::vector<LoginVariant> logins = {{"login mode", {MENUSHELL_LOOP_BINARY}, {}},
                                        {"through the front", {MENUSHELL_LOGIN_SHELL_BINARY}, {}}};
    for (const auto& [name, path] : against) logins.push_back({name, {path}, {}});
    for (LoginVariant& v : logins)
      v.argv.insert(v.argv.end(), login_args.begin(), login_args.end());
    if (!measure_in_turns(logins, dir, trials) || !measure_starts(logins, dir, trials)) return 2;
    if (!measure({"/bin/sh", "-c", "while :; do \"$MENUSHELL\"; sh NEXTJOB.BAT 2>/dev/null; done"},
                 dir, trials, bare)) {
      std::fprintf(stderr, "bench_loop: the bare loop did not run the job\n");
      return 2;
    }
    const double loop_job = bench::median(loop.to_job), bare_job = bench::median(bare.to_job);
    const double loop_menu = bench::median(loop.to_menu), bare_menu = bench::median(bare.to_menu);
    std::printf("%d trials, medians:\n", trials);
    std::printf("  Enter to the job's output:  loop %.2f ms, bare sh loop %.2f ms: %.2f times\n",
                loop_job, bare_job, loop_job / bare_job);
    std::printf("  job's end to the menu:      loop %.2f ms, bare sh loop %.2f ms: %.2f times\n",
                loop_menu, bare_menu, loop_menu / bare_menu);
    const Times& login = logins[0].times;
    const double login_job = bench::median(login.to_job), login_menu = bench::median(login.to_menu);
    std::printf(
        "  login mode: Enter to the job's output %.2f ms (%.2f times the bare loop),\n"
        "              job's end to the menu %.2f ms (%.2f times)\n",
        login_job, login_job / bare_job, login_menu, login_menu / bare_menu);
    std::printf("\nlogin mode, %d rounds of %d trials each, in turns:\n", kRounds,
                std::max(1, trials / kRounds));
    std::printf("  %-20s %12s %12s %12s %10s\n", "", "to the job", "to the menu", "round trip",
                "start");
    for (const LoginVariant& v : logins)
      std::printf("  %-20s %9.2f ms %9.2f ms %9.2f ms %7.2f ms\n", v.name.c_str(),
                  bench::median(v.times.to_job), bench::median(v.times.to_menu),
                  bench::median(v.times.round_trip), bench::median(v.times.start));
    if (against.empty()) return 0;
    const double front = bench::median(logins[1].times.round_trip);
    bool met = true;
    for (std::size_t i = 2; i < logins.size(); ++i) {
      const double ratio = front / bench::median(logins[i].times.round_trip);
      const double start =
          bench::median(logins[1].times.start) / bench::median(logins[i].times.start);
      std::printf("  through the front / %s: round trip %.3f times, start %.3f times\n",
                  logins[i].name.c_str(), ratio, start);
      met = met && ratio <= kAgainstTarget;
    }
    std::printf("target: the round trip through the front at most %.2f x each build given: %s\n",
                kAgainstTarget, met ? "met" : "MISSED");
    return met ? 0 : 1;
  });
}
