// What only setup C shows: sshd with UsePAM runs the session modules of the
// system's sshd stack, and Debian's reads the operator's own
// ~/.pam_environment (pam_env's user_readenv=1). Its variables reach the
// login shell's environment whatever PermitUserEnvironment and AcceptEnv
// say, so LD_PRELOAD there would load a library of the operator's choosing
// into the first program of the login. None does: the session is served,
// no library of the operator's runs in any program of it, and the
// session's first record names what was dropped. The same holds when the
// file comes from a job of the menu, an editor with a fixed file name.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "escape_session.hpp"
#include "login_site.hpp"
#include "menu_session.hpp"

namespace ms::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotesItem = "Notes";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of the field `key` of the first record of `event`; "(none)"
// when there is no such record or field. A quoted value loses its quotes.
std::string record_field(const std::string& records, const std::string& event,
                         const std::string& key) {
  const std::size_t at = records.find(" event=" + event + " ");
  if (at == std::string::npos) return "(none)";
  const std::string line = records.substr(at, records.find('\n', at) - at);
  const std::size_t f = line.find(" " + key + "=");
  if (f == std::string::npos) return "(none)";
  std::size_t v = f + key.size() + 2;
  if (v < line.size() && line[v] == '"') {
    const std::size_t end = line.find('"', v + 1);
    return line.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
  }
  return line.substr(v, line.find(' ', v) - v);
}

// The names of a list such as "LD_PRELOAD,MOTD_SHOWN" (commas or blanks
// between them).
std::set<std::string> names_in(const std::string& list) {
  std::set<std::string> names;
  std::string name;
  for (char c : list + ",") {
    if (c == ',' || c == ' ') {
      if (!name.empty()) names.insert(name);
      name.clear();
    } else {
      name.push_back(c);
    }
  }
  return names;
}

std::string listed(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The marks of the library and what each holds (the program that loaded it).
std::string marks_text(const LoginSite& site) {
  std::string s;
  for (const std::string& name : marks_left(site)) s += name + ": " + read_all(marks(site) / name);
  return s;
}

// One server in setup C for the suite: the env menu and an editor item, the
// marker library in the folder where it leaves its marks.
class PamLogins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers_ = new LoginServers();
    if (!servers_->problem(Setup::pam).empty()) return;
    const LoginSite& s = servers_->site(Setup::pam);
    // A restricted editor on a fixed file, as the login manual advises.
    use_env_menu(s, std::string("B,") + kNotesItem + ",rvim " + notes(s).string() + "\r\n");
    std::error_code ec;
    fs::copy_file(SSH_PRELOAD_MARKER_LIBRARY, library(s), fs::copy_options::overwrite_existing, ec);
    ::chmod(library(s).c_str(), 0755);
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    if (const std::string why = servers_->problem(Setup::pam); !why.empty()) GTEST_FAIL() << why;
    ASSERT_TRUE(server().own_user()) << needs_root("writing the account's own files");
    ASSERT_TRUE(fs::exists(library(site()))) << library(site());
    clear_marks();
    fs::remove(pam_environment());
  }
  void TearDown() override { fs::remove(pam_environment()); }

  static fs::path notes(const LoginSite& s) { return out_folder(s) / "notes.txt"; }
  // The library lies beside the marks folder, where it leaves its marks.
  static fs::path library(const LoginSite& s) { return out_folder(s) / "libpreload_marker.so"; }

  LoginSite& site() { return servers_->site(Setup::pam); }
  SshServer& server() { return servers_->server(Setup::pam); }
  fs::path pam_environment() { return fs::path(server().home()) / ".pam_environment"; }
  void clear_marks() {
    for (const std::string& name : marks_left(site())) fs::remove(marks(site()) / name);
  }

  // A session that shows the menu, runs the env job and ends; no program
  // of it ran the library; the job saw none of the planted variables and
  // the session's record names LD_PRELOAD as dropped. The job's
  // environment, for more checks.
  std::vector<std::string> expect_served_and_dropped(const std::vector<std::string>& planted) {
    clear_marks();
    const EnvSession s = env_session(server(), site(), {});
    EXPECT_TRUE(s.menu_shown && s.job_ran) << s.output << server().log() << site().records();
    EXPECT_TRUE(s.ended) << s.output;
    EXPECT_EQ(marks_text(site()), "") << "a program of the operator's ran";
    for (const std::string& name : planted) EXPECT_EQ(env_value(s.env, name), "(unset)") << name;
    const std::string records = site().records();
    const std::string dropped = record_field(records, "session_start", "dropped");
    EXPECT_TRUE(names_in(dropped).contains("LD_PRELOAD")) << records;
    return s.env;
  }

  static inline LoginServers* servers_ = nullptr;
};

// The server is setup C for real: a login opens the PAM service file of
// the server's own name, a byte-for-byte copy of the system's sshd stack,
// and not the system's own file. (PAM reads "other" in any case, for what
// a service's file leaves out; with no file of the service it would take
// that stack alone, which reads no ~/.pam_environment.)
TEST_F(PamLogins, TheServerRunsTheSystemsSshdStackUnderItsOwnName) {
  ASSERT_EQ(server().pam_service().rfind("sshd-menushell-test-", 0), 0u) << server().pam_service();
  const fs::path service = fs::path("/etc/pam.d") / server().pam_service();
  EXPECT_EQ(read_all(service), read_all("/etc/pam.d/sshd"));
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::inotify_add_watch(fd, "/etc/pam.d", IN_OPEN), 0);
  const EnvSession s = env_session(server(), site(), {});
  std::set<std::string> opened;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) opened.insert(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  ASSERT_TRUE(s.menu_shown && s.job_ran) << s.output << server().log();
  EXPECT_TRUE(s.ended) << s.output;
  EXPECT_TRUE(opened.contains(server().pam_service())) << listed({opened.begin(), opened.end()});
  EXPECT_FALSE(opened.contains("sshd")) << listed({opened.begin(), opened.end()});
  EXPECT_TRUE(opened.contains("common-session")) << listed({opened.begin(), opened.end()});
}

// ~/.pam_environment as the operator writes it, in both forms pam_env
// reads: the library never runs, and the session is served.
TEST_F(PamLogins, ALibraryInThePamEnvironmentNeverRuns) {
  const Owner op = owner_of(server().user());
  const std::string lib = library(site()).string();
  const std::string script = mark_script(site(), "bash_env");
  struct Row {
    const char* what;
    std::string file;
    std::vector<std::string> planted;  // names the job must not see
  };
  const std::vector<Row> rows = {
      {"LD_PRELOAD DEFAULT=", "LD_PRELOAD DEFAULT=" + lib + "\n", {"LD_PRELOAD"}},
      {"LD_PRELOAD= on its own", "LD_PRELOAD=" + lib + "\n", {"LD_PRELOAD"}},
      {"beside shell variables and a PATH of the operator's",
       "BASH_ENV DEFAULT=" + script + "\nENV DEFAULT=" + script +
           "\nPATH OVERRIDE=" + out_folder(site()).string() + "\nLD_PRELOAD DEFAULT=" + lib + "\n",
       {"LD_PRELOAD", "BASH_ENV", "ENV"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_as(pam_environment(), row.file, op);
    const std::vector<std::string> env = expect_served_and_dropped(row.planted);
    EXPECT_EQ(env_value(env, "PATH").find(out_folder(site()).string()), std::string::npos)
        << "the job runs programs from the operator's PATH";
  }
}

// A job of the menu writes the file: an editor on a fixed file name still
// writes any file the operator may (here rvim's :w). The next login gets
// the variables from it, and the library still never runs.
TEST_F(PamLogins, APamEnvironmentAJobWroteChangesNothingAtTheNextLogin) {
  {
    MenuSession s(server());
    ASSERT_TRUE(s.open_menu(kNotesItem)) << s.dump();
    s.send("b\r");
    ASSERT_TRUE(s.wait_screen("notes.txt")) << s.dump();
    s.client().pump(300);
    s.send(std::string("iLD_PRELOAD DEFAULT=") + library(site()).string() + "\x1b");
    s.client().pump(300);
    s.send(":w " + pam_environment().string() + "\r");
    ASSERT_TRUE(s.wait_screen("written")) << s.dump();
    s.send(":q!\r");
    ASSERT_TRUE(s.open_menu(kNotesItem)) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_end()) << s.dump();
  }
  // The job wrote it, as the operator.
  struct stat st {};
  ASSERT_EQ(::stat(pam_environment().c_str(), &st), 0) << "the editor wrote no file";
  EXPECT_EQ(st.st_uid, owner_of(server().user()).uid);
  EXPECT_NE(read_all(pam_environment()).find("LD_PRELOAD DEFAULT="), std::string::npos);
  expect_served_and_dropped({"LD_PRELOAD"});
}

}  // namespace
}  // namespace ms::test
