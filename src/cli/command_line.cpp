#include "cli/command_line.hpp"

#include <cstdio>

#include "version.hpp"

namespace ms::cli {
namespace {

const OptionSpec* find_short(const ProgramSpec& spec, char c) {
  for (const OptionSpec& o : spec.options)
    if (o.short_name != '\0' && o.short_name == c) return &o;
  return nullptr;
}

const OptionSpec* find_long(const ProgramSpec& spec, std::string_view name) {
  for (const OptionSpec& o : spec.options)
    if (!o.long_name.empty() && o.long_name == name) return &o;
  return nullptr;
}

std::string option_name(const OptionSpec& o) {
  if (o.short_name != '\0') return std::string("-") + o.short_name;
  return "--" + std::string(o.long_name);
}

}  // namespace

std::string shown(std::string_view arg, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(arg[i]);
    if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Parsed parse(const ProgramSpec& spec, std::span<const std::string> args) {
  Parsed p;
  auto refuse = [&p](std::string why) {
    p.action = Parsed::Action::refuse;
    p.error = std::move(why);
    return p;
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || a.size() < 2 || a[0] != '-') {
      p.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    if (a[1] == '-') {
      const std::size_t eq = a.find('=');
      const std::string_view name =
          std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (name == "help" || name == "version") {
        if (eq != std::string::npos)
          return refuse("option '--" + std::string(name) + "' takes no value");
        p.action = name == "help" ? Parsed::Action::help : Parsed::Action::version;
        return p;
      }
      const OptionSpec* o = find_long(spec, name);
      if (o == nullptr) return refuse("unknown option '" + shown(a.substr(0, eq)) + "'");
      if (o->value.empty()) {
        if (eq != std::string::npos)
          return refuse("option '--" + std::string(name) + "' takes no value");
        p.options.push_back({o->id, ""});
      } else if (eq != std::string::npos) {
        p.options.push_back({o->id, a.substr(eq + 1)});
      } else if (i + 1 < args.size()) {
        p.options.push_back({o->id, args[++i]});
      } else {
        return refuse("option '--" + std::string(name) + "' needs a " + std::string(o->value));
      }
      continue;
    }
    // A bundle of short options; one that takes a value takes the rest of
    // the bundle, or the next argument.
    for (std::size_t j = 1; j < a.size(); ++j) {
      const OptionSpec* o = find_short(spec, a[j]);
      if (o == nullptr) return refuse("unknown option '-" + shown(a.substr(j, 1)) + "'");
      if (o->value.empty()) {
        p.options.push_back({o->id, ""});
        continue;
      }
      if (j + 1 < a.size()) {
        p.options.push_back({o->id, a.substr(j + 1)});
      } else if (i + 1 < args.size()) {
        p.options.push_back({o->id, args[++i]});
      } else {
        return refuse("option '" + option_name(*o) + "' needs a " + std::string(o->value));
      }
      break;
    }
  }
  return p;
}

std::string usage_line(const ProgramSpec& spec) {
  std::string line = "Usage: " + std::string(spec.name);
  if (!spec.synopsis.empty()) {
    line += ' ';
    line += spec.synopsis;
  }
  return line;
}

std::string refusal(const ProgramSpec& spec, std::string_view error) {
  std::string line =
      std::string(spec.name) + ": " + std::string(error) + " (usage: " + std::string(spec.name);
  if (!spec.synopsis.empty()) {
    line += ' ';
    line += spec.synopsis;
  }
  return line + "; try --help)\n";
}

std::string help_text(const ProgramSpec& spec) {
  return usage_line(spec) + "\n" + std::string(spec.help);
}

std::string version_text(const ProgramSpec& spec) {
  return std::string(spec.name) + " " + kVersion + "\n";
}

}  // namespace ms::cli
