// The command line of menushell-check: its options and help, which of the
// checks they ask for, and the exit status.
#include "check.hpp"

#include <optional>

#include "checker.hpp"
#include "cli/command_line.hpp"
#include "deployment.hpp"
#include "fkeys/fkey_types.hpp"
#include "hosts/start.hpp"
#include "login_check.hpp"
#include "sshd_check.hpp"

namespace ms {

namespace {

using check::Checker;
using check::JobDirs;
using check::menushell_error;

// These ids tie kOptions to the code that reads it: each option given on the command line comes
// back with its id, which login_request and run_check compare. A new option needs an entry in both
// lists and a place in one of those loops.
enum Opt {
  kDirectory,
  kFixLineEnds,
  kJobDir,
  kRunDir,
  kLoginConf,
  kUser,
  kTrustedOwner,
  kSyntaxOnly,
  kFrom
};

// Each entry holds the short letter ('\0' for none), the long name, the name of the value as the
// help shows it (empty for a plain switch) and the id.
constexpr cli::OptionInfo kOptions[] = {
    {'C', "directory", "DIR", kDirectory},
    {'\0', "fix-line-ends", "", kFixLineEnds},
    {'\0', "job-dir", "DIR", kJobDir},
    {'\0', "run-dir", "DIR", kRunDir},
    {'\0', "login-conf", "FILE", kLoginConf},
    {'\0', "user", "NAME", kUser},
    {'\0', "trusted-owner", "NAME", kTrustedOwner},
    {'\0', "syntax-only", "", kSyntaxOnly},
    {'\0', "from", "ADDR", kFrom},
};

// Starts with "or:" because it carries on the usage line that kProgram gives. The text is put
// together at start-up, as the submenu key letters come from fkey_type_letters; it stands before
// kProgram because the globals of one file are initialised in order.
const std::string kHelp =
    "   or: menushell-check --login-conf FILE [--user NAME [--from ADDR]]\n"
    "                       [--trusted-owner NAME] [--syntax-only]\n"
    "\n"
    "Reads menu files with menushell's own loader, starting at MAIN.MNU (or at each\n"
    "FILE) and following every submenu of items and of type " +
    fkey_type_letters({FkeyAction::submenu}) +
    " keys, each file once,\n"
    "and reports what would end menushell or not do what the file seems to say:\n"
    "\n"
    "  FILE:LINE:COLUMN: error: ...    menushell would end with an error report, or\n"
    "                                  cannot do what the file asks\n"
    "  FILE:LINE:COLUMN: warning: ...  it loads, but not as the author surely meant\n"
    "  FILE:LINE:COLUMN: note: ...     a .MNU file that no menu reaches, a menu\n"
    "                                  file run as a job, a user's folder that only\n"
    "                                  root may write\n"
    "\n"
    "MENU.HLP is checked too: the ? key is offered on every menu. So is the first\n"
    "word of each line of a job, as /bin/sh finds it, and whether NEXTJOB.BAT can\n"
    "be written.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  check the menus in DIR; file names are shown relative\n"
    "                       to it, and a second -C is taken relative to the first\n"
    "      --fix-line-ends  rewrite files whose lines end with LF alone to CR LF\n"
    "                       (a new file renamed over the old one, mode kept; a\n"
    "                       file with several names where it stands) and say\n"
    "                       which; a link only to your own file in a folder\n"
    "                       only you can write\n"
    "      --job-dir=DIR    menushell is run with --job-dir=DIR: check that it can\n"
    "                       write NEXTJOB.BAT in DIR, not in the menu folder\n"
    "      --run-dir=DIR    jobs run in DIR, not in the menu folder: look for the\n"
    "                       programs of jobs from there\n"
    "\n"
    "The settings file of login mode (menushell-login.conf(5)), instead of menus:\n"
    "      --login-conf=FILE\n"
    "                       report what is wrong with FILE as FILE:LINE:COLUMN:\n"
    "                       error lines, and whether it and each menu folder and\n"
    "                       PATH folder it names pass the trust test\n"
    "      --user=NAME      also show what the user NAME gets (section, menu\n"
    "                       folder, job folder, umask, PATH, idle time-out,\n"
    "                       locale, audit target) and the trust test of it,\n"
    "                       and check the rest of that login: the passwd\n"
    "                       entry, the home folder and the files PAM and sshd\n"
    "                       read from it, /etc/shells, the PAM services sshd,\n"
    "                       login and su, sshd's settings for the user (sshd -T,\n"
    "                       as root), and the programs of the user's menus\n"
    "                       that have a way out\n"
    "      --from=ADDR      the client address sshd's Match blocks see for\n"
    "                       --user (default 127.0.0.1)\n"
    "      --trusted-owner=NAME\n"
    "                       trust the files of NAME as well as root's\n"
    "      --syntax-only    read FILE only, without the trust test\n"
    "\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was found, 1 when something was, 2 for a wrong\n"
    "command line or a folder or file that cannot be read or rewritten, a link\n"
    "--fix-line-ends does not follow included (or a --user or --trusted-owner\n"
    "that names no account). With --user, warnings and notes alone give 0.\n"
    "\n"
    "See menushell-check(1), menushell-menus(5) and menushell-login.conf(5).\n";

// Parsing, the standard answers and every refusal take this one description, so they agree on the
// program's name and options.
const cli::ProgramInfo kProgram = {"menushell-check", "[-C DIR] [--fix-line-ends] [FILE...]", kHelp,
                                   kOptions};

// The options of the login settings check: nullopt when none is given; a
// request without a file when they are wrong together (refused on `err`).
std::optional<LoginCheckRequest> login_request(const cli::Parsed& cmd, std::ostream& err) {
  LoginCheckRequest r;
  // A file operand counts as a menu option from the start. from_given is kept apart from r.from
  // because --from has a default, so the address alone cannot tell whether the user gave one.
  bool menu_options = !cmd.operands.empty(), login_options = false, from_given = false;
  for (const cli::Given& g : cmd.options) {
    // --login-conf sets neither flag: r.file itself shows that it was given. The two flags then
    // show which options came along with it.
    if (g.id == kDirectory || g.id == kFixLineEnds || g.id == kJobDir || g.id == kRunDir)
      menu_options = true;
    if (g.id == kUser || g.id == kTrustedOwner || g.id == kSyntaxOnly || g.id == kFrom)
      login_options = true;
    // When an option is repeated, the last value wins here and in the lines below.
    if (g.id == kLoginConf) r.file = g.value;
    if (g.id == kUser) r.user = g.value;
    if (g.id == kFrom) {
      r.from = g.value;
      from_given = true;
    }
    if (g.id == kTrustedOwner) r.trusted_owner = g.value;
    if (g.id == kSyntaxOnly) r.syntax_only = true;
  }
  // Without a settings file or any option that belongs to one, the command is a menu check, and
  // run_check goes on with that.
  if (r.file.empty() && !login_options) return std::nullopt;
  // The tests form one chain, so a command line with several mistakes gets only the first refusal.
  // "--from x --login-conf F" is told that --from goes with --user, and the address x is not
  // looked at.
  if (r.file.empty()) {
    err << cli::refusal(kProgram,
                        "--user, --from, --trusted-owner and --syntax-only go with --login-conf");
  } else if (from_given && r.user.empty()) {
    err << cli::refusal(kProgram, "--from goes with --user");
  } else if (from_given && !check::ip_address(r.from)) {
    err << cli::refusal(kProgram,
                        "--from needs an IPv4 or IPv6 address, not '" + cli::shown(r.from) + "'");
  } else if (menu_options) {
    // Reached when the login options agree among themselves but something of the menu check came
    // too, as in "--login-conf F -C menus" or "--login-conf F MAIN.MNU".
    err << cli::refusal(kProgram,
                        "--login-conf checks the settings file alone: no -C, "
                        "--fix-line-ends, --job-dir, --run-dir or menu file goes with it");
  } else {
    return r;
  }
  // The empty file name is the sign of a refused request. It is cleared because --login-conf may
  // well have been given, and run_check would otherwise go on to check that file.
  r.file.clear();
  return r;
}

// Shared by both public entry points. `ops` serves only the menu check and `places` only the login
// check, so each kind of run leaves one of them unused.
int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const ToolFileOps& ops, const check::SystemPlaces& places) {
  const cli::Parsed cmd = cli::parse(kProgram, args);
  // A status here means the command line has been dealt with in full, so nothing after it may run.
  // This comes before login_request, which relies on a command line that parsed.
  if (const std::optional<int> status = cli::answer(kProgram, cmd, out, err)) return *status;
  if (std::optional<LoginCheckRequest> login = login_request(cmd, err)) {
    // login_request has already written the reason to `err`, so only the status is left to give.
    if (login->file.empty()) return cli::kExitUsage;
    // Only the address is stored, so the caller's object has to live until check_login_conf
    // returns; the call just below keeps to that.
    login->places = &places;
    return check_login_conf(*login, out, err);
  }
  std::string dir;
  bool fix = false;
  JobDirs job_dirs;
  for (const cli::Given& g : cmd.options) {
    if (g.id == kFixLineEnds) fix = true;
    if (g.id == kJobDir) job_dirs.job_dir = g.value;
    if (g.id == kRunDir) job_dirs.run_dir = g.value;
    // Each relative -C builds on the one before, and an absolute one starts afresh: "-C a -C b"
    // gives a/b, while "-C a -C /b" gives /b.
    if (g.id == kDirectory)
      dir = dir.empty() || g.value.starts_with('/') ? g.value : dir + "/" + g.value;
  }

  const std::string base = dir.empty() ? "." : dir;
  // A folder menushell refuses is refused with menushell's words.
  if (std::string why; !usable_directory(base, why)) {
    // usable_directory has filled `why` when it says no. Status 2 keeps a folder that cannot be
    // used apart from 1, which means that the check found something.
    err << "menushell-check: " << cli::shown(base) << ": " << why << '\n';
    return 2;
  }
  // The folder is listed even when files are named on the command line, so an unreadable folder
  // ends the run with 2 in both cases. The names themselves serve only check_from_main.
  std::vector<std::string> names;
  if (Error e = menushell_error(list_files(base, names)); e != Error::none) {
    err << "menushell-check: cannot read the folder " << cli::shown(base) << ": "
        << error_message(e) << '\n';
    return 2;
  }

  // Built only after the folder has passed both tests, so with --fix-line-ends no file is
  // rewritten in a folder that is refused.
  Checker checker(fix, out, err, ops, job_dirs);
  if (cmd.operands.empty()) {
    check_from_main(checker, base, names);
  } else {
    // Every named file is queued before run() starts, so the run begins with the full list.
    for (const std::string& file : cmd.operands) enqueue_given(checker, base, file, err);
    checker.run();
  }
  // The exit status comes from what the checker gathered, the same way for both starting points.
  return report(checker, out, err);
}

}  // namespace

// For callers that bring their own file operations; the login check then looks at the real system
// places.
int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const ToolFileOps& ops) {
  return run_check(args, out, err, ops, check::system_places());
}

// The counterpart of the overload above, told apart by the type of the last argument: the places
// are the caller's and the file operations are the host's.
int menushell_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const check::SystemPlaces& places) {
  return run_check(args, out, err, host_tool_ops(), places);
}

}  // namespace ms
