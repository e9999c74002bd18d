/*
 * Asks sshd itself which settings apply to one user and address, and judges them for an account
 * that is meant to reach only the menus. sshd_settings runs "sshd -T" with limits on time and
 * output and parses what it prints into a map from setting name to values. judge_sshd takes such a
 * map and lets SshdJudge add its findings, part by part, to a single result. When the settings
 * could not be had, sshd_settings returns a finding that says why and leaves the map empty.
 */
#include "sshd_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "login/login_command.hpp"
#include "login/names.hpp"
#include "login/trust.hpp"

namespace ms::check {
namespace {

// sshd -T prints some 100 short lines; more than this is not sshd's.
constexpr std::size_t kMaxOutput = 1u << 20;
// Error text past this limit is cut and the run goes on, whereas too much standard output stops
// it.
constexpr std::size_t kMaxErrors = 16u << 10;
constexpr int kTimeoutMs = 10000;

// `status` has a meaning only when `started` is true, and `err` only when it is false.
struct Ran {
  bool started = false;
  int status = 0;  // as waitpid gives it
  bool timed_out = false;
  bool too_long = false;
  int err = 0;  // why it did not start
  std::string out, err_text;
};

// Reads the two outputs of a program just started into `r` until both
// end, the time is up or the output passes its limit, and closes them;
// false when the program may still be writing.
bool read_outputs(int out_fd, int err_fd, Ran& r) {
  // One deadline covers the whole run. The time left is worked out again on each pass, so a
  // program that prints a little at a time cannot stretch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&r.out, &r.err_text};
  const std::size_t limits[2] = {kMaxOutput, kMaxErrors};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      r.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // The end of a pipe can be reported as POLLHUP without POLLIN, so that has to lead to a read
      // as well; otherwise the loop would spin without ever closing it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished output stays in the array while the
        // other is still read.
        fds[i].fd = -1;
        --open;
        continue;
      }
      texts[i]->append(buf, static_cast<std::size_t>(got));
      // Error output is still drained after it is cut, so the program does not block on a full
      // pipe.
      if (texts[i]->size() > limits[i]) {
        texts[i]->resize(limits[i]);
        if (i == 0) r.too_long = true;
      }
    }
    if (r.too_long) break;
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // `open` counts the outputs that ended by themselves; those closed just above are not taken off.
  // After a timeout, a poll failure or too much output this is therefore false, and run() kills
  // the program.
  return open == 0;
}

// Runs `argv` with standard input from /dev/null, an environment of its
// own, and its two outputs read (up to their limits) until it ends or the
// time is up, when it is killed.
Ran run(const std::vector<std::string>& argv) {
  Ran r;
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the program; the copies that dup2 makes as 1 and 2 do
  // not carry the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    r.err = errno;
    return r;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    r.err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> args;
  // posix_spawn wants pointers to non-const characters. They point into `argv`, which outlives the
  // call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program gets these two variables and nothing of the caller's environment.
  char path_var[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char lang_var[] = "LC_ALL=C";
  char* env[] = {path_var, lang_var, nullptr};
  pid_t pid = -1;
  // posix_spawn takes the path as given, without a search through PATH, and returns the error
  // number instead of setting errno.
  const int spawned = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env);
  // After this the parent closes its own write ends. While one of them stayed open, the reads
  // would not see the end of that output.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    r.err = spawned;
    ::close(out[0]);
    ::close(err[0]);
    return r;
  }
  r.started = true;
  // The kill has to come before the wait, which would otherwise last as long as a program that
  // does not end. The wait is needed after a kill too, to collect the process.
  if (!read_outputs(out[0], err[0], r)) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  return r;
}

std::string first_line(const std::string& text) {
  // Text without a line end is taken whole. A carriage return before the line end is dropped, so
  // it does not get into a message.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Names are turned to lower case, and a name printed on several lines keeps its values in order:
// two "acceptenv" lines give one key with two values. A line without a blank gives an empty value.
SshdSettings parse(const std::string& out) {
  SshdSettings s;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (key.empty()) continue;
    s[key].push_back(space == std::string::npos ? "" : line.substr(space + 1));
  }
  return s;
}

std::vector<std::string> words(const std::string& v) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < v.size()) {
    while (at < v.size() && v[at] == ' ') ++at;
    std::size_t end = v.find(' ', at);
    if (end == std::string::npos) end = v.size();
    // Blanks at the end leave `end` equal to `at`, and no empty word is added.
    if (end > at) out.push_back(v.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string real_or_same(const std::string& path) {
  // realpath allocates its result with malloc, so it is released with free. A path that cannot be
  // resolved, such as a missing file, is returned unchanged.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), ::free);
  return real ? std::string(real.get()) : path;
}

// An AuthorizedKeysFile entry for one account: %% %h %u %U expanded, a
// relative one taken from the home. Empty when it holds another token.
std::string keys_path(const std::string& entry, const Account& a) {
  std::string p;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] != '%') {
      p += entry[i];
      continue;
    }
    // A "%" at the very end becomes a NUL, which matches no token, so the entry is given up like
    // one with an unknown token.
    const char t = i + 1 < entry.size() ? entry[++i] : '\0';
    if (t == '%')
      p += '%';
    else if (t == 'h')
      p += a.home;
    else if (t == 'u')
      p += a.name;
    else if (t == 'U')
      p += std::to_string(a.uid);
    else
      return "";
  }
  // Whether the path is relative is decided after the expansion, so "%h/keys" counts as absolute
  // when the home is. ".ssh/authorized_keys" with the home "/home/ops" becomes
  // "/home/ops/.ssh/authorized_keys".
  return p.empty() || p[0] == '/' ? p : a.home + "/" + p;
}

// Why the file at `path` (or, while it does not exist, the folder it would
// be made in) fails the trust test; nullopt when it passes.
std::optional<std::string> keys_distrust(const std::string& path, uid_t trusted) {
  std::string at = path;
  struct stat st;
  // Climbs to the nearest folder that exists: if "/etc/ssh/authorized_keys/ops" is missing,
  // "/etc/ssh/authorized_keys" is tested, and so on up to "/". lstat does not follow links, so a
  // link to a missing file counts as existing. An error other than ENOENT ends the climb and
  // leaves the verdict to check_trusted.
  while (::lstat(at.c_str(), &st) != 0 && errno == ENOENT && at.size() > 1) {
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  const std::optional<login::Distrust> d = login::check_trusted(at, trusted);
  if (!d) return std::nullopt;
  return at == path ? d->text() : "it does not exist yet, and " + d->text();
}

// The judgement of sshd's settings for one account, a part at a time.
class SshdJudge {
 public:
  // The settings, the expectations, the file name and the result are held by reference and must
  // outlive the judge.
  SshdJudge(const SshdSettings& printed, const SshdExpect& expect, const std::string& file,
            SshdJudgement& out)
      : settings(printed), e(expect), config_file(file), j(out) {}

  // The forced command, and the settings file it has the sessions read.
  void forced_command() {
    // The forms are tried in order: no command, the front, the loop, anything else. Both form
    // tests can fill `conf` with the settings file the command names, which is compared at the
    // end.
    const std::string forced = value("forcecommand");
    const std::string form = e.front + " --login";
    std::string conf;
    if (forced.empty() || forced == "none") {
      add(Finding::Level::error,
          "sshd runs no ForceCommand for " + who +
              ": the client picks the command, and an internal-sftp subsystem never reaches the "
              "login shell; set ForceCommand " +
              form + in_match);
    } else if (login::forced_command_form(forced, e.front, conf)) {
      if (a.shell == e.loop)
        add(Finding::Level::error,
            "ForceCommand for " + who +
                " starts the front, but the account's login shell is the "
                "loop, which refuses every command but its own: make the login shell the front");
    } else if (login::forced_command_form(forced, e.loop, conf)) {
      add(Finding::Level::warning,
          "ForceCommand for " + who + " starts the loop, " + e.loop +
              ", which the dynamic loader starts with the environment the login brings; name "
              "the front instead: ForceCommand " +
              form);
    } else {
      add(Finding::Level::error,
          "ForceCommand for " + who + " is \"" + forced +
              "\", not a form the login shell accepts, so every session is refused: ForceCommand " +
              form + ", or " + form + " --config FILE");
    }
    const std::string reads = conf.empty() ? e.default_conf : conf;
    // Both sides are resolved first, so two names that lead to one file through links do not raise
    // the warning.
    if (!forced.empty() && forced != "none" && real_or_same(reads) != real_or_same(e.conf_file))
      add(Finding::Level::warning, "ForceCommand for " + who + " has the sessions read " + reads +
                                       ", not the settings file this check read (" + e.conf_file +
                                       "); check that one");
  }

  // The settings that must have one value.
  void wanted_settings() {
    // `key` is in lower case because parse() stores names so; `name` is the spelling shown to the
    // reader.
    struct Want {
      const char* key;
      const char* name;
      const char* wanted;
      Finding::Level level;
      const char* why;
    };
    static const Want kWants[] = {
        {"disableforwarding", "DisableForwarding", "yes", Finding::Level::error,
         "port, socket, agent or X11 forwarding reaches the host's network or the client's agent "
         "past the menu"},
        {"permittunnel", "PermitTunnel", "no", Finding::Level::error,
         "a tunnel device reaches the host's network past the menu"},
        {"permituserrc", "PermitUserRC", "no", Finding::Level::error,
         "sshd runs ~/.ssh/rc with the login shell before the forced command"},
        {"permittty", "PermitTTY", "yes", Finding::Level::error,
         "the menus need a terminal, and a session without one is refused"},
        {"permituserenvironment", "PermitUserEnvironment", "no", Finding::Level::error,
         "sshd puts ~/.ssh/environment and the environment= options of keys into the login's "
         "environment before any allow-list runs"},
        {"maxsessions", "MaxSessions", "1", Finding::Level::warning,
         "a multiplexed client opens more sessions over one login"},
    };
    for (const Want& w : kWants) {
      // A setting that sshd did not print comes back empty, matches no wanted value, and is
      // reported as "(not printed)".
      const std::string v = value(w.key);
      if (v == w.wanted) continue;
      const bool main_part = std::string_view(w.key) == "permituserenvironment";
      add(w.level, "sshd gives " + who + " " + w.name + " " + (v.empty() ? "(not printed)" : v) +
                       ": " + w.why + "; set " + w.name + " " + w.wanted +
                       (main_part ? " in the main part of sshd_config (a Match block cannot set it)"
                                  : in_match));
    }
    // Anything but a plain "no" counts as on, a missing setting included, so the result leans
    // towards reporting that the user's files are read.
    j.user_rc = value("permituserrc") != "no";
    j.user_environment = value("permituserenvironment") != "no";
  }

  // The variables sshd takes from the client.
  void accepted_env() {
    if (const auto it = settings.find("acceptenv"); it != settings.end()) {
      // Walks all the values and not just the first, since the variables can be spread over
      // several lines. The pattern has to be LANG itself or begin with "LC_", so "LC_*" passes
      // while "LANG*" and "*" are reported.
      for (const std::string& line : it->second)
        for (const std::string& pattern : words(line))
          if (pattern != "LANG" && !pattern.starts_with("LC_"))
            add(Finding::Level::error,
                "sshd takes " + pattern + " from the client for " + who +
                    " (AcceptEnv): the login shell gets it before any allow-list runs, and the "
                    "dynamic loader reads LD_* when a dynamically linked program starts; keep "
                    "AcceptEnv to LANG LC_*");
    }
  }

  // The files sshd reads the account's keys from.
  void keys_files() {
    for (const std::string& entry : words(value("authorizedkeysfile"))) {
      if (entry == "none") continue;
      const std::string path = keys_path(entry, a);
      if (path.empty()) {
        add(Finding::Level::warning, "AuthorizedKeysFile " + entry +
                                         " holds a token the check does not expand: not checked");
        continue;
      }
      // The path is recorded before the trust test, so the list also holds files that fail it.
      j.keys_files.push_back(path);
      if (const std::optional<std::string> why = keys_distrust(path, e.trusted))
        add(Finding::Level::error,
            "sshd reads the keys of " + who + " from " + path + ", which fails the trust test (" +
                *why +
                "): whoever can write it adds keys, with command= or environment= "
                "options; keep them in a root-owned file per user: AuthorizedKeysFile "
                "/etc/ssh/authorized_keys/%u");
    }
  }

 private:
  void add(Finding::Level level, const std::string& text) {
    // The settings are sshd's computed result and belong to no single place in the file, hence
    // line and column 0.
    j.found.push_back({config_file, 0, 0, level, text});
  }
  std::string value(const char* key) const {
    // Gives the first value only, which suits settings that have one; an absent setting and an
    // empty one look the same.
    const auto it = settings.find(key);
    return it == settings.end() || it->second.empty() ? "" : it->second.front();
  }

  const SshdSettings& settings;
  const SshdExpect& e;
  const std::string& config_file;
  SshdJudgement& j;
  // Members are initialised in the order they are declared, so `e` has to stand before `a`, and
  // both before `who`. The account pointer must not be null.
  const Account& a = *e.account;
  const std::string who = a.name + " (from " + e.from + ")";
  const std::string in_match = " in the operators' Match block";
};

}  // namespace

bool ip_address(const std::string& addr) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, addr.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, addr.c_str(), buf) == 1;
}

SshdRun sshd_settings(const SystemPlaces& places, const std::string& user,
                      const std::string& addr) {
  SshdRun r;
  const auto note = [&](const std::string& why) {
    r.finding = Finding{places.sshd_config, 0, 0, Finding::Level::note,
                        "sshd's settings for " + user + " were not checked: " + why};
  };
  struct stat st;
  if (::stat(places.sshd.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    note("there is no sshd at " + places.sshd);
    return r;
  }
  // A value set in `places.root` decides; the effective user is asked only when there is none.
  if (!places.root.value_or(::geteuid() == 0)) {
    note("sshd -T, which works them out, runs only as root; run the check as root");
    return r;
  }
  // Name and address go into one comma-separated argument below, where a comma inside either would
  // begin another field.
  if (!login::plain_account_name(user) || !ip_address(addr)) {
    note("the name cannot be given to sshd -T -C");
    return r;
  }
  const Ran ran = run({places.sshd, "-T", "-f", places.sshd_config, "-C",
                       "user=" + user + ",host=localhost,addr=" + addr});
  const auto failed = [&](const std::string& why) {
    // An error here means that sshd was run, or tried, and gave no usable settings; a note means
    // the check did not apply.
    r.finding = Finding{places.sshd_config, 0, 0, Finding::Level::error, why};
  };
  if (!ran.started) {
    failed("sshd -T could not be started: " + std::string(std::strerror(ran.err)));
  } else if (ran.timed_out || ran.too_long) {
    // This is tested before the exit status, because a program that was killed has not exited
    // normally either and would be taken for a refused configuration.
    failed(std::string("sshd -T ") +
           (ran.timed_out ? "did not end within 10 seconds" : "printed more than 1 MiB") +
           ": its settings were not checked");
  } else if (!WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 0) {
    const std::string said = first_line(ran.err_text);
    // The folder the sshd service makes as it starts: without it, sshd -T
    // says nothing of the configuration.
    if (said.starts_with("Missing privilege separation directory")) {
      note("sshd -T answers \"" + said + "\": the sshd service makes that folder as it starts");
      return r;
    }
    failed("sshd -T refuses the configuration for " + user + (said.empty() ? "" : ": " + said) +
           "; sshd does not start with it");
  } else {
    // The only place that fills the settings, reached only when no finding was made.
    r.settings = parse(ran.out);
  }
  return r;
}

SshdJudgement judge_sshd(const SshdSettings& settings, const SshdExpect& e,
                         const std::string& config_file) {
  SshdJudgement j;
  // The judge writes straight into `j`, and the order of these calls is the order of the findings.
  SshdJudge judge(settings, e, config_file, j);
  judge.forced_command();
  judge.wanted_settings();
  judge.accepted_env();
  judge.keys_files();
  return j;
}

}  // namespace ms::check
