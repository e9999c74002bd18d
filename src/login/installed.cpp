/*
 * Gives out the paths set in install_paths.hpp through plain functions, so that a caller needs
 * only their declarations and not the constants themselves.
 */
#include "login/installed.hpp"

#include "install_paths.hpp"

namespace ms::login {

const char* installed_loop() {
  return install_paths::kLoop;
}

const char* installed_menushell() {
  return install_paths::kMenushell;
}

const char* installed_check() {
  return install_paths::kCheck;
}

const char* installed_nologin() {
  return install_paths::kNologin;
}

const char* installed_login_shell() {
  return install_paths::kLoginShell;
}

const char* default_login_conf() {
  return install_paths::kLoginConf;
}

}  // namespace ms::login
