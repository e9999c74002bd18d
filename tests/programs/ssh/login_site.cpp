#include "login_site.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ms::test {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

}  // namespace

const char* setup_name(Setup setup) {
  switch (setup) {
    case Setup::login_shell:
      return "A";
    case Setup::sh_shell:
      return "B";
    case Setup::pam:
      return "C";
  }
  return "?";
}

LoginSite::LoginSite(const std::string& menu, const std::vector<std::string>& settings) {
  std::string pattern = "/tmp/menushell-ssh-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  ::chmod(base_.c_str(), 0755);
  fs::create_directory(menus());
  ::chmod(menus().c_str(), 0755);
  write_menu_file("MAIN.MNU", menu);
  // The account writes its own records here; the folder is sticky, as /tmp.
  fs::create_directory(base_ / "audit");
  ::chmod((base_ / "audit").c_str(), 01777);
  std::string conf =
      "[default]\nmenus = " + menus().string() + "\naudit = file:" + audit().string() + "\n";
  for (const std::string& line : settings) conf += line + "\n";
  write_file(this->conf(), conf, 0644);
}

LoginSite::~LoginSite() {
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void LoginSite::write_menu_file(const std::string& name, const std::string& bytes,
                                mode_t mode) const {
  write_file(menus() / name, bytes, mode);
}

std::string LoginSite::records() const {
  std::ifstream in(audit());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void LoginSite::clear_records() const {
  std::error_code ec;
  fs::remove(audit(), ec);
}

std::string force_command(const LoginSite& site) {
  std::string command = kFront + " --login --config " + site.conf();
  if (::geteuid() != 0) {
    const passwd* pw = ::getpwuid(::getuid());
    command += std::string(" --trusted-owner ") + (pw ? pw->pw_name : "");
  }
  return command;
}

std::vector<std::string> reference_block(const std::string& force) {
  return {"ForceCommand " + force, "DisableForwarding yes", "PermitTunnel no",
          "PermitUserRC no",       "PermitTTY yes",         "AcceptEnv LANG LC_*",
          "MaxSessions 1",         "ClientAliveInterval 15"};
}

SshServer::Options login_options(const LoginSite& site, Setup setup,
                                 const std::vector<std::string>& more_match,
                                 const std::vector<std::string>& global, const std::string& sftp) {
  SshServer::Options options;
  options.match_lines = reference_block(force_command(site));
  options.match_lines.insert(options.match_lines.end(), more_match.begin(), more_match.end());
  options.global_lines = global;
  options.global_lines.push_back("PermitUserEnvironment no");
  options.login_shell = setup == Setup::sh_shell ? "/bin/sh" : kFront;
  options.use_pam = setup == Setup::pam;
  options.sftp = sftp;
  return options;
}

std::vector<std::string> ssh_argv(const SshServer& server, const std::vector<std::string>& extra,
                                  const std::vector<std::string>& command) {
  std::vector<std::string> argv = {kSsh};
  for (const std::string& a : server.login_args(extra, command)) argv.push_back(a);
  return argv;
}

LoginServers::LoginServers(std::string menu, std::vector<std::string> settings,
                           std::vector<std::string> more_match)
    : menu_(std::move(menu)), settings_(std::move(settings)), more_match_(std::move(more_match)) {}

LoginServers::One& LoginServers::get(Setup setup) {
  One& one = ones_[static_cast<int>(setup)];
  if (!one.site) {
    one.site = std::make_unique<LoginSite>(menu_, settings_);
    one.server = std::make_unique<SshServer>(login_options(*one.site, setup, more_match_));
  }
  return one;
}

LoginSite& LoginServers::site(Setup setup) {
  return *get(setup).site;
}

SshServer& LoginServers::server(Setup setup) {
  return *get(setup).server;
}

std::string LoginServers::problem(Setup setup) {
  return setup_problem(setup).empty() ? server(setup).problem() : setup_problem(setup);
}

std::string setup_problem(Setup setup) {
  // Only an account the fixture makes can have a login shell of ours.
  if (setup != Setup::sh_shell && ::geteuid() != 0)
    return needs_root(std::string("setup ") + setup_name(setup) + " (" + kFront +
                      " as the login shell)");
  return "";
}

}  // namespace ms::test
