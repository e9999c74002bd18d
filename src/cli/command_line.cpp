/*
 * Turns a program's arguments into a Parsed value and writes the replies common to the programs.
 * parse makes a Parser that walks the arguments once, looks options up in the program's table and
 * stops at the first refusal, --help or --version. answer then prints help, version or refusal
 * text, or returns nothing so that the caller goes on.
 */
#include "cli/command_line.hpp"

#include <cstdio>

#include "version.hpp"

namespace ms::cli {
namespace {

const OptionInfo* find_short(const ProgramInfo& program, char c) {
  for (const OptionInfo& o : program.options)
    if (o.short_name != '\0' && o.short_name == c) return &o;
  return nullptr;
}

const OptionInfo* find_long(const ProgramInfo& program, std::string_view name) {
  for (const OptionInfo& o : program.options)
    if (!o.long_name.empty() && o.long_name == name) return &o;
  return nullptr;
}

std::string option_name(const OptionInfo& o) {
  if (o.short_name != '\0') return std::string("-") + o.short_name;
  return "--" + std::string(o.long_name);
}

// Reads the arguments once, left to right; each step takes one argument (and
// the next, for an option's value) and says whether parsing goes on.
class Parser {
 public:
  Parser(const ProgramInfo& program, std::span<const std::string> args)
      : program_(program), args_(args) {}

  Parsed run() {
    for (; i_ < args_.size(); ++i_)
      if (!step(args_[i_])) break;
    // Checked only when nothing stopped the loop, so that an earlier refusal or --help stands.
    // With the default limit, the largest size_t, it cannot trigger.
    if (p_.action == Parsed::Action::run && p_.operands.size() > program_.max_operands)
      refuse("unexpected argument '" + shown(p_.operands[program_.max_operands]) + "'");
    return std::move(p_);
  }

 private:
  bool step(const std::string& a) {
    // The size test makes an empty argument and a lone "-" operands, and lets the code below read
    // a[1].
    if (options_ended_ || a.size() < 2 || a[0] != '-') {
      p_.operands.push_back(a);
      return true;
    }
    if (a == "--") {
      options_ended_ = true;
      return true;
    }
    return a[1] == '-' ? long_option(a) : short_bundle(a);
  }

  // Returns false so that a step can record the error and stop the loop in one return statement.
  bool refuse(std::string why) {
    p_.action = Parsed::Action::refuse;
    p_.error = std::move(why);
    return false;
  }

  // The next argument as the value of the option before it, when there is one.
  bool take_next(int id) {
    if (i_ + 1 >= args_.size()) return false;
    // Moving i_ on keeps run from reading the value again. The value is taken as it stands, even
    // when it begins with "-".
    p_.options.push_back({id, args_[++i_]});
    return true;
  }

  bool long_option(const std::string& a) {
    const std::size_t eq = a.find('=');
    const bool joined = eq != std::string::npos;
    // In "--directory=DIR" eq is 11, so 9 characters from position 2 give "directory".
    const std::string_view name =
        std::string_view(a).substr(2, joined ? eq - 2 : std::string::npos);
    if (name == "help" || name == "version") {
      if (joined) return refuse("option '--" + std::string(name) + "' takes no value");
      p_.action = name == "help" ? Parsed::Action::help : Parsed::Action::version;
      return false;
    }
    const OptionInfo* o = find_long(program_, name);
    // Without "=", eq is npos and the whole argument is shown; otherwise the value is left out.
    if (o == nullptr) return refuse("unknown option '" + shown(a.substr(0, eq)) + "'");
    if (o->value.empty()) {
      if (joined) return refuse("option '--" + std::string(name) + "' takes no value");
      p_.options.push_back({o->id, ""});
    } else if (joined) {
      p_.options.push_back({o->id, a.substr(eq + 1)});
    } else if (!take_next(o->id)) {
      return refuse("option '--" + std::string(name) + "' needs a " + std::string(o->value));
    }
    return true;
  }

  // A bundle of short options; one that takes a value takes the rest of
  // the bundle, or the next argument.
  bool short_bundle(const std::string& a) {
    for (std::size_t j = 1; j < a.size(); ++j) {
      const OptionInfo* o = find_short(program_, a[j]);
      if (o == nullptr) return refuse("unknown option '-" + shown(a.substr(j, 1)) + "'");
      if (o->value.empty()) {
        p_.options.push_back({o->id, ""});
        continue;
      }
      // With u a flag and C taking a value, "-uCDIR" reaches C at j = 2 and takes "DIR"; "-uC"
      // takes the next argument.
      if (j + 1 < a.size()) {
        p_.options.push_back({o->id, a.substr(j + 1)});
      } else if (!take_next(o->id)) {
        return refuse("option '" + option_name(*o) + "' needs a " + std::string(o->value));
      }
      break;
    }
    return true;
  }

  const ProgramInfo& program_;
  std::span<const std::string> args_;
  std::size_t i_ = 0;
  bool options_ended_ = false;
  Parsed p_;
};

}  // namespace

std::string shown(std::string_view arg, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    // Tested before each byte, so text of exactly `limit` bytes gets no "...", and an escape begun
    // just below the limit may run up to three bytes past it.
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(arg[i]);
    if (c < 32 || c == 127) {
      char buf[8];
      // Byte 27 becomes \033: four characters and the terminating zero, which fit in buf.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Parsed parse(const ProgramInfo& program, std::span<const std::string> args) {
  // The result holds its own copies of the strings, so it may outlive `args`.
  return Parser(program, args).run();
}

namespace {

// "NAME SYNOPSIS", appended to `line`.
void append_invocation(std::string& line, const ProgramInfo& program) {
  line += program.name;
  if (!program.synopsis.empty()) {
    line += ' ';
    line += program.synopsis;
  }
}

}  // namespace

std::string usage_line(const ProgramInfo& program) {
  std::string line = "Usage: ";
  append_invocation(line, program);
  return line;
}

std::string refusal(const ProgramInfo& program, std::string_view error) {
  std::string line(program.name);
  line += ": ";
  line += error;
  line += " (usage: ";
  append_invocation(line, program);
  line += "; try --help)\n";
  return line;
}

std::string help_text(const ProgramInfo& program) {
  return usage_line(program) + "\n" + std::string(program.help);
}

std::string version_text(const ProgramInfo& program) {
  return std::string(program.name) + " " + kVersion + "\n";
}

std::optional<int> answer(const ProgramInfo& program, const Parsed& cmd, std::ostream& out,
                          std::ostream& err, int io_status) {
  switch (cmd.action) {
    case Parsed::Action::help:
      // Flushed before the stream is tested, so that a failed write shows in the status.
      out << help_text(program) << std::flush;
      return out ? 0 : io_status;
    case Parsed::Action::version:
      out << version_text(program) << std::flush;
      return out ? 0 : io_status;
    case Parsed::Action::refuse:
      err << refusal(program, cmd.error) << std::flush;
      return kExitUsage;
    case Parsed::Action::run:
      break;
  }
  return std::nullopt;
}

}  // namespace ms::cli
