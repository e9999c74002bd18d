// menushell-check --login-conf FILE --user NAME: the rest of one operator's
// login. Each broken setup of a table is found where it is, at its level,
// and goes away when mended; which PAM lines read the user's environment
// file; which job lines have a way out of the menu; sshd -T of the real
// sshd on a configuration of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deploy_site.hpp"
#include "login/installed.hpp"
#include "run_check.hpp"
#include "way_out.hpp"

namespace {

namespace fs = std::filesystem;
using ms::check::Finding;

// The account the tests run as, by name, which is what --trusted-owner takes. getpwuid gives null
// for a uid without a passwd entry, and then "root" stands in. The name is copied into the string
// at once, since getpwuid's result may be overwritten by the next lookup.
std::string my_name() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "root";
}

// The reference setup for the account "op", its settings file and its
// menus in the site's folder, checked with the test's own account trusted
// (its files stand where root's would).
struct Login {
  // Has to stay declared before conf: members are built in the order of declaration, and conf's
  // path is asked of the site. The empty second argument means the site's own login.conf, the same
  // file that conf names.
  DeploySite site{"op", ""};
  std::string conf = site.at("login.conf");

  // Writes the menus and the settings file that the bare site lacks, so that run() works on a
  // complete login from the start.
  Login() {
    // create_directory gives mode 0777 less the umask, so the mode is set by hand after it. Under
    // a umask of 002 the folder would be 0775, and a folder its group may write fails the trust
    // test.
    fs::create_directory(site.at("menus"));
    ::chmod(site.at("menus").c_str(), 0755);
    menu("A,Hello,echo hi\r\n");
    site.write("menus/MENU.HLP", "Help\r\n");
    site.write("login.conf", "[group menuops]\nmenus = " + site.at("menus") + "\n");
  }
  // Replaces the whole main menu, so a test that wants its own items calls this before run().
  void menu(const std::string& text) const { site.write("menus/MAIN.MNU", text); }
  // Runs the checker against the site as it stands now: the settings and files are read at the
  // call, so a change to site.places or to a file counts from the next run on. What is in `more`
  // goes after the fixed options, as --from does.
  Outcome run(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--login-conf",    conf,     "--user", "op",
                                     "--trusted-owner", my_name()};
    args.insert(args.end(), more.begin(), more.end());
    return check(args, site.places);
  }
  // The finding lines of an outcome: those before the user's settings.
  static std::vector<std::string> findings(const Outcome& o) {
    // Findings start with a path, so the first line that starts with "user " (such as "user op:")
    // is the heading of the settings and ends the loop. An outcome without that heading gives back
    // the whole output.
    std::vector<std::string> lines;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line) && !line.starts_with("user ");)
      lines.push_back(line);
    return lines;
  }
};

// The line of `o` at `where` ("FILE" or "FILE:LINE", a relative FILE taken
// from the site's folder) of `level` that holds `words`; empty when none.
std::string line_of(const Login& s, const Outcome& o, const std::string& where,
                    const std::string& level, const std::string& words) {
  // For "etc/passwd:2" and "error" this is the site's path of etc/passwd, then ":2: error: ". The
  // colon and blank after the place make the match exact: a finding at home/op/.ssh is not taken
  // for one at home/op.
  const std::string head = (where[0] == '/' ? where : s.site.at(where)) + ": " + level + ": ";
  // The first match wins. The words are compared as plain text, so the star of "LD_*" stands for
  // itself.
  for (const std::string& l : Login::findings(o))
    if (l.starts_with(head) && l.find(words) != std::string::npos) return l;
  return "";
}

// Every line gets its newline, so no findings at all give "". Comparing the joined text therefore
// checks the number, the order and the wording of the findings at once.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The base of the table test below: only because the untouched site gives no findings can that
// test put a finding down to the one thing it broke.
TEST(Deployment, TheReferenceSetupFindsNothingWrong) {
  Login s;
  Outcome o = s.run();
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(joined(Login::findings(o)), "");
  EXPECT_NE(o.out.find("user op:\n  section:       [group menuops] (line 1)\n"), std::string::npos)
      << o.out;
  // sshd is asked about the user from the address given.
  std::ifstream args(s.site.at("sshd-args"));
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function called all instead of reading the file.
  std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
  // The fake sshd leaves its arguments one to a line, so this fixes their order too, and that
  // user, host and address go as a single value of -C.
  EXPECT_EQ(all, "-T\n-f\n" + s.site.at("etc/ssh/sshd_config") +
                     "\n-C\nuser=op,host=localhost,addr=127.0.0.1\n");
  o = s.run({"--from", "::1"});
  // The first stream has been read to its end, so the file is opened anew to see what the second
  // run left there.
  args = std::ifstream(s.site.at("sshd-args"));
  all.assign(std::istreambuf_iterator<char>(args), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("user=op,host=localhost,addr=::1\n"), std::string::npos) << all;

  // Debian 12's own PAM file for sshd reads ~/.pam_environment, which the
  // operator cannot write in a root-owned home: a note, with the fix.
  s.site.write("etc/pam.d/sshd", kDebianSshdPam);
  o = s.run();
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(joined(Login::findings(o)),
            s.site.at("etc/pam.d/sshd") +
                ":16: note: sshd logins read op's ~/.pam_environment here (pam_env.so "
                "user_readenv=1), before the login shell starts; op cannot write or create it "
                "now; to keep it so whatever becomes of the home, put \"session [default=1 "
                "success=ignore] pam_succeed_if.so quiet user notingroup menuops\" just before "
                "this line, or make it user_readenv=0\n");
  // An sshd without PAM reads none of it.
  s.site.sshd("usepam", "usepam no");
  // Debian's PAM file is still in place, so the note can only have gone because of UsePAM no.
  o = s.run();
  EXPECT_EQ(joined(Login::findings(o)), "");
}

// Without an account given in its place, the passwd database's own entry:
// root's, which is uid 0 everywhere, is refused before anything else of the
// system is looked at.
TEST(Deployment, TheAccountComesFromThePasswdDatabase) {
  Login s;
  // No places are handed over here, unlike in Login::run, so the account is looked up on the host
  // itself.
  const Outcome o = check({"--login-conf", s.conf, "--user", "root", "--trusted-owner", my_name()});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> found = Login::findings(o);
  // An assertion that stops the test, as found[0] is read next. The count of exactly one also
  // shows that nothing further was reported once root was refused.
  ASSERT_EQ(found.size(), 1u) << o.out;
  // Only the file is compared, as the line that root's entry stands on is the host's affair.
  EXPECT_TRUE(found[0].starts_with("/etc/passwd:")) << found[0];
  EXPECT_NE(found[0].find(": error: root has uid 0: every job runs as root; give the menus an "
                          "account of its own"),
            std::string::npos)
      << found[0];
}

// The text between `put "` and `" just before` of a PAM finding: the line
// it asks for.
std::string asked_line(const std::string& finding) {
  // The 5 is the length of the marker with its quote, so from is the first character of the wanted
  // line. A finding that says put "session x" just before this line gives session x. Both markers
  // must be in the text, as neither search is tested for a miss.
  const std::size_t from = finding.find("put \"") + 5;
  return finding.substr(from, finding.find("\" just before") - from);
}

// Puts the line the PAM finding at `file`:`line` asks for just before it.
void apply_pam_fix(Login& s, const std::string& file, int line) {
  // The wording comes from a check run here, so the setup must still be broken when this is
  // called. It looks for an error: once op can no longer write the file, the finding is a note and
  // this would not match.
  const Outcome o = s.run();
  const std::string f =
      line_of(s, o, file + ":" + std::to_string(line), "error", "~/.pam_environment");
  // This leaves apply_pam_fix alone, with the file unchanged. The caller carries on, and its own
  // check after the mend then fails as well.
  ASSERT_NE(f, "") << o.out;
  std::ifstream in(s.site.at(file));
  std::string text, l;
  for (int n = 1; std::getline(in, l); ++n)
    text += (n == line ? asked_line(f) + "\n" : "") + l + "\n";
  s.site.write(file, text);
}

// Every case is a pair of steps on a login of its own. The break must bring the named finding, and
// the mend must leave no findings at all, so a mend has to undo whatever its break did that the
// checker reports.
TEST(Deployment, EachBrokenSetupIsFoundAndGoesAwayWhenMended) {
  struct Case {
    const char* what;
    // Both take the login as an argument because the table is built before any site exists; paths
    // inside the site are known only when a step runs.
    std::function<void(Login&)> breaks, mends;
    std::string where;  // "FILE" or "FILE:LINE" in the site's folder
    std::string level;
    std::string words;  // of the finding's text; $SITE is the site's folder
  };
  using Step = std::function<void(Login&)>;
  // True sets the loop, false the front. Only the account handed to the checker changes.
  const auto shell = [](bool loop) -> Step {
    return
        [loop](Login& s) { s.site.places.account->shell = loop ? s.site.loop() : s.site.front(); };
  };
  // The path and mode are captured by value, as the step is called long after this lambda has
  // returned. Its name hides the system call within the test, so the steps write ::chmod for the
  // real one.
  const auto chmod = [](std::string rel, mode_t mode) -> Step {
    return [rel, mode](Login& s) { ::chmod(s.site.at(rel).c_str(), mode); };
  };
  // Changes one setting of the fake sshd -T and leaves the others. A key that sshd prints several
  // times, such as acceptenv, needs all its lines given together.
  const auto sshd = [](std::string key, std::string lines) -> Step {
    return [key, lines](Login& s) { s.site.sshd(key, lines); };
  };
  // FRONT, LOOP and CONF stand for paths that differ from site to site and are filled in when the
  // step runs, each at its first place only. "FRONT --login" becomes the front's path and "
  // --login"; "/bin/sh -c menus" holds none of them and goes through unchanged.
  const auto forced = [](std::string program_and_options) -> Step {
    return [program_and_options](Login& s) {
      std::string line = program_and_options;
      for (const auto& [name, path] : {std::pair<std::string, std::string>{"FRONT", s.site.front()},
                                       {"LOOP", s.site.loop()},
                                       {"CONF", s.conf}})
        if (const std::size_t at = line.find(name); at != std::string::npos)
          line.replace(at, name.size(), path);
      s.site.sshd("forcecommand", "forcecommand " + line);
    };
  };
  // Makes ~/.ssh with a mode that brings no finding of its own, so that a case reports only what
  // it puts there or changes. The mends leave the folder in place, which is fine for the same
  // reason.
  const auto ssh_folder = [](Login& s) {
    fs::create_directory(s.site.home() + "/.ssh");
    ::chmod((s.site.home() + "/.ssh").c_str(), 0755);
  };
  const std::string home = "home/op";
  const std::string sshd_config = "etc/ssh/sshd_config";
  const Case cases[] = {
      // The passwd entry.
      // An existing setup with the loop in both places still works.
      {"the loop as the login shell",
       [&](Login& s) {
         // Both places change together. With the loop as the login shell and the front still in
         // ForceCommand, sshd's settings would be an error, as a later case shows, and this one
         // expects warnings alone and status 0.
         shell(true)(s);
         forced("LOOP --login --config CONF")(s);
       },
       [&](Login& s) {
         // Both go back as well: a ForceCommand of the loop is a warning even when the login shell
         // is the front.
         shell(false)(s);
         forced("FRONT --login --config CONF")(s);
       },
       "etc/passwd:2", "warning",
       "the login shell of op is the loop, $SITE/bin/menushell-loop, which is linked "
       "dynamically: the dynamic loader reads LD_PRELOAD"},
      {"another login shell", [](Login& s) { s.site.places.account->shell = "/bin/bash"; },
       shell(false), "etc/passwd:2", "error",
       "the login shell of op is /bin/bash, not menushell's front, "
       "$SITE/bin/menushell-login-shell: "
       "the account gets that shell, not its menus; usermod -s $SITE/bin/menushell-login-shell "
       "op"},
      {"a front others may write", chmod("bin/menushell-login-shell", 0777),
       chmod("bin/menushell-login-shell", 0755), "etc/passwd:2", "error",
       "fails the trust test, so every login fails or runs what someone else put there"},
      // The home and what is read from it.
      {"a home others may write", chmod(home, 0777), chmod(home, 0711), home, "error",
       "op can write their home folder (others may write it): they can create and replace what "
       "PAM and sshd read there at login (.pam_environment, .ssh/rc and .ssh/environment); make it "
       "root's: chown root:root $SITE/home/op && chmod 0711 $SITE/home/op"},
      {"a home the operator's group may write",
       [](Login& s) {
         // Adds the test's own group to the account's, so that the group bits of the home apply to
         // op; 0771 then adds write for the group but not for others. The mend resets only the
         // mode, as membership gives no write under 0711.
         s.site.places.account->gids.push_back(getgid());
         s.site.places.account->groups.push_back("staff");
         ::chmod(s.site.home().c_str(), 0771);
       },
       chmod(home, 0711), home, "error", "(its group staff may write it)"},
      // As root the home is given to the account; otherwise the account is
      // given the test's own uid.
      {"a home of the operator's own",
       [](Login& s) {
         // Only root may give a folder away. The uid is the one the account has in the site, which
         // the mend puts back, and a gid of -1 leaves the group as it is.
         if (getuid() == 0) {
           ASSERT_EQ(::chown(s.site.home().c_str(), 4000000, static_cast<gid_t>(-1)), 0);
         } else {
           // The same relation from the other side: the home belongs to whoever runs the test, so
           // the account takes on that uid.
           s.site.places.account->uid = getuid();
         }
       },
       [](Login& s) {
         // Undoes either branch without asking which was taken. For a test that is not root the
         // chown changes nothing, and for root the uid is already the one assigned.
         ASSERT_EQ(::chown(s.site.home().c_str(), getuid(), static_cast<gid_t>(-1)), 0);
         s.site.places.account->uid = 4000000;
       },
       home, "error", "op can write their home folder (it belongs to op)"},
      {"a home above which the operator may write", chmod("home", 0777), chmod("home", 0755),
       "home", "error",
       "op can write $SITE/home, which holds their home folder (others may write it): they can "
       "rename $SITE/home/op away"},
      {"a home everyone may read", chmod(home, 0755), chmod(home, 0711), home, "note",
       "mode 0755 lets every account, other operators among them, list and read what "
       "$SITE/home/op holds; chmod 0711 $SITE/home/op keeps them apart"},
      {"a ~/.ssh others may write",
       [&](Login& s) {
         ssh_folder(s);
         ::chmod((s.site.home() + "/.ssh").c_str(), 0777);
       },
       chmod(home + "/.ssh", 0755), home + "/.ssh", "error",
       "op can write $SITE/home/op/.ssh (others may write it): they can create and replace what "
       "sshd reads there at login (.ssh/rc and .ssh/environment)"},
      {"a ~/.ssh/environment others may write, which sshd does not read",
       [&](Login& s) {
         ssh_folder(s);
         // A warning and not an error, although others may write the file, because the reference
         // setup has PermitUserEnvironment no. The status therefore stays 0.
         s.site.write(home + "/.ssh/environment", "LD_PRELOAD=/tmp/x.so\n", 0666);
       },
       chmod(home + "/.ssh/environment", 0644), home + "/.ssh/environment", "warning",
       "op can change this file, which sshd puts into the login's environment (others may write "
       "it); nothing reads it now (PermitUserEnvironment no), but a change of setting would"},
      {"a ~/.ssh/rc that leads to a file others may write, with PermitUserRC yes",
       [&](Login& s) {
         ssh_folder(s);
         s.site.write("elsewhere", "sh\n", 0666);
         // The file that can be changed lies outside the home, so the case holds only if the
         // checker follows the link and judges its target, which the finding then names.
         fs::create_symlink(s.site.at("elsewhere"), s.site.home() + "/.ssh/rc");
         s.site.sshd("permituserrc", "permituserrc yes");
       },
       [](Login& s) {
         // Removing the link is not enough: PermitUserRC yes is an error even without the file, as
         // the case for ~/.ssh/rc below shows.
         fs::remove(s.site.home() + "/.ssh/rc");
         s.site.sshd("permituserrc", "permituserrc no");
       },
       home + "/.ssh/rc", "error",
       "op can change this file, which sshd runs with the login shell before the session (others "
       "may write it (a link to $SITE/elsewhere))"},
      {"/etc/shells lists the front",
       [](Login& s) { s.site.write("etc/shells", "/bin/sh\n/bin/bash\n" + s.site.front() + "\n"); },
       [](Login& s) { s.site.write("etc/shells", "/bin/sh\n/bin/bash\n"); }, "etc/shells:3",
       "warning",
       "/etc/shells lists $SITE/bin/menushell-login-shell: a shell listed there counts as an "
       "unrestricted one (chsh lets users choose it"},
      // PAM. The mend is the line the finding asks for.
      {"Debian's sshd PAM file and a ~/.pam_environment others may write",
       [](Login& s) {
         s.site.write("etc/pam.d/sshd", kDebianSshdPam);
         s.site.write("home/op/.pam_environment", "LD_PRELOAD=/tmp/x.so\n", 0666);
       },
       [](Login& s) {
         // Has to come before the chmod. At mode 0644 the finding would be a note, and
         // apply_pam_fix would find no error to take the line from. Afterwards not even the note
         // is left, since the new line skips pam_env for members of menuops.
         apply_pam_fix(s, "etc/pam.d/sshd", 16);
         ::chmod(s.site.at("home/op/.pam_environment").c_str(), 0644);
       },
       "etc/pam.d/sshd:16", "error",
       "sshd logins read op's ~/.pam_environment here (pam_env.so user_readenv=1), before the "
       "login shell starts; op can write or create it (others may write it), and so set any "
       "variable; put \"session [default=1 success=ignore] pam_succeed_if.so quiet user "
       "notingroup menuops\" just before this line, or make it user_readenv=0"},
      {"an included PAM file that reads it",
       [](Login& s) {
         s.site.write("etc/pam.d/common-session",
                      "session required pam_unix.so\nsession optional pam_env.so user_readenv=1\n");
       },
       [](Login& s) {
         s.site.write("etc/pam.d/common-session",
                      "session required pam_unix.so\nsession optional pam_env.so user_readenv=0\n");
       },
       "etc/pam.d/common-session:2", "note",
       "sshd logins read op's ~/.pam_environment here (reached through "
       "$SITE/etc/pam.d/sshd:10)"},
      {"PAM files that include each other",
       [](Login& s) {
         // Starting from su, the include in su-l closes the circle, so the finding is at su-l:1.
         // Changing su alone mends it: su-l still includes su, but su no longer leads back.
         s.site.write("etc/pam.d/su", "@include su-l\n");
         s.site.write("etc/pam.d/su-l", "@include su\n");
       },
       [](Login& s) { s.site.write("etc/pam.d/su", "session required pam_env.so readenv=1\n"); },
       "etc/pam.d/su-l:1", "warning",
       "this includes $SITE/etc/pam.d/su within itself: Linux-PAM refuses a stack that loops"},
      {"a PAM file too large to read",
       [](Login& s) { s.site.write("etc/pam.d/common-session", std::string(300 << 10, '#')); },
       [](Login& s) { s.site.write("etc/pam.d/common-session", "session required pam_unix.so\n"); },
       "etc/pam.d/sshd:10", "warning",
       "PAM reads $SITE/etc/pam.d/common-session for the sshd service, but the check could not "
       "(it is larger than 256 KiB"},
      // sshd.
      {"a check that does not run as root", [](Login& s) { s.site.places.root = false; },
       [](Login& s) { s.site.places.root = true; }, sshd_config, "note",
       "sshd's settings for op were not checked: sshd -T, which works them out, runs only as "
       "root"},
      {"no sshd", [](Login& s) { s.site.places.sshd = s.site.at("sbin/none"); },
       [](Login& s) { s.site.places.sshd = s.site.at("sbin/sshd"); }, sshd_config, "note",
       "sshd's settings for op were not checked: there is no sshd at $SITE/sbin/none"},
      {"an sshd that refuses its configuration",
       [](Login& s) {
         // What the script says on stderr ends up in the finding word for word, so the operator
         // sees sshd's own reason.
         s.site.write("sbin/sshd",
                      "#!/bin/sh\necho 'line 3: Bad configuration option: Foo' >&2\nexit 255\n",
                      0755);
       },
       [](Login& s) {
         // This simpler script prints the stored settings and takes no notice of its arguments.
         // That will do here, as no case of the table reads sshd-args.
         s.site.write("sbin/sshd", "#!/bin/sh\ncat " + s.site.at("sshd-T") + "\n", 0755);
       },
       sshd_config, "error",
       "sshd -T refuses the configuration for op: line 3: Bad configuration option: Foo; sshd "
       "does not start with it"},
      {"an sshd that cannot say, as its service is not running",
       [](Login& s) {
         // The exit status is 255 as in the case before, but the outcome is a note: the message
         // tells the two apart, since a missing run folder says nothing about the configuration.
         s.site.write("sbin/sshd",
                      "#!/bin/sh\necho 'Missing privilege separation directory: /run/sshd' >&2\n"
                      "exit 255\n",
                      0755);
       },
       [](Login& s) {
         s.site.write("sbin/sshd", "#!/bin/sh\ncat " + s.site.at("sshd-T") + "\n", 0755);
       },
       sshd_config, "note",
       "sshd's settings for op were not checked: sshd -T answers \"Missing privilege separation "
       "directory: /run/sshd\": the sshd service makes that folder as it starts"},
      {"no ForceCommand", sshd("forcecommand", "forcecommand none"),
       forced("FRONT --login --config CONF"), sshd_config, "error",
       "sshd runs no ForceCommand for op (from 127.0.0.1): the client picks the command"},
      {"a ForceCommand of the loop", forced("LOOP --login --config CONF"),
       forced("FRONT --login --config CONF"), sshd_config, "warning",
       "ForceCommand for op (from 127.0.0.1) starts the loop, $SITE/bin/menushell-loop, which the "
       "dynamic loader starts"},
      {"a ForceCommand of the front for the loop as the login shell", shell(true), shell(false),
       sshd_config, "error",
       "starts the front, but the account's login shell is the loop, which refuses every command "
       "but its own"},
      {"a ForceCommand of another form", forced("/bin/sh -c menus"),
       forced("FRONT --login --config CONF"), sshd_config, "error",
       "is \"/bin/sh -c menus\", not a form the login shell accepts, so every session is refused"},
      {"a ForceCommand that reads another settings file", forced("FRONT --login"),
       forced("FRONT --login --config CONF"), sshd_config, "warning",
       std::string("has the sessions read ") + ms::login::default_login_conf() +
           ", not the settings file this check read"},
      {"forwarding", sshd("disableforwarding", "disableforwarding no"),
       sshd("disableforwarding", "disableforwarding yes"), sshd_config, "error",
       "sshd gives op (from 127.0.0.1) DisableForwarding no: port, socket, agent or X11 "
       "forwarding"},
      {"a tunnel", sshd("permittunnel", "permittunnel ethernet"),
       sshd("permittunnel", "permittunnel no"), sshd_config, "error",
       "PermitTunnel ethernet: a tunnel device reaches the host's network"},
      {"~/.ssh/rc", sshd("permituserrc", "permituserrc yes"),
       sshd("permituserrc", "permituserrc no"), sshd_config, "error",
       "PermitUserRC yes: sshd runs ~/.ssh/rc with the login shell"},
      {"no terminal", sshd("permittty", "permittty no"), sshd("permittty", "permittty yes"),
       sshd_config, "error", "PermitTTY no: the menus need a terminal"},
      {"the user's environment", sshd("permituserenvironment", "permituserenvironment LANG,LD_*"),
       sshd("permituserenvironment", "permituserenvironment no"), sshd_config, "error",
       "set PermitUserEnvironment no in the main part of sshd_config (a Match block cannot set "
       "it)"},
      {"more sessions", sshd("maxsessions", "maxsessions 10"), sshd("maxsessions", "maxsessions 1"),
       sshd_config, "warning", "MaxSessions 10: a multiplexed client opens more sessions"},
      {"a wider AcceptEnv", sshd("acceptenv", "acceptenv LANG\nacceptenv LC_*\nacceptenv LD_*"),
       sshd("acceptenv", "acceptenv LANG\nacceptenv LC_*"), sshd_config, "error",
       "sshd takes LD_* from the client for op (from 127.0.0.1) (AcceptEnv)"},
      {"a keys file others may write", chmod("keys/op", 0666), chmod("keys/op", 0644), sshd_config,
       "error",
       "sshd reads the keys of op (from 127.0.0.1) from $SITE/keys/op, which fails the trust "
       "test ($SITE/keys/op: group or others may write it)"},
      {"keys in a home that others may write",
       [](Login& s) {
         // A relative path is taken from the user's home, so the finding names
         // home/op/.ssh/authorized_keys. The mend resets only the home's mode, which shows that a
         // keys file that does not exist yet is accepted where no one else could create it.
         s.site.sshd("authorizedkeysfile", "authorizedkeysfile .ssh/authorized_keys");
         ::chmod(s.site.home().c_str(), 0777);
       },
       chmod(home, 0711), sshd_config, "error",
       "from $SITE/home/op/.ssh/authorized_keys, which fails the trust test (it does not exist "
       "yet, and $SITE/home/op: group or others may write it)"},
      // The menus.
      {"a job that starts an editor", [](Login& s) { s.menu("A,Edit,vim /etc/motd\r\n"); },
       [](Login& s) { s.menu("A,Edit,nano -R /srv/notes\r\n"); }, "menus/MAIN.MNU:1:8", "error",
       "the job of item A starts vim, a way out of the menu: :! and :shell run commands"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh site for each case, so that nothing a step leaves behind, such as an extra group or
    // folder, reaches the next one.
    Login s;
    std::string words = k.words;
    // at("") is the site's folder with a slash at its end, which is cut off because the table
    // writes its own after $SITE. The 5 is the length of "$SITE", and the loop goes on until every
    // one is replaced.
    for (std::size_t at; (at = words.find("$SITE")) != std::string::npos;)
      words.replace(at, 5, s.site.at("").substr(0, s.site.at("").size() - 1));
    k.breaks(s);
    const Outcome broken = s.run();
    // Looks for the one expected line and allows others beside it: a home that others may write is
    // reported both for itself and for the keys below it.
    EXPECT_NE(line_of(s, broken, k.where, k.level, words), "") << broken.out << broken.err;
    // Only errors give status 1. For a warning or a note the 0 also proves that the break caused
    // no error elsewhere.
    EXPECT_EQ(broken.status, k.level == "error" ? 1 : 0) << broken.out;
    k.mends(s);
    const Outcome mended = s.run();
    EXPECT_EQ(line_of(s, mended, k.where, k.level, words), "") << mended.out;
    // Stricter than the line before, which only says whether the expected finding went away: here
    // nothing may be left at any level.
    EXPECT_EQ(joined(Login::findings(mended)), "");
  }
}

TEST(Deployment, TheWaysOutOfTheUsersMenusWhereTheyStand) {
  Login s;
  // Item B makes LOGS.MNU part of what the user can reach. In the last job the plus signs part
  // three commands and only mail is reported: "1B,Mail," takes columns 1 to 8, "date+" 9 to 13 and
  // "cd /tmp+" 14 to 21, so mail starts at 22.
  s.menu("A,Notes,nano -R /srv/notes\r\nB,Logs,LOGS.MNU\r\n1B,Mail,date+cd /tmp+mail\r\n");
  s.site.write("menus/LOGS.MNU",
               "A,Syslog,sudo less /var/log/syslog\r\nB,App,less /var/log/app\r\n");
  // A menu that none reaches is no way out.
  s.site.write("menus/OLD.MNU", "A,Shell,bash\r\n");
  const Outcome o = s.run();
  EXPECT_EQ(o.status, 1);
  const std::string menus = s.site.at("menus/");
  // The main menu's finding comes before that of the menu it leads to. Column 15 in LOGS.MNU is
  // less itself, after "A,Syslog," and "sudo ". Neither nano -R nor the plain less of item B is
  // listed.
  EXPECT_EQ(joined(Login::findings(o)),
            menus +
                "MAIN.MNU:3:22: error: the job of F1 starts mail, a way out of the menu: ~! "
                "runs a command, ~v and ~e start an editor (vi when none is set), and | pipes "
                "a message to a command; instead: mail with a fixed text from a file (mail -s "
                "SUBJECT ADDRESS < FILE), or no mail at all\n" +
                menus +
                "LOGS.MNU:1:15: error: the job of item A starts less under sudo, as root, "
                "a way out of the menu: ! runs a command, v starts an editor and :e opens "
                "any file, unless LESSSECURE=1; as root that reaches everything: give the "
                "operator a sudoers entry for one fixed command that has no way out, "
                "never less\n");
}

// The real sshd, on a configuration of the test's own with a host key made
// for it: the reference Match block passes, a Match Address block is seen
// with --from, and the whole check takes well under a second.
TEST(Deployment, TheRealSshdsSettingsForTheUser) {
  Login s;
  const std::string key = s.site.at("hostkey");
  // sshd -T does not get as far as printing settings without a host key it can load, and the
  // host's own may be unreadable or absent. Without ssh-keygen the test ends here.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + key + " >/dev/null").c_str()), 0);
  s.site.write("etc/ssh/sshd_config",
               "HostKey " + key +
                   "\nUsePAM yes\nAcceptEnv LANG LC_*\n"
                   // The first value sshd obtains wins.
                   "Match User op Address 127.0.0.9\n    PermitTunnel yes\n"
                   "Match User op\n"
                   "    ForceCommand " +
                   s.site.front() + " --login --config " + s.conf + "\n    AuthorizedKeysFile " +
                   s.site.at("keys") +
                   "/%u\n"
                   "    DisableForwarding yes\n    PermitTunnel no\n    PermitUserRC no\n"
                   "    PermitTTY yes\n    MaxSessions 1\n    ClientAliveInterval 60\n");
  // Only the program is swapped for the real one; the configuration it is pointed at remains the
  // site's.
  s.site.places.sshd = "/usr/sbin/sshd";
  // As root sshd -T needs its privilege separation folder, which the sshd
  // service makes as it starts (and the SSH tests' fixture too).
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
  // A steady clock, so that a change of the system time during the run cannot upset the limit.
  // Making the key is left out of the measured time.
  const auto start = std::chrono::steady_clock::now();
  Outcome o = s.run();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(joined(Login::findings(o)), "");
  EXPECT_LT(took, std::chrono::seconds(1));

  // The same files and only another address. The tunnel is the single finding, so the rest of the
  // reference block still holds for this client.
  o = s.run({"--from", "127.0.0.9"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(joined(Login::findings(o)),
            s.site.at("etc/ssh/sshd_config") +
                ": error: sshd gives op (from 127.0.0.9) PermitTunnel yes: a tunnel device "
                "reaches the host's network past the menu; set PermitTunnel no in the operators' "
                "Match block\n");
}

}  // namespace
