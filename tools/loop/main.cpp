// menushell-loop: the batch loop around menushell. It starts the menu,
// runs the job the menu hands over in NEXTJOB.BAT, and starts the menu
// again, until the user leaves the top menu.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "login/installed.hpp"
#include "login/login_command.hpp"
#include "login_mode.hpp"
#include "loop.hpp"
#include "places.hpp"
#include "settings.hpp"
#include "supervisor.hpp"
#include "terminal.hpp"

namespace {

enum Opt { kDemo, kNoPause };

constexpr ms::cli::OptionInfo kOptions[] = {
    {'\0', "demo", "", kDemo},
    {'\0', "no-pause", "", kNoPause},
};

const char kHelp[] =
    "Runs menushell again and again: each time the menu hands over a job in\n"
    "NEXTJOB.BAT, the loop runs it as a shell script and starts the menu again.\n"
    "Esc at the top menu ends the loop.\n"
    "\n"
    "Files, in DIR (the current directory when no DIR is given):\n"
    "  MAIN.MNU and the rest   the menus, read by menushell\n"
    "  NEXTJOB.BAT             the job: removed before each start, run once after it\n"
    "\n"
    "A job runs in its own process group: Ctrl-C and Ctrl-\\ end it, Ctrl-Z does\n"
    "nothing, and what it leaves running is ended. A job that fails is followed\n"
    "by its status and a prompt: Enter returns to the menu; q and Enter, Ctrl-C\n"
    "or Ctrl-D end the loop.\n"
    "\n"
    "As a login shell (a name beginning with '-'), with --login, with a\n"
    "shell's -c, or for an account whose shell is menushell-login-shell or\n"
    "the loop, the loop runs in login mode: menus, environment and audit\n"
    "records from /etc/menushell/login.conf or --config FILE; see\n"
    "menushell-login(7).\n"
    "\n"
    "Options:\n"
    "  --demo      copy the demo menus into DIR (created when missing; files\n"
    "              already there are kept) and run them there\n"
    "  --no-pause  no prompt after a job that fails: the menu comes back at once\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  MENUSHELL  the menu program (default: menushell next to menushell-loop,\n"
    "             or on PATH)\n"
    "  MENUSHELL_CHECK  the menu checker whose errors follow a failed menu\n"
    "             (default: menushell-check next to menushell-loop, or on PATH)\n"
    "  and whatever menushell reads (TERM, ESCDELAY, COLORTERM, MENUSHELL_UTF8,\n"
    "  the locale)\n"
    "\n"
    "Exit status: 0 when the user leaves the top menu or the prompt; menushell's\n"
    "1 or 2 when it refuses to start; 1 when no answer comes to the prompt or\n"
    "the menus cannot be shown; 2 for a wrong command line; 127 when menushell\n"
    "cannot be started; 129 after a hang-up.\n"
    "\n"
    "See menushell-loop(1), menushell(1) and menushell-menus(5).\n";

const ms::cli::ProgramInfo kProgram = {"menushell-loop", "[DIR] | --demo DIR", kHelp, kOptions, 1};

// Where the demo menus are when this copy is not installed beside them
// (the build tree's copy); empty for the installed one.
constexpr char kDemoFallback[] = MENUSHELL_LOOP_DEMO_DIR;

// The programs login mode runs: the build tree's copy of the loop runs
// those built beside it, the installed copy the installed ones.
constexpr char kBuiltLoop[] = MENUSHELL_LOOP_SELF;
constexpr char kBuiltMenushell[] = MENUSHELL_LOOP_MENUSHELL;
constexpr char kBuiltCheck[] = MENUSHELL_LOOP_CHECK;
constexpr char kBuiltNologin[] = MENUSHELL_LOOP_NOLOGIN;
constexpr char kBuiltFront[] = MENUSHELL_LOOP_FRONT;

ms::loop::LoginPrograms login_programs() {
  if (kBuiltLoop[0] == '\0')
    return {ms::login::installed_loop(), ms::login::installed_login_shell(),
            ms::login::installed_menushell(), ms::login::installed_check(),
            ms::login::installed_nologin()};
  return {kBuiltLoop, kBuiltFront, kBuiltMenushell, kBuiltCheck, kBuiltNologin};
}

// True when the real user's passwd entry names the front or this loop as
// the account's shell: every start of the loop is then a login, however
// it was started (su without '-', sudo -i, runuser, a program that runs
// $SHELL, argv[0] whatever the caller chose).
bool account_shell_is_ours(const ms::loop::LoginPrograms& programs) {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr) return false;
  return ms::login::same_program(pw->pw_shell, programs.front) ||
         ms::login::same_program(pw->pw_shell, programs.loop);
}

int refuse(const std::string& error) {
  std::cerr << ms::cli::refusal(kProgram, error) << std::flush;
  return ms::cli::kExitUsage;
}

int say_error(const std::string& line) {
  std::fprintf(stderr, "menushell-loop: %s\n", line.c_str());
  return ms::cli::kExitUsage;
}

bool has_menu(const std::string& dir) {
  struct stat st;
  return !dir.empty() && ::stat((dir + "/MAIN.MNU").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The demo menus: installed beside this program, or the build's copy.
std::optional<std::string> demo_source(const std::string& here) {
  constexpr char kUnderPrefix[] = "/share/doc/menushell/examples/demo";
  std::string installed = here + "/.." + kUnderPrefix;
  if (char* real = ::realpath((here + "/..").c_str(), nullptr)) {
    installed = std::string(real) + kUnderPrefix;
    std::free(real);
  }
  if (has_menu(installed)) return installed;
  if (has_menu(kDemoFallback)) return std::string(kDemoFallback);
  // Some systems leave out /usr/share/doc when they install packages.
  say_error("the demo menus are not installed: no " + ms::cli::shown(installed) + "/MAIN.MNU");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: no key ends or stops the loop from here on.
  ms::loop::take_signals();
  ms::loop::open_standard_fds();

  // A login shell (argv[0] starting with '-'), --login, -c, a start through
  // the front, or an account whose shell is the front or the loop: login
  // mode, which reads nothing of the command line or the environment
  // beyond its own few options.
  const std::vector<std::string> all(argv, argv + argc);
  const ms::loop::LoginPrograms programs_fixed = login_programs();
  const ms::login::LoginCall call = ms::login::login_call(
      all, std::getenv("SSH_ORIGINAL_COMMAND"), ::isatty(0) == 1,
      account_shell_is_ours(programs_fixed),
      {programs_fixed.loop, programs_fixed.front, ms::login::default_login_conf()});
  if (call.mode != ms::login::LoginCall::Mode::ordinary)
    return ms::loop::run_login(call, programs_fixed);

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ms::cli::Parsed cmd = ms::cli::parse(kProgram, args);
  if (const std::optional<int> status = ms::cli::answer(kProgram, cmd, std::cout, std::cerr))
    return *status;
  bool demo = false;
  ms::loop::LoopSettings settings;
  for (const ms::cli::Given& opt : cmd.options) {
    if (opt.id == kDemo) demo = true;
    if (opt.id == kNoPause) settings.pause_failed_jobs = false;
  }
  const bool dir_given = !cmd.operands.empty();
  if (demo && !dir_given) return refuse("option '--demo' needs a DIR");

  const std::string here = ms::loop::own_folder();
  const std::string cwd = ms::loop::current_folder();
  const ms::loop::ProgramPaths programs = ms::loop::find_programs(here, cwd);
  settings.menushell = programs.menushell;
  settings.checker = programs.checker;

  if (dir_given) {
    const std::string& dir = cmd.operands.front();
    std::string why;
    if (demo) {
      const std::optional<std::string> source = demo_source(here);
      if (!source) return ms::cli::kExitUsage;
      if (!ms::loop::copy_demo(*source, dir, why))
        return say_error(ms::cli::shown(dir) + ": " + why);
    }
    if (!ms::loop::enter_folder(dir, why)) return say_error(ms::cli::shown(dir) + ": " + why);
  }
  settings.menus = ms::loop::current_folder();
  settings.menu_env = ms::loop::plain_environment();
  settings.job_env = settings.menu_env;

  ms::loop::LoopEvents events;
  const ms::loop::LoopTerminal terminal(0);
  ms::loop::Supervisor supervisor(terminal, events);
  if (!supervisor.ready()) return say_error("cannot watch its signals");
  ms::loop::Loop loop(settings, events, supervisor, terminal);
  return loop.run();
}
