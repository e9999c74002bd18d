// The way in that the distribution's own PAM stack of sshd gives an
// operator: Debian's /etc/pam.d/sshd runs pam_env with user_readenv=1, so
// what the operator writes in ~/.pam_environment reaches the account's
// shell whatever sshd's PermitUserEnvironment and AcceptEnv say. With
// LD_PRELOAD of a library of the operator's there, the dynamic loader of
// that shell runs the library before the shell's main.
//
// With the front as the account's shell (setup A) nothing loads it, and
// the session's first record names what the front dropped. With /bin/sh as
// the shell (setup B) the library runs in /bin/sh before anything of ours,
// which is why the login manual names the front as the shell; the loop
// that sh starts through the front still starts clean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "both_setups.hpp"
#include "escape_session.hpp"
#include "login_site.hpp"

namespace ms::test {
namespace {

#ifdef PRELOAD_MARKER_LIBRARY

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PamEnvironment : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_FAIL() << "makes an account of its own and writes its files: run as root";
    // The host's own stack, not one of the test's.
    const std::string pam = read_text("/etc/pam.d/sshd");
    ASSERT_NE(pam.find("user_readenv=1"), std::string::npos)
        << "/etc/pam.d/sshd does not read ~/.pam_environment: this is Debian's way in";
    site_ = std::make_unique<LoginSite>();
    use_env_menu(*site_);
    SshServer::Options options = login_options(*site_, GetParam());
    options.use_pam = true;
    server_ = std::make_unique<SshServer>(options);
    ASSERT_EQ(server_->problem(), "");
  }

  std::unique_ptr<LoginSite> site_;
  std::unique_ptr<SshServer> server_;
};

TEST_P(PamEnvironment, ALibraryInPamEnvironmentNeverLoadsIntoTheLoop) {
  const Owner op = owner_of(server_->user());
  const fs::path home = server_->home();
  write_as(home / ".pam_environment",
           "LD_PRELOAD DEFAULT=" PRELOAD_MARKER_LIBRARY
           "\n"
           "GLIBC_TUNABLES DEFAULT=glibc.malloc.check=3\n",
           op);
  const EnvSession s = env_session(*server_, *site_, {});
  ASSERT_TRUE(s.menu_shown && s.job_ran) << s.output << server_->log();
  EXPECT_TRUE(s.ended) << s.output;
  EXPECT_EQ(env_value(s.env, "LD_PRELOAD"), "(unset)");

  // The library marks each program it is loaded into, in the folder the
  // program starts in: the account's home, where sshd starts its shell.
  const std::string loaded = read_text(home / "PRELOADED");
  if (GetParam() == Setup::login_shell) {
    EXPECT_EQ(loaded, "") << "the library was loaded";
  } else {
    EXPECT_EQ(loaded, fs::canonical("/bin/sh").string() + "\n")
        << "/bin/sh, and only it, loads the library";
  }
  const std::string records = site_->records();
  const std::string start = records.substr(0, records.find('\n'));
  EXPECT_NE(start.find("event=session_start "), std::string::npos) << records;
  EXPECT_NE(start.find(" dropped="), std::string::npos) << start;
  EXPECT_NE(start.find("LD_PRELOAD"), std::string::npos) << start;
  EXPECT_NE(start.find("GLIBC_TUNABLES"), std::string::npos) << start;
  EXPECT_EQ(start.find("malloc"), std::string::npos) << "a value reached the record: " << start;
}

INSTANTIATE_TEST_SUITE_P(Setups, PamEnvironment,
                         ::testing::Values(Setup::login_shell, Setup::sh_shell), setup_param_name);

#endif

}  // namespace
}  // namespace ms::test
