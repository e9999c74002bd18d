// The installed paths login mode relies on: absolute, in one folder, each
// naming its program.
#include "login/installed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "login/names.hpp"

namespace ms::login {
namespace {

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

TEST(Installed, AbsolutePathsInOneFolder) {
  const std::string loop = installed_loop();
  EXPECT_TRUE(plain_absolute_path(loop)) << loop;
  EXPECT_TRUE(loop.ends_with("/menushell-loop"));
  EXPECT_TRUE(std::string(installed_menushell()).ends_with("/menushell"));
  EXPECT_TRUE(std::string(installed_check()).ends_with("/menushell-check"));
  EXPECT_TRUE(std::string(installed_nologin()).ends_with("/menushell-nologin"));
  for (const char* p : {installed_menushell(), installed_check(), installed_nologin()})
    EXPECT_EQ(folder_of(p), folder_of(loop)) << p;
  EXPECT_STREQ(default_login_conf(), "/etc/menushell/login.conf");
}

}  // namespace
}  // namespace ms::login
