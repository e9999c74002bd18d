/*
 * Builds a throwaway directory tree that imitates a Debian host with an SSH login shell deployed
 * on it, for checks to run against. The constructor writes the account, PAM, key and sshd files,
 * then points the fields of places at them and fills in a matching account. sshd itself is a small
 * shell script that prints a stored settings dump. Tests change a setting through sshd() or
 * replace a whole file through write(), and the destructor deletes the tree.
 */
#include "deploy_site.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

const char* const kDebianSshdPam =
    "# PAM configuration for the Secure Shell service\n"
    "\n"
    "# Standard Un*x authentication.\n"
    "@include common-auth\n"
    "account    required     pam_nologin.so\n"
    "@include common-account\n"
    "session [success=ok ignore=ignore module_unknown=ignore default=bad]        pam_selinux.so "
    "close\n"
    "session    required     pam_loginuid.so\n"
    "session    optional     pam_keyinit.so force revoke\n"
    "@include common-session\n"
    "session    optional     pam_motd.so  motd=/run/motd.dynamic\n"
    "session    optional     pam_motd.so noupdate\n"
    "session    optional     pam_mail.so standard noenv # [1]\n"
    "session    required     pam_limits.so\n"
    "session    required     pam_env.so # [1]\n"
    "session    required     pam_env.so user_readenv=1 envfile=/etc/default/locale\n"
    "session [success=ok ignore=ignore module_unknown=ignore default=bad]        pam_selinux.so "
    "open\n"
    "@include common-password\n";

DeploySite::DeploySite(const std::string& user, std::string conf) : user_(user) {
  // A writable array is needed because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/ms-deploy-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  dir_ = tmpl;
  if (conf.empty()) conf = at("login.conf");
  ::chmod(dir_.c_str(), 0755);
  // Parents come before children, since create_directory makes one level only: "etc" must exist
  // before "etc/pam.d".
  for (const char* d : {"etc", "etc/pam.d", "etc/ssh", "sbin", "bin", "home", "keys"}) {
    fs::create_directory(at(d));
    ::chmod(at(d).c_str(), 0755);
  }
  fs::create_directory(home());
  ::chmod(home().c_str(), 0711);
  places.login_shell = at("bin/menushell-login-shell");
  places.loop = at("bin/menushell-loop");
  write("bin/menushell-login-shell", "#!/bin/sh\n", 0755);
  write("bin/menushell-loop", "#!/bin/sh\n", 0755);
  write("keys/" + user, "ssh-ed25519 AAAA key\n");
  write("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n" + user + ":x:4000000:4000000::" + home() +
                          ":" + places.login_shell + "\n");
  write("etc/shells", "# /etc/shells: valid login shells\n/bin/sh\n/bin/bash\n");
  write("etc/ssh/sshd_config", "");
  std::string pam = kDebianSshdPam;
  // The search text includes user_readenv=1 so that it skips the earlier plain pam_env.so line.
  // The rule inserted before the match succeeds for users outside menuops and is then ignored, so
  // pam_env.so runs; for members it fails, and default=1 jumps over that one module. The two lines
  // must therefore stay adjacent.
  const std::string env_line = "session    required     pam_env.so user_readenv=1";
  pam.insert(pam.find(env_line),
             "session [default=1 success=ignore] pam_succeed_if.so quiet user notingroup "
             "menuops\n");
  write("etc/pam.d/sshd", pam);
  write("etc/pam.d/login",
        "@include common-auth\nsession required pam_env.so readenv=1\n"
        "session required pam_env.so readenv=1 envfile=/etc/default/locale\n"
        "@include common-session\n");
  write("etc/pam.d/su", "auth sufficient pam_rootok.so\nsession required pam_env.so readenv=1\n");
  for (const char* common : {"common-auth", "common-account", "common-password"})
    write(std::string("etc/pam.d/") + common, "auth required pam_permit.so\n");
  write("etc/pam.d/common-session", "session required pam_unix.so\n");
  write("sbin/sshd",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + at("sshd-args") + "\ncat " + at("sshd-T") + "\n",
        0755);
  // sshd expands %u to the user name, which leads to the key file written above under keys/.
  sshd_lines_ = "port 22\nusepam yes\nforcecommand " + places.login_shell + " --login --config " +
                conf + "\nauthorizedkeysfile " + at("keys") +
                "/%u\ndisableforwarding yes\npermittunnel no\npermituserrc no\npermittty yes\n"
                "permituserenvironment no\nacceptenv LANG\nacceptenv LC_*\nmaxsessions 1\n";
  write_sshd();

  places.passwd = at("etc/passwd");
  places.shells = at("etc/shells");
  places.pam_dir = at("etc/pam.d");
  places.sshd = at("sbin/sshd");
  places.sshd_config = at("etc/ssh/sshd_config");
  places.root = true;
  ms::check::Account a;
  a.name = user;
  // The ids must agree with the etc/passwd entry written above.
  a.uid = 4000000;
  a.gid = 4000000;
  a.gids = {4000000};
  a.groups = {"menuops"};
  a.home = home();
  a.shell = places.login_shell;
  places.account = a;
}

DeploySite::~DeploySite() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

void DeploySite::write(const std::string& rel, const std::string& text, mode_t mode) const {
  // Unlinking first means a symlink at this path is replaced rather than written through.
  const std::string p = at(rel);
  ::unlink(p.c_str());
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // mode is set.
  std::ofstream(p, std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

// Drops each line whose first word is key, then appends lines at the end. With key "acceptenv"
// both the LANG and LC_* entries go; empty lines just removes the setting.
void DeploySite::sshd(const std::string& key, const std::string& lines) {
  std::istringstream in(sshd_lines_);
  std::string kept, line;
  while (std::getline(in, line))
    if (line.substr(0, line.find(' ')) != key) kept += line + "\n";
  sshd_lines_ = kept + (lines.empty() ? "" : lines + "\n");
  write_sshd();
}

void DeploySite::write_sshd() const {
  write("sshd-T", sshd_lines_);
}
