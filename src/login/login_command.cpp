#include "login/login_command.hpp"

#include <sys/stat.h>

#include <vector>

#include "cli/command_line.hpp"
#include "login/names.hpp"

namespace ms::login {
namespace {

// Leaves config and trusted_owner empty; a caller that knows them fills them in afterwards.
LoginCall refuse(std::string what, std::string why) {
  LoginCall c;
  c.mode = LoginCall::Mode::refused;
  c.what = std::move(what);
  c.why = std::move(why);
  return c;
}

std::vector<std::string_view> split_on(std::string_view v, char by) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = std::min(v.find(by, at), v.size());
    parts.push_back(v.substr(at, end - at));
    if (end == v.size()) return parts;
    at = end + 1;
  }
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The real arguments of login mode: --login, --config FILE and
// --trusted-owner NAME, each at most once, the value as the next argument
// or after '='. False (and `why`) for anything else.
bool take_options(std::span<const std::string> args, LoginCall& call, std::string& why) {
  bool login = false, config = false, owner = false;
  auto fail = [&why](std::string text) {
    why = std::move(text);
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::size_t eq = a.find('=');
    // Without a '=' eq is npos and substr gives the whole argument. The first '=' splits, so
    // --config=/a=b has the value /a=b.
    const std::string name = a.substr(0, eq);
    if (name == "--login" && eq == std::string::npos) {
      if (login) return fail("--login given twice");
      login = true;
      continue;
    }
    if (name != "--config" && name != "--trusted-owner") {
      return fail("the argument '" + cli::shown(a) + "' is not one of login mode's");
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(name + " needs a value");
    }
    bool& seen = name == "--config" ? config : owner;
    if (seen) return fail(name + " given twice");
    seen = true;
    if (value.empty()) return fail(name + " needs a value");
    (name == "--config" ? call.config : call.trusted_owner) = value;
  }
  return true;
}

// "FRONT --login" or "FRONT --login --config FILE", FILE a plain absolute
// path, FRONT the front's path or the loop's.
bool forced_command(std::string_view command, const LoginPlaces& places, LoginCall& call) {
  const std::vector<std::string_view> w = split_on(command, ' ');
  if (w.size() != 2 && w.size() != 4) return false;
  if ((w[0] != places.front && w[0] != places.loop) || w[1] != "--login") return false;
  if (w.size() == 4) {
    if (w[2] != "--config" || !plain_absolute_path(w[3])) return false;
    call.config = std::string(w[3]);
  }
  return true;
}

// Joins without quoting, so the text is fit for a record but cannot be split back into the same
// arguments.
std::string command_line(std::span<const std::string> args) {
  std::string s;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) s += ' ';
    s += args[i];
  }
  return s;
}

// The names of the front's argument: names of [A-Za-z0-9_] and %HH
// escapes, joined by commas, the last one "..." when the list was cut.
bool dropped_names(std::string_view v) {
  const std::vector<std::string_view> names = split_on(v, ',');
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string_view name = names[n];
    if (name == "..." && n + 1 == names.size()) continue;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
        continue;
      if (c != '%' || i + 2 >= name.size() || !hex_digit(name[i + 1]) || !hex_digit(name[i + 2]))
        return false;
      i += 2;
    }
  }
  return true;
}

}  // namespace

LoginCall login_call(std::span<const std::string> args, const char* ssh_original_command,
                     bool stdin_is_terminal, bool account_shell, const LoginPlaces& places) {
  // The front's argument comes last, after argv[0] at least; it is taken
  // off before anything else reads the command line.
  std::optional<std::string> dropped_env;
  constexpr std::string_view kOption = kDroppedEnvOption;
  if (args.size() >= 2 && args.back().starts_with(kOption)) {
    const std::string_view value = std::string_view(args.back()).substr(kOption.size());
    if (dropped_names(value)) {
      dropped_env = std::string(value);
      args = args.first(args.size() - 1);
    }
  }
  const bool dash = !args.empty() && args[0].starts_with('-');
  const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
  bool has_login = false, has_c = false;
  for (const std::string& a : rest) {
    has_login = has_login || a == "--login";
    has_c = has_c || (a.starts_with("-c") && !a.starts_with("--"));
  }
  if (!dash && !has_login && !has_c && !account_shell && !dropped_env) return LoginCall{};

  LoginCall call;
  call.mode = LoginCall::Mode::login;
  call.config = std::string(places.default_config);
  call.dropped_env = dropped_env;
  if (has_c) {
    // Only the shell's own form: "-c COMMAND" and nothing else.
    if (rest.size() != 2 || rest[0] != "-c" || !forced_command(rest[1], places, call)) {
      LoginCall refused =
          refuse(command_line(args), "a command other than the menus was asked for");
      refused.config = std::string(places.default_config);
      refused.dropped_env = dropped_env;
      return refused;
    }
  } else if (std::string why; !take_options(rest, call, why)) {
    LoginCall refused = refuse(command_line(args), why);
    refused.dropped_env = dropped_env;
    return refused;
  }
  // These keep the options, so that the refusal is recorded where the
  // settings file asked.
  LoginCall refused;
  if (ssh_original_command != nullptr)
    refused = refuse(ssh_original_command, "the SSH client asked for a command");
  else if (!stdin_is_terminal)
    refused = refuse(command_line(args), "the session has no terminal");
  else
    return call;
  refused.config = call.config;
  refused.trusted_owner = call.trusted_owner;
  refused.dropped_env = dropped_env;
  return refused;
}

bool forced_command_form(std::string_view command, std::string_view program, std::string& config) {
  LoginCall call;
  if (!forced_command(command, LoginPlaces{program, program, ""}, call)) return false;
  if (!call.config.empty()) config = call.config;
  return true;
}

bool same_program(const char* shell, std::string_view program) {
  if (shell == nullptr || shell[0] == '\0' || program.empty()) return false;
  if (program == shell) return true;
  struct stat a, b;
  return ::stat(shell, &a) == 0 && ::stat(std::string(program).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace ms::login
