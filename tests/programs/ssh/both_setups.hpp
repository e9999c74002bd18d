// A test suite run in every setup of a menu account (A, B and C of
// login_site.hpp), with one site and one server per setup kept for the
// suite's run. A suite whose menus or settings differ makes its own in
// SetUpTestSuite; one with more to do in SetUp calls BothSetups::SetUp()
// first and returns when it failed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "login_site.hpp"

namespace ms::test {

class BothSetups : public ::testing::TestWithParam<Setup> {
 protected:
  static void SetUpTestSuite() { servers_ = new LoginServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  // A setup that cannot run here fails the test.
  void SetUp() override {
    if (const std::string why = servers_->problem(GetParam()); !why.empty()) GTEST_FAIL() << why;
  }
  LoginSite& site() { return servers_->site(GetParam()); }
  SshServer& server() { return servers_->server(GetParam()); }

  static inline LoginServers* servers_ = nullptr;
};

// Every setup as a suite's parameters, named A, B and C.
inline const auto kEverySetup = ::testing::Values(Setup::login_shell, Setup::sh_shell, Setup::pam);
inline std::string setup_param_name(const ::testing::TestParamInfo<Setup>& info) {
  return setup_name(info.param);
}

}  // namespace ms::test
