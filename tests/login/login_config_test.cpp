// The login settings file: the settings a file gives, the inheritance from
// [default], the faults with their line and column, and the choice of a
// section for a user.
#include "login/login_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ms::login {
namespace {

using namespace std::string_literals;

// Joins the findings in their stored order, one "line:column: text" per line. No findings give an
// empty string, and the fault table below compares this exact form.
std::string findings_text(const Config& c) {
  std::string s;
  for (const ConfigFinding& f : c.findings)
    s += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.text + "\n";
  return s;
}

// The layout varies on purpose: a title with blanks around it, a setting after a tab, an equals
// sign without spaces. Changing a value here affects both tests that parse this text.
const char kFile[] =
    "# operators\n"
    "[default]\n"
    "menus = /srv/menus\n"
    "umask = 027\n"
    "idle_timeout = 15m\n"
    "audit = file:/var/log/ms.audit\n"
    "\n"
    "  [group ops]  \n"
    "\tmenus=/srv/ops\n"
    "path = /usr/local/bin:/usr/bin\n"
    "[group staff]\n"
    "menus = /srv/staff\n"
    "[user night]\n"
    "jobs_in = home\n"
    "idle_timeout = 0\n"
    "utf8 = yes\n"
    "pause_failed_jobs = no\n"
    "lang = en_US.UTF-8\n";

TEST(LoginConfig, SectionsInheritFromDefault) {
  const Config c = parse_config(kFile);
  ASSERT_TRUE(c.valid()) << findings_text(c);
  ASSERT_EQ(c.sections.size(), 4u);

  // No section names alice or the group users, so [default] itself is the answer.
  const Resolution def = resolve_for(c, "alice", {"users"});
  ASSERT_TRUE(def.settings);
  EXPECT_EQ(def.settings->menus, "/srv/menus");
  EXPECT_EQ(def.settings->umask, 027u);
  // 15m is stored in seconds: 15 * 60 = 900.
  EXPECT_EQ(def.settings->idle_timeout, 900u);
  EXPECT_EQ(def.settings->audit, (AuditTarget{AuditTarget::Kind::file, "/var/log/ms.audit"}));
  // Keys no section sets keep their defaults.
  EXPECT_EQ(def.settings->path, (std::vector<std::string>{"/usr/bin", "/bin"}));
  EXPECT_EQ(def.settings->jobs_in, JobsIn::menu);
  EXPECT_EQ(def.settings->lang, "C");
  EXPECT_FALSE(def.settings->utf8);
  EXPECT_TRUE(def.settings->pause_failed_jobs);

  // The group bob has no section, so the search goes on to ops. That section replaces menus and
  // path and leaves the rest to [default].
  const Resolution ops = resolve_for(c, "bob", {"bob", "ops"});
  ASSERT_TRUE(ops.settings);
  EXPECT_EQ(section_title(*ops.section), "[group ops]");
  EXPECT_EQ(ops.settings->menus, "/srv/ops");
  EXPECT_EQ(ops.settings->path, (std::vector<std::string>{"/usr/local/bin", "/usr/bin"}));
  EXPECT_EQ(ops.settings->umask, 027u);  // from [default]

  // night is also in ops, yet its user section wins and the group adds nothing: a section inherits
  // from [default] alone.
  const Resolution night = resolve_for(c, "night", {"ops"});
  ASSERT_TRUE(night.settings);
  EXPECT_EQ(section_title(*night.section), "[user night]");
  EXPECT_EQ(night.settings->menus, "/srv/menus");  // [default]'s, not the group's
  EXPECT_EQ(night.settings->jobs_in, JobsIn::home);
  // A written 0 is a value of its own and replaces the inherited 900; it is not taken as "not
  // set".
  EXPECT_EQ(night.settings->idle_timeout, 0u);
  EXPECT_TRUE(night.settings->utf8);
  EXPECT_FALSE(night.settings->pause_failed_jobs);
  EXPECT_EQ(night.settings->lang, "en_US.UTF-8");
}

TEST(LoginConfig, TheUserBeforeItsGroupsAndTheFirstGroupInFileOrder) {
  const Config c = parse_config(kFile);
  struct Case {
    const char* user;
    std::vector<std::string> groups;
    const char* section;
  };
  const Case cases[] = {
      {"x", {"staff", "ops"}, "[group ops]"},  // file order, not the user's group order
      {"x", {"staff"}, "[group staff]"},
      {"night", {}, "[user night]"},
      {"Night", {"nobody"}, "[default]"},  // names are compared exactly
      {"x", {"op"}, "[default]"},
  };
  for (const Case& k : cases) {
    const Resolution r = resolve_for(c, k.user, k.groups);
    ASSERT_TRUE(r.settings) << k.user;
    EXPECT_EQ(section_title(*r.section), k.section) << k.user;
  }
}

// Without a [default], a user whom no section matches gets no settings, and why names that user.
// The file itself is valid, since both sections bring their own menus.
TEST(LoginConfig, NoMatchingSectionIsARefusal) {
  const Config c = parse_config("[user alice]\nmenus = /srv/a\n[group ops]\nmenus = /srv/o\n");
  ASSERT_TRUE(c.valid()) << findings_text(c);
  const Resolution r = resolve_for(c, "bob", {"bob", "users"});
  EXPECT_FALSE(r.settings);
  EXPECT_NE(r.why.find("bob"), std::string::npos) << r.why;
  EXPECT_TRUE(resolve_for(c, "carol", {"ops"}).settings);
}

TEST(LoginConfig, ValuesAcceptedAndRefused) {
  struct Case {
    const char* line;
    bool ok;
  };
  // The pairs mark the edges. 0777 is the highest umask taken and 1000 is refused; 08 has a digit
  // that is not octal. 168h, which is 604800 seconds or one week, passes and 169h does not. The
  // twenty-digit number does not fit in 64 bits and must be refused, not wrapped to a small one.
  // The blank after 22 is trimmed, while the one inside "5 m" is a fault.
  const Case cases[] = {
      {"umask = 0", true},
      {"umask = 0777", true},
      {"umask = 1000", false},
      {"umask = 08", false},
      {"umask = 22 ", true},
      {"umask = -1", false},
      {"idle_timeout = 90", true},
      {"idle_timeout = 90s", true},
      {"idle_timeout = 2h", true},
      {"idle_timeout = 168h", true},
      {"idle_timeout = 169h", false},
      {"idle_timeout = 99999999999999999999", false},
      {"idle_timeout = 5 m", false},
      {"idle_timeout = m", false},
      {"idle_timeout = 1d", false},
      {"jobs_in = home", true},
      {"jobs_in = HOME", false},
      {"utf8 = no", true},
      {"utf8 = true", false},
      {"pause_failed_jobs = 1", false},
      {"path = /bin", true},
      {"path = /usr/bin:", false},
      {"path = :/usr/bin", false},
      {"path = /usr/bin:.", false},
      {"path = /usr/bin:bin", false},
      {"path = /usr/../bin", false},
      {"path = /usr/bin/", false},
      {"lang = C", true},
      {"lang = sr_RS@latin", true},
      {"lang = ../../tmp/x", false},
      {"lang = en US", false},
      {"audit = syslog", true},
      {"audit = file:/tmp/a", true},
      {"audit = file:", false},
      {"audit = file:/", false},
      {"audit = file:relative", false},
      {"audit = journal", false},
      {"menus = /srv/menus/../etc", false},
      {"menus = srv/menus", false},
      {"menus = /srv/my menus", false},
      {"menus = /srv/\"menus\"", false},
  };
  for (const Case& k : cases) {
    // [default] supplies menus, so a missing folder cannot add a fault of its own. The tested line
    // sits in [user u], where a menus line overrides the inherited value instead of repeating a
    // key.
    const std::string text = "[default]\nmenus = /srv/m\n[user u]\n"s + k.line + "\n";
    const Config c = parse_config(text);
    EXPECT_EQ(c.valid(), k.ok) << k.line << "\n" << findings_text(c);
  }
}

TEST(LoginConfig, FaultsWithTheirPlaces) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // The line is 9 + 5000 = 5009 bytes long; the finding points at column 4097, the first byte past
  // the limit.
  const std::string huge = "[default]\nmenus = /" + std::string(5000, 'a') + "\n";
  // Columns count from 1 and include leading blanks: in "  umask = 0999" the value starts at
  // column 11. A missing value is placed just after the equals sign, so "menus =" gives column 8.
  // Faults of a whole section are placed at its title. The case with a zero byte needs the s
  // suffix, as a plain literal would end the text there.
  const Case cases[] = {
      {"[default]\nmenus = /m\ncolour = red\n", "3:1: unknown key \"colour\"\n"},
      {"[default]\nmenus = /m\n  umask = 0999\n",
       "3:11: the umask value \"0999\" is not an octal umask (such as 027)\n"},
      {"[default]\nmenus = /m\nmenus = /n\n",
       "3:1: menus is given twice in [default] (first on line 2)\n"},
      {"[default]\nmenus = /m\n[default]\n", "3:1: [default] is given twice\n"},
      {"[default]\nmenus = /m\n[user a]\n[user a]\n", "4:1: [user a] is given twice\n"},
      {"menus = /m\n[default]\nmenus = /m\n", "1:1: a setting before the first [section]\n"},
      {"[default]\nmenus /m\n",
       "2:1: a line is a setting (key = value), a [section] or a # comment\n"},
      {"[default]\nmenus = /m\n[users a]\n",
       "3:1: a section is [default], [group NAME] or [user NAME]\n"},
      {"[default]\nmenus = /m\n[user a\n", "3:1: a section starts with [ and ends with ]\n"},
      {"[default]\nmenus = /m\n[user -rf]\n", "3:1: \"-rf\" is not a plain user name\n"},
      {"[default]\nmenus = /m\n[default extra]\n",
       "3:1: a section is [default], [group NAME] or [user NAME]\n"},
      {"[default]\nmenus =\n", "2:8: menus has no value\n"},
      {"[default]\nmenus = /m\r\n", "2:11: the byte 0x0D is not text: the file is plain ASCII\n"},
      {"[default]\nmenus = /m\0x\n"s, "2:11: the byte 0x00 is not text: the file is plain ASCII\n"},
      {"[default]\nmenus = /m\n# caf\xc3\xa9\n",
       "3:6: the byte 0xC3 is not text: the file is plain ASCII\n"},
      {"[default]\nmenus = /m\n\x1b[2J\n",
       "3:1: the byte 0x1B is not text: the file is plain ASCII\n"},
      {huge, "2:4097: the line is longer than 4096 bytes\n"},
      {"[group ops]\numask = 027\n", "1:1: [group ops] has no menus, and [default] sets none\n"},
      {"[default]\numask = 027\n[user a]\nmenus = /a\n",
       "1:1: [default] has no menus: set the menu folder here or in every section\n"},
      // A bad menus value is said once, not also as missing.
      {"[default]\nmenus = here\n",
       "2:9: the menus value \"here\" is not a plain absolute folder path\n"},
  };
  for (const Case& k : cases) {
    const Config c = parse_config(k.text);
    // The whole text is compared, so an additional finding fails the case as surely as a missing
    // one. The message is cut to 60 characters to keep the 5000-byte case readable.
    EXPECT_EQ(findings_text(c), k.expected) << k.text.substr(0, 60);
  }
}

// A file with comments alone has no fault, but it has no section to match either, so valid() does
// not mean that anybody may log in. Even root is refused.
TEST(LoginConfig, AnEmptyFileHasNoSectionAndRefusesEveryone) {
  const Config c = parse_config("# nothing yet\n\n");
  EXPECT_TRUE(c.valid());
  EXPECT_FALSE(resolve_for(c, "root", {"root"}).settings);
}

TEST(LoginConfig, LoadReadsTheFileAndRefusesWhatIsNotOne) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/ms-login-conf-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string base = dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(base + "/login.conf") << "[default]\nmenus = /srv/m\n";
  std::string why;
  const std::optional<Config> c = load_config(base + "/login.conf", why);
  ASSERT_TRUE(c) << why;
  EXPECT_TRUE(c->valid());

  EXPECT_FALSE(load_config(base + "/missing", why));
  EXPECT_EQ(why, "No such file or directory");
  // The folder itself is passed here: it exists, but it is not a file to read settings from.
  EXPECT_FALSE(load_config(base, why));
  EXPECT_EQ(why, "not a regular file");
  {
    // The inner block closes the stream, so all bytes are on disk before the load. The file is one
    // byte over kMaxFileBytes, the smallest size that must be refused.
    std::ofstream big(base + "/big");
    big << std::string(kMaxFileBytes + 1, '#');
  }
  EXPECT_FALSE(load_config(base + "/big", why));
  EXPECT_NE(why.find("larger"), std::string::npos);
  std::filesystem::remove_all(base);
}

TEST(LoginConfig, LoadTrustedRefusesWhatFailsTheTrustTestOrHasAFault) {
  char dir[] = "/tmp/ms-login-trusted-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // mkdtemp makes the folder with mode 0700; the chmod below gives it a fixed 0755, so the cases
  // differ by the file alone.
  const std::string base = dir;
  ::chmod(dir, 0755);
  const std::string path = base + "/login.conf";
  // The mode is set after the write because opening an existing file leaves its old mode, and a
  // new file's mode depends on the umask of the process.
  const auto write = [&](const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
  };
  std::string why;
  write("[default]\nmenus = /srv/m\n", 0644);
  EXPECT_TRUE(load_trusted_config(path, getuid(), why)) << why;

  // Same text as before with the group write bit added, so the mode alone causes the refusal.
  write("[default]\nmenus = /srv/m\n", 0664);
  EXPECT_FALSE(load_trusted_config(path, getuid(), why));
  EXPECT_EQ(why, path + ": group or others may write it; ask the administrator to correct it");

  write("[default]\nmenus = /srv/m\ncolour = red\nsize = 1\n", 0644);
  EXPECT_FALSE(load_trusted_config(path, getuid(), why));
  EXPECT_EQ(why, path + ":3:1: unknown key \"colour\"");

  EXPECT_FALSE(load_trusted_config(base + "/none", getuid(), why));
  EXPECT_EQ(why, base + "/none: it does not exist; ask the administrator to correct it");

  // The owner check needs a file that is not root's, which a test run by root does not create
  // here. That run checks mode 0600 instead.
  if (getuid() != 0) {
    // The test's own file is not root's.
    write("[default]\nmenus = /srv/m\n", 0644);
    EXPECT_FALSE(load_trusted_config(path, 0, why));
  } else {
    // Readable by its trusted owner only, and still read.
    write("[default]\nmenus = /srv/m\n", 0600);
    EXPECT_TRUE(load_trusted_config(path, 0, why)) << why;
  }
  std::filesystem::remove_all(base);
}

TEST(LoginConfig, ResolveUsesThePasswdEntryOfTheUid) {
  std::string name;
  std::vector<std::string> groups;
  ASSERT_TRUE(account_of(getuid(), name, groups));
  ASSERT_FALSE(groups.empty());
  // The section is built from the first group of whoever runs the test, so no fixed account or
  // group name is needed.
  const std::string text = "[group " + groups.front() + "]\nmenus = /srv/primary\n";
  const Config c = parse_config(text);
  ASSERT_TRUE(c.valid()) << findings_text(c);
  // The environment says another user: it is never asked.
  const char* was = getenv("USER");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string user_was = was ? was : "";
  setenv("USER", "impostor", 1);
  const Resolution r = resolve(c, getuid());
  // USER is put back before the assertions: a failed ASSERT leaves the function at once and would
  // pass the false name on to later tests. A variable that was unset is removed, not set to empty.
  if (was)
    setenv("USER", user_was.c_str(), 1);
  else
    unsetenv("USER");
  ASSERT_TRUE(r.settings) << r.why;
  EXPECT_EQ(r.user, name);
  EXPECT_EQ(r.settings->menus, "/srv/primary");
  // A uid no account has.
  EXPECT_FALSE(resolve(c, 4000000000u).settings);
}

// The text uses the largest unit shown that fits: 900 is 15 * 60, and 7200 is 2 * 3600, told as 2
// h and not 120 min. Zero means there is no timeout.
TEST(LoginConfig, IdleText) {
  EXPECT_EQ(idle_text(0), "off");
  EXPECT_EQ(idle_text(15), "15 s");
  EXPECT_EQ(idle_text(900), "15 min");
  EXPECT_EQ(idle_text(7200), "2 h");
}

}  // namespace
}  // namespace ms::login
