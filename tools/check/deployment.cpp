/*
 * Checks whether one account's login can lead anywhere but its menus, by looking at the passwd
 * entry, the home folder, /etc/shells, PAM, sshd and the menus' jobs. The steps run in a fixed
 * order and append to one shared list of findings. The step for the home folder also records, per
 * file, how the account could change it, and the PAM step later reads that record to choose its
 * severity. Both rest on one test, which compares a file's owner, group and mode with the
 * account's ids. Separate functions fill an account from the system's databases and print the
 * findings as lines of text.
 */
#include "deployment.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "check.hpp"
#include "cli/command_line.hpp"
#include "login/installed.hpp"
#include "login/trust.hpp"
#include "pam_check.hpp"
#include "sshd_check.hpp"
#include "toolkit/tool_files.hpp"
#include "way_out.hpp"

namespace ms::check {
namespace {

using Level = Finding::Level;

// The services an operator logs in through: over SSH, at a console, and by
// su from another account.
const std::vector<std::string> kPamServices = {"sshd", "login", "su"};

// passwd and shells files larger than this are not read to name a line.
constexpr std::uint64_t kMaxListBytes = 16u << 20;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string leaf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The parent of "/" is "/" itself, so a loop that climbs with this must stop there on its own.
std::string parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Shows the nine permission bits alone: 040755 becomes "0755", and the file type and the setuid,
// setgid and sticky bits are left out.
std::string octal(mode_t m) {
  std::string s = "0";
  for (int shift = 6; shift >= 0; shift -= 3) s += static_cast<char>('0' + ((m >> shift) & 7));
  return s;
}

// The lines of a text, numbered from 1.
template <class F>
void each_line(const std::string& text, F f) {
  // "a\n\nb\n" gives (1, "a"), (2, "") and (3, "b"): empty lines count, so the numbers match an
  // editor's, and a final newline adds no line. The views point into `text` and are good only
  // while it lives.
  std::size_t at = 0;
  for (int n = 1; at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    f(n, std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

// Why `a` can change what `st` describes (the file at `path`); empty when
// it cannot.
std::string writer(const struct stat& st, const Account& a, const std::string& path) {
  // The owner comes first because the mode does not matter for them: an owner can give themselves
  // write permission at any time.
  if (st.st_uid == a.uid) return "it belongs to " + a.name;
  if (st.st_mode & S_IWGRP) {
    // The index found in gids is used for groups too, so both lists must keep the same order and
    // length, as lookup_account() builds them.
    const auto it = std::find(a.gids.begin(), a.gids.end(), st.st_gid);
    if (it != a.gids.end())
      return "its group " + a.groups[static_cast<std::size_t>(it - a.gids.begin())] +
             " may write it";
    // The group bits of a file with an ACL are the most its named entries
    // may do.
    if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
      return "an ACL entry may let " + a.name + " write it (see getfacl)";
  }
  if (st.st_mode & S_IWOTH) return "others may write it";
  return "";
}

// A file that PAM or sshd reads from the home at login.
struct HomeFile {
  std::string rel;       // from the home: ".ssh/rc"
  std::string reader;    // "sshd runs it with the login shell before the session"
  bool read = true;      // false: the settings that read it are off
  std::string off;       // for !read: which
  // Filled in by file_state() in one of two forms: a reason to show as it is, or "+" and a folder,
  // as in "+/home/op/.ssh", when the file can be replaced through that folder.
  std::string writable;  // why the operator can write or create it; empty: cannot
};

// Holds one check of one account. It keeps references to the request and its places, so both must
// outlive it, and run() moves the findings out, so an object serves for one run.
class Deployment {
 public:
  // `r.places` must not be null. places_ is declared before front_ and loop_ and so is bound
  // before their initializers read it.
  explicit Deployment(const DeploymentRequest& r)
      : r_(r),
        a_(r.account),
        places_(*r.places),
        front_(places_.login_shell.empty() ? login::installed_login_shell() : places_.login_shell),
        loop_(places_.loop.empty() ? login::installed_loop() : places_.loop) {}

  std::vector<Finding> run() {
    passwd_entry();
    // With uid 0 the ownership test in writer() would report every file of root's as the account's
    // own, so nothing after the passwd entry is looked at.
    if (a_.uid == 0) return std::move(found_);
    const PamReport pam = pam_env_reads(places_.pam_dir, kPamServices, a_);
    const SshdRun sshd = sshd_settings(places_, a_.name, r_.from);
    SshdJudgement sshd_judged;
    if (sshd.settings) {
      SshdExpect e{&a_,     front_,    loop_, r_.conf_file, login::default_login_conf(),
                   r_.from, r_.trusted};
      sshd_judged = judge_sshd(*sshd.settings, e, places_.sshd_config);
    }
    // Only a plain "no" turns PAM off for sshd. When sshd's settings could not be had, or lack the
    // key, its PAM reads are kept, so the doubt leads to a finding and not to silence.
    const bool sshd_pam = !sshd.settings || sshd_value(*sshd.settings, "usepam") != "no";
    std::vector<PamEnvRead> reads;
    for (const PamEnvRead& read : pam.reads)
      if (read.service != "sshd" || sshd_pam) reads.push_back(read);

    // The files of the home that something reads at login.
    std::vector<HomeFile> files;
    // The default file is listed even if no service reads it, so that home() can still warn about
    // a writable one. The set keeps a file that both sshd and login read from being listed twice.
    std::set<std::string> envfiles = {".pam_environment"};
    for (const PamEnvRead& read : reads) envfiles.insert(read.envfile);
    for (const std::string& e : envfiles) {
      const bool read = std::any_of(reads.begin(), reads.end(),
                                    [&](const PamEnvRead& p) { return p.envfile == e; });
      files.push_back({e, "PAM (pam_env.so user_readenv=1) puts into the login's environment", read,
                       "no PAM service of sshd, login and su reads it", ""});
    }
    // While sshd's settings are unknown, its files count as read, which makes a writable one an
    // error and not a warning.
    const bool known = sshd.settings.has_value();
    files.push_back({".ssh/rc", "sshd runs with the login shell before the session",
                     !known || sshd_judged.user_rc, "PermitUserRC no", ""});
    files.push_back({".ssh/environment", "sshd puts into the login's environment",
                     !known || sshd_judged.user_environment, "PermitUserEnvironment no", ""});
    const std::vector<std::string> keys =
        known ? sshd_judged.keys_files
              : std::vector<std::string>{a_.home + "/.ssh/authorized_keys",
                                         a_.home + "/.ssh/authorized_keys2"};
    // Key files outside the home are passed over, since the walk in file_state() starts at the
    // home. For the home /home/op, /home/op/.ssh/authorized_keys becomes ".ssh/authorized_keys".
    for (const std::string& k : keys)
      if (k.starts_with(a_.home + "/"))
        files.push_back({k.substr(a_.home.size() + 1),
                         "sshd takes login keys from, with their command= and environment= "
                         "options",
                         true, "", ""});
    // This must come before the PAM findings: it fills in `writable` in `files`, and pam_finding()
    // takes an empty one to mean that the account cannot write the file.
    home(files);
    shells();
    for (const PamEnvRead& read : reads) pam_finding(read, files);
    found_.insert(found_.end(), pam.trouble.begin(), pam.trouble.end());
    if (sshd.finding) found_.push_back(*sshd.finding);
    found_.insert(found_.end(), sshd_judged.found.begin(), sshd_judged.found.end());
    jobs();
    return std::move(found_);
  }

 private:
  static std::string sshd_value(const SshdSettings& s, const char* key) {
    const auto it = s.find(key);
    return it == s.end() || it->second.empty() ? "" : it->second.front();
  }

  void add(std::string file, int line, Level level, std::string text) {
    found_.push_back({std::move(file), line, 0, level, std::move(text)});
  }

  // The passwd file and line of the entry; the line is 0 when the entry
  // comes from another database.
  int passwd_line() const {
    std::string text;
    if (read_whole(places_.passwd, text, kMaxListBytes)) return 0;
    int found = 0;
    // The colon after the name keeps "op" from matching the line of "oper", and the size test
    // makes that index valid. The first matching line wins.
    each_line(text, [&](int n, std::string_view line) {
      if (!found && line.size() > a_.name.size() && line.starts_with(a_.name) &&
          line[a_.name.size()] == ':')
        found = n;
    });
    return found;
  }

  void passwd_entry() {
    const int line = passwd_line();
    const std::string& shell = a_.shell;
    const std::string usermod = "usermod -s " + front_ + " " + a_.name;
    if (a_.uid == 0) {
      add(places_.passwd, line, Level::error,
          a_.name + " has uid 0: every job runs as root; give the menus an account of its own");
      return;
    }
    // Both programs of menushell pass as the shell, but the loop earns a warning. Either one then
    // goes through the trust test, so the loop can bring two findings.
    if (shell == front_ || shell == loop_) {
      if (shell == loop_)
        add(places_.passwd, line, Level::warning,
            "the login shell of " + a_.name + " is the loop, " + loop_ +
                ", which is linked dynamically: the dynamic loader reads LD_PRELOAD and the "
                "other LD_* variables that the login brings (from AcceptEnv or "
                "~/.pam_environment) before any allow-list runs; make it the front, which starts "
                "the loop with a clean environment: " +
                usermod);
      if (std::optional<login::Distrust> d = login::check_trusted(shell, r_.trusted))
        add(places_.passwd, line, Level::error,
            "the login shell of " + a_.name +
                " fails the trust test, so every login fails or "
                "runs what someone else put there: " +
                d->text());
      return;
    }
    add(places_.passwd, line, Level::error,
        "the login shell of " + a_.name + " is " +
            (shell.empty() ? "/bin/sh (none given)" : shell) + ", not menushell's front, " +
            front_ +
            ": the account gets that shell, not its "
            "menus; " +
            usermod);
  }

  // Follows a link at `path` (lstat gave `st`) once, saying so.
  bool follow(const std::string& path, struct stat& st, std::string& shown) {
    // On a link, `st` is overwritten with what the whole chain of links ends at, while `shown`
    // names only the first target. False means that the end could not be reached, and `st` then
    // still describes the link.
    if (!S_ISLNK(st.st_mode)) return true;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink() writes no terminating null, so its return value is the only measure of the
    // target's length.
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    shown = " (a link to " + target + ")";
    return ::stat(path.c_str(), &st) == 0;
  }

  // The folders above the home folder `h` where it really is: one its
  // account can write lets them put another folder in its place.
  void folders_above(const std::string& h) {
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(h.c_str(), nullptr), ::free);
    // For /srv/menus/op this looks at /srv/menus, /srv and then /. If the real path cannot be
    // found, the path as written is climbed instead.
    for (std::string up = parent(real ? std::string(real.get()) : h);; up = parent(up)) {
      struct stat ust;
      // Write permission on a sticky folder, as /tmp usually is, does not by itself allow renaming
      // another owner's entry, so such folders are passed over.
      if (::stat(up.c_str(), &ust) == 0 && !(ust.st_mode & S_ISVTX)) {
        const std::string why = writer(ust, a_, up);
        if (!why.empty())
          add(up, 0, Level::error,
              a_.name + " can write " + up + ", which holds their home folder (" + why +
                  "): they can rename " + h + " away and put a folder of their own there; make " +
                  up + " root's and not writable by group or others");
      }
      if (up == "/") break;
    }
  }

  void home(std::vector<HomeFile>& files) {
    const std::string& h = a_.home;
    struct stat st;
    if (h.empty() || h[0] != '/' || ::lstat(h.c_str(), &st) != 0) {
      add(h, 0, Level::warning,
          "the home folder of " + a_.name +
              " does not exist: sshd and login start the session "
              "in / instead, and jobs_in = home has no folder; make it root's: mkdir -m 0711 " +
              h);
      return;
    }
    std::string link;
    // From here on `st` describes the folder itself, even if the home is a link, so the owner and
    // mode tested below are those of the target.
    if (!follow(h, st, link) || !S_ISDIR(st.st_mode)) {
      add(h, 0, Level::error, "the home folder of " + a_.name + link + " is not a folder");
      return;
    }
    folders_above(h);
    const std::string owner_fix = "chown root:root " + h + " && chmod 0711 " + h;
    const std::string why = writer(st, a_, h);
    std::map<std::string, std::vector<std::string>> makers;  // folder -> files it lets be made
    // All files are walked before anything is reported, because the findings on folders name the
    // files that each folder lets the account replace.
    for (HomeFile& f : files) file_state(f, makers);
    // If the home itself is writable, file_state() stops there for every file, so makers[h] names
    // them all and this one finding stands for the lot.
    if (!why.empty()) {
      add(h, 0, Level::error,
          a_.name + " can write their home folder" + link + " (" + why +
              "): they can create and replace what PAM and sshd read there at login (" +
              joined(makers[h]) + "); make it root's: " + owner_fix);
    } else if (st.st_mode & S_IROTH) {
      add(h, 0, Level::note,
          "mode " + octal(st.st_mode) + " lets every account, other operators among them, list " +
              "and read what " + h + " holds; chmod 0711 " + h + " keeps them apart");
    }
    for (const auto& [folder, names] : makers) {
      if (folder == h) continue;
      struct stat fst;
      if (::stat(folder.c_str(), &fst) != 0) continue;
      add(folder, 0, Level::error,
          a_.name + " can write " + folder + " (" + writer(fst, a_, folder) +
              "): they can create and replace what sshd reads there at login (" + joined(names) +
              "); make it root's: chown root:root " + folder + " && chmod 0755 " + folder);
    }
    for (const HomeFile& f : files) {
      // A "+" entry is already covered by the finding on its folder; reporting the file as well
      // would say the same thing twice.
      if (f.writable.empty() || f.writable.starts_with("+")) continue;
      add(h + "/" + f.rel, 0, f.read ? Level::error : Level::warning,
          a_.name + " can change this file, which " + f.reader + " (" + f.writable + ")" +
              (f.read ? ""
                      : "; nothing reads it now (" + f.off +
                            "), but a change of setting "
                            "would") +
              "; remove it, or make it root's and not writable by group or others");
    }
  }

  // Gives "a", "a and b" or "a, b and c"; an empty list gives an empty string.
  static std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i)
      s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
  }

  // Whether the operator can write or create `f`: its own state, or a
  // folder on the way (then "+" and the folder, listed in `makers`).
  void file_state(HomeFile& f, std::map<std::string, std::vector<std::string>>& makers) {
    // Walks down one part at a time. For ".ssh/rc" it tests the home, then looks up .ssh, tests
    // that folder, and then judges rc itself.
    std::string at = a_.home;
    std::size_t from = 0;
    while (true) {
      const std::size_t slash = f.rel.find('/', from);
      const std::string part = f.rel.substr(from, slash - from);
      const std::string path = at + "/" + part;
      struct stat dst;
      // A writable folder settles the matter: whatever lies below it can be renamed away and
      // replaced, so the modes further down no longer count.
      if (::stat(at.c_str(), &dst) == 0 && !writer(dst, a_, at).empty()) {
        makers[at].push_back(f.rel);
        f.writable = "+" + at;
        return;
      }
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) return;  // no one but root may make it
      std::string link;
      const bool reached = follow(path, st, link);
      if (slash == std::string::npos) {
        if (!reached) return;
        // For a link this judges the file it leads to, since follow() has replaced `st`, and the
        // link's target is added to the reason.
        const std::string why = writer(st, a_, path);
        if (!why.empty()) f.writable = why + link;
        return;
      }
      if (!reached || !S_ISDIR(st.st_mode)) return;
      at = path;
      from = slash + 1;
    }
  }

  void shells() {
    std::string text;
    if (read_whole(places_.shells, text, kMaxListBytes)) return;
    each_line(text, [&](int n, std::string_view line) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
      const std::string entry(line);
      const std::string name = leaf(entry);
      // The last part of the path is enough for a match, so the same program name listed under
      // another folder is reported too.
      if (entry != front_ && entry != loop_ && name != leaf(front_) && name != leaf(loop_)) return;
      add(places_.shells, n, Level::warning,
          "/etc/shells lists " + entry +
              ": a shell listed there counts as an unrestricted one "
              "(chsh lets users choose it, su -s accepts it, and FTP daemons and pam_shells admit "
              "the accounts that have it), and sshd, login and su do not need it; remove-shell " +
              entry);
    });
  }

  void pam_finding(const PamEnvRead& read, const std::vector<HomeFile>& files) {
    std::string writable;
    // run() has put the environment file of every read into `files`, so an entry matches here. If
    // home() gave up early, its `writable` is still empty.
    for (const HomeFile& f : files)
      if (f.rel == read.envfile) writable = f.writable;
    if (writable.starts_with("+"))
      writable = "its folder " + writable.substr(1) + " is theirs to write";
    const bool group = r_.section && r_.section->kind == login::ConfigSection::Kind::group;
    const std::string fix = pam_skip_line(read.type, group ? r_.section->name : "", a_.name);
    std::string text = read.service + " logins read " + a_.name + "'s ~/" + read.envfile + " here" +
                       (read.through.empty() ? "" : " (reached through " + read.through + ")") +
                       " (pam_env.so user_readenv=1), before the login shell starts; ";
    text += writable.empty()
                ? a_.name +
                      " cannot write or create it now; to keep it so "
                      "whatever becomes of the home, "
                : a_.name + " can write or create it (" + writable + "), and so set any variable; ";
    text += "put \"" + fix + "\" just before this line, or make it user_readenv=0";
    // The finding points at the PAM line that causes the read, not at the file in the home. It is
    // an error only while the account can write that file.
    add(read.file, read.line, writable.empty() ? Level::note : Level::error, text);
  }

  void jobs() {
    // Without settings the user has no menus to go through.
    if (!r_.settings) return;
    for (const MenuJobLine& line : menu_job_lines(r_.settings->menus))
      for (const WayOut& w : way_outs(line.text, line.who))
        found_.push_back(
            {line.file, line.line, line.column + static_cast<int>(w.offset), w.level, w.text});
  }

  const DeploymentRequest& r_;
  const Account& a_;
  const SystemPlaces& places_;
  std::string front_, loop_;
  std::vector<Finding> found_;
};

const char* level_name(Level l) {
  return l == Level::error ? "error" : l == Level::warning ? "warning" : "note";
}

}  // namespace

const SystemPlaces& system_places() {
  static const SystemPlaces places;
  return places;
}

std::optional<Account> lookup_account(const std::string& name) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* got = nullptr;
  // ERANGE means that the buffer is too small for the entry. It doubles from 16 KiB up to 4 MiB,
  // where a last try is made.
  while (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &got) == ERANGE &&
         buf.size() < (1u << 22))
    buf.resize(buf.size() * 2);
  // A failed lookup also leaves `got` null, so it looks the same to the caller as an account that
  // does not exist.
  if (got == nullptr) return std::nullopt;
  Account a;
  // The strings of `pw` point into `buf`, so they are copied into the account before the buffer
  // goes away.
  a.name = pw.pw_name;
  a.uid = pw.pw_uid;
  a.gid = pw.pw_gid;
  a.home = pw.pw_dir ? pw.pw_dir : "";
  a.shell = pw.pw_shell ? pw.pw_shell : "";
  std::vector<gid_t> ids(64);
  int n = static_cast<int>(ids.size());
  // When the array is too small, getgrouplist() fails and sets `n` to the number needed. Going on
  // only if `n` has grown past the array keeps any other failure from looping forever.
  while (::getgrouplist(a.name.c_str(), a.gid, ids.data(), &n) < 0 &&
         n > static_cast<int>(ids.size()))
    ids.resize(static_cast<std::size_t>(n));
  ids.resize(static_cast<std::size_t>(std::max(n, 0)));
  // The primary group is put in front whatever order the list came in, and the loop below drops
  // repeats: gid 100 with the list 100, 27 gives 100, 27.
  ids.insert(ids.begin(), a.gid);
  std::vector<char> gbuf(16384);
  for (gid_t id : ids) {
    if (std::find(a.gids.begin(), a.gids.end(), id) != a.gids.end()) continue;
    struct group gr;
    struct group* g = nullptr;
    while (::getgrgid_r(id, &gr, gbuf.data(), gbuf.size(), &g) == ERANGE &&
           gbuf.size() < (1u << 22))
      gbuf.resize(gbuf.size() * 2);
    a.gids.push_back(id);
    // A group without an entry is given its number as a name, so `groups` stays in step with
    // `gids`.
    a.groups.push_back(g ? g->gr_name : std::to_string(id));
  }
  return a;
}

void write_findings(const std::vector<Finding>& found, std::ostream& out) {
  for (const Finding& f : found) {
    out << cli::shown(f.file);
    if (f.line > 0) out << ':' << f.line;
    // A column is written only after a line, since "FILE:N" alone would be read as a line number.
    if (f.line > 0 && f.column > 0) out << ':' << f.column;
    out << ": " << level_name(f.level) << ": " << cli::shown(f.text, 4000) << '\n';
  }
}

std::vector<Finding> check_deployment(const DeploymentRequest& request) {
  return Deployment(request).run();
}

}  // namespace ms::check
