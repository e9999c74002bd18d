// Login mode's readers on arbitrary bytes. The input is read three ways:
// as a settings file, as the lines of an incoming environment, and as the
// command of a -c.
//
// Checks: every finding has a place within the file; a file without
// findings gives every section settings with a plain absolute menu folder;
// the environment holds only the allowed names, each once, and none of its
// values holds a control byte; a -c is taken only in its one exact form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "login/login_command.hpp"
#include "login/login_config.hpp"
#include "login/login_env.hpp"
#include "login/names.hpp"
#include "scratch_files.hpp"

namespace {

using fuzz::check;

void settings_file(std::string_view text) {
  const ms::login::Config c = ms::login::parse_config(text);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const ms::login::ConfigFinding& f : c.findings)
    check(f.line >= 1 && f.line <= lines && f.column >= 1);
  if (!c.valid()) return;
  for (const ms::login::ConfigSection& s : c.sections) {
    const ms::login::Settings got = ms::login::settings_of(s, c.default_section());
    check(ms::login::plain_absolute_path(got.menus));
    check(ms::login::plain_locale_name(got.lang));
    for (const std::string& p : got.path) check(ms::login::plain_absolute_path(p));
  }
}

void environment(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> env;
  for (std::string& l : lines)
    if (l.find('\0') == std::string::npos) env.push_back(l.data());
  env.push_back(nullptr);
  ms::login::Settings settings;
  settings.path = {"/usr/bin"};
  const ms::login::LoginEnvironment e = ms::login::login_environment(
      env.data(), ms::login::Account{"op", "/home/op"}, settings, "/usr/bin/menushell-nologin");
  static const std::set<std::string> allowed = {
      "HOME",
      "USER",
      "LOGNAME",
      "SHELL",
      "PATH",
      "LANG",
      "LC_ALL",
      "LC_CTYPE",
      "LC_COLLATE",
      "LC_MESSAGES",
      "LC_MONETARY",
      "LC_NUMERIC",
      "LC_TIME",
      "LC_ADDRESS",
      "LC_IDENTIFICATION",
      "LC_MEASUREMENT",
      "LC_NAME",
      "LC_PAPER",
      "LC_TELEPHONE",
      "TERM",
      "COLORTERM",
      "TZ",
      "ESCDELAY",
      "SSH_CLIENT",
      "SSH_CONNECTION",
      "SSH_TTY",
      "MAIL",
      "LESSSECURE",
      "PAGER",
      "MANPAGER",
      "SYSTEMD_PAGERSECURE",
  };
  std::set<std::string> seen;
  for (const std::string& v : e.vars) {
    const std::size_t eq = v.find('=');
    check(eq != std::string::npos);
    check(allowed.count(v.substr(0, eq)) == 1);
    check(seen.insert(v.substr(0, eq)).second);
    for (unsigned char b : v) check(b >= 0x20 && b < 0x7F);
  }
}

void command(std::string_view text) {
  const std::string loop = "/usr/bin/menushell-loop";
  const std::string front = "/usr/lib/menushell/menushell-login-shell";
  const std::vector<std::string> args = {"menushell-loop", "-c", std::string(text)};
  const ms::login::LoginCall c =
      ms::login::login_call(args, nullptr, true, false, {loop, front, "/etc/menushell/login.conf"});
  if (c.mode != ms::login::LoginCall::Mode::login) return;
  bool forced = false;
  for (const std::string& p : {loop, front})
    forced = forced || text == p + " --login" || text == p + " --login --config " + c.config;
  check(forced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  settings_file(text);
  environment(text);
  command(text);
  return 0;
}
