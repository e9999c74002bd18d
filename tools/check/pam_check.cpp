/*
 * Finds the pam_env.so lines that read a user's own environment file when one account logs in
 * through given PAM services. One Reader walks the auth stack and then the session stack of each
 * service, splitting each file into token lines and following includes by recursion. Lines of
 * pam_succeed_if.so are evaluated for the account, and their outcome sets the jump or the end in a
 * Stack, which included files share and a substack gets afresh. A pam_env.so line that is reached
 * goes into the report, as does a file that could not be followed.
 */
#include "pam_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "toolkit/tool_files.hpp"

namespace ms::check {
namespace {

// PAM service files are a few kilobytes; a larger one is not read, and
// neither are more modules or files in one stack than this, or includes
// deeper (as Linux-PAM's own limit).
constexpr std::uint64_t kMaxFileBytes = 256u << 10;
constexpr std::size_t kMaxModules = 4096;
// The service's own file counts as a read, so the 257th file of one stack is refused.
constexpr std::size_t kMaxReads = 256;
constexpr int kMaxDepth = 16;

// pam_env(8) of Linux-PAM 1.5: user_readenv is off unless given as 1.
constexpr bool kUserReadenvDefault = false;
constexpr std::string_view kDefaultEnvfile = ".pam_environment";

struct PamLine {
  int line = 0;
  std::vector<std::string> tokens;
};

// The lines of a PAM file as Linux-PAM reads them: a backslash before a
// line end joins the next line, "#" starts a comment, and "[...]" is one
// token with the blanks inside it.
std::vector<PamLine> pam_lines(std::string_view text) {
  std::vector<PamLine> out;
  PamLine cur;
  int line = 1;
  std::string token;
  bool comment = false, bracket = false;
  const auto end_token = [&] {
    if (!token.empty()) cur.tokens.push_back(std::move(token));
    // A moved-from string has no specified content, so it is emptied before the next token is
    // gathered.
    token.clear();
  };
  // The loop runs one step past the text and sees a line end there, so a last line without one is
  // still stored.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\n';
    // This test comes before the comment test, so a comment ending in a backslash runs on into the
    // next line. Outside brackets the join also separates tokens; inside them the token simply
    // goes on.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      ++line;
      if (!bracket) end_token();
      continue;
    }
    // A line end closes a bracket left open, so that a missing "]" cannot swallow the lines after
    // it.
    if (c == '\n') {
      bracket = false;
      comment = false;
      end_token();
      if (!cur.tokens.empty()) out.push_back(std::move(cur));
      cur = PamLine{};
      ++line;
      continue;
    }
    if (comment) continue;
    if (cur.tokens.empty() && token.empty() && !bracket) cur.line = line;
    // Brackets are looked at before "#" and blanks, which are therefore plain characters inside
    // them. A "[" opens one only as the first character of a token.
    if (bracket) {
      token += c;
      if (c == ']') bracket = false;
    } else if (c == '#') {
      comment = true;
      end_token();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      end_token();
    } else {
      if (c == '[' && token.empty()) bracket = true;
      token += c;
    }
  }
  return out;
}

std::string leaf(const std::string& path) {
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
  return path.substr(path.rfind('/') + 1);
}

// The actions of a "[value=action ...]" control.
std::map<std::string, std::string> actions_of(const std::string& control) {
  std::map<std::string, std::string> out;
  // A plain control such as "required" gives an empty map, which module() takes to mean that there
  // are no actions to follow. "[default=1 success=ignore]" gives default → 1 and success → ignore;
  // a repeated value keeps its last action.
  if (control.size() < 2 || control.front() != '[') return out;
  const std::string_view inner = std::string_view(control).substr(1, control.size() - 2);
  std::size_t at = 0;
  while (at < inner.size()) {
    while (at < inner.size() && (inner[at] == ' ' || inner[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < inner.size() && inner[end] != ' ' && inner[end] != '\t') ++end;
    const std::string_view pair = inner.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos)
      out[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
    at = end;
  }
  return out;
}

std::optional<long long> number(std::string_view s) {
  // Eighteen digits always fit a long long, so the sum below cannot overflow. A sign or a word
  // such as "ignore" gives nullopt.
  if (s.empty() || s.size() > 18) return std::nullopt;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Whether the conditions of a pam_succeed_if.so line hold for `a` in
// `service`; nullopt when one of them is not understood here.
std::optional<bool> succeeds(const std::vector<std::string>& args, std::size_t from,
                             const Account& a, const std::string& service) {
  static const char* const kFlags[] = {"debug",      "use_uid",       "quiet",
                                       "quiet_fail", "quiet_success", "audit"};
  std::vector<std::string_view> words;
  for (std::size_t i = from; i < args.size(); ++i) {
    if (std::find(std::begin(kFlags), std::end(kFlags), args[i]) != std::end(kFlags)) continue;
    words.emplace_back(args[i]);
  }
  // Once the flags are dropped, conditions come as field, operator and value: "quiet user
  // notingroup ops" leaves one group of three. Any other count is not understood.
  if (words.empty() || words.size() % 3 != 0) return std::nullopt;
  bool all = true;
  for (std::size_t i = 0; i < words.size(); i += 3) {
    const std::string_view field = words[i], op = words[i + 1], value = words[i + 2];
    std::optional<bool> holds;
    const auto in_list = [&](std::string_view name) {
      for (std::size_t at = 0;;) {
        const std::size_t colon = value.find(':', at);
        // In the last part `colon` is npos, and the oversized length is cut by substr to what is
        // left of the value.
        if (value.substr(at, colon - at) == name) return true;
        if (colon == std::string_view::npos) return false;
        at = colon + 1;
      }
    };
    if (field == "user" || field == "shell" || field == "home" || field == "service") {
      const std::string_view mine = field == "user"    ? std::string_view(a.name)
                                    : field == "shell" ? std::string_view(a.shell)
                                    : field == "home"  ? std::string_view(a.home)
                                                       : std::string_view(service);
      const bool member = std::find(a.groups.begin(), a.groups.end(), value) != a.groups.end();
      if (op == "=") holds = mine == value;
      if (op == "!=") holds = mine != value;
      if (op == "in") holds = in_list(mine);
      if (op == "notin") holds = !in_list(mine);
      if (field == "user" && op == "ingroup") holds = member;
      if (field == "user" && op == "notingroup") holds = !member;
    } else if (field == "uid" || field == "gid") {
      const std::optional<long long> n = number(value);
      const long long mine = field == "uid" ? static_cast<long long>(a.uid) : a.gid;
      if (n) {
        if (op == "<" || op == "lt") holds = mine < *n;
        if (op == "<=" || op == "le") holds = mine <= *n;
        if (op == "eq") holds = mine == *n;
        if (op == ">=" || op == "ge") holds = mine >= *n;
        if (op == ">" || op == "gt") holds = mine > *n;
        if (op == "ne") holds = mine != *n;
      }
    }
    // `holds` is still empty for an unknown field or operator, or a uid that is not a number. One
    // such condition makes the whole answer unknown, even after a condition that is already false.
    if (!holds) return std::nullopt;
    all = all && *holds;
  }
  return all;
}

// Where the modules of one stack stand: how many are still jumped over,
// and whether the stack has ended.
struct Stack {
  long long skip = 0;
  bool ended = false;
};

// Keeps references to the account and the report, so both must outlive it. The Stack travels as an
// argument because a substack needs its own, while the counters and the chain of open files are
// members shared by the whole recursion.
class Reader {
 public:
  Reader(std::string dir, const Account& a, PamReport& report)
      : dir_(std::move(dir)), a_(a), report_(report) {}

  // Reads a service's stacks of session and auth modules.
  void service(const std::string& name) {
    service_ = name;
    for (const char* type : {"auth", "session"}) {
      Stack st;
      modules_ = 0;
      reads_ = 0;
      file(dir_ + "/" + name, type, st, From{}, 0);
    }
  }

 private:
  std::string path_of(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : dir_ + "/" + name;
  }

  void trouble(const std::string& file, int line, Finding::Level level, std::string text) {
    // The auth and session walks can read the same files, so the same trouble would otherwise be
    // listed twice.
    for (const Finding& f : report_.trouble)
      if (f.file == file && f.line == line && f.text == text) return;
    report_.trouble.push_back({file, line, 0, level, std::move(text)});
  }

  // Where a file is read from: the include line that names it, and the
  // first include on the way from the service's own file ("FILE:LINE").
  struct From {
    std::string file;
    int line = 0;
    std::string first;
  };

  // Reads `path` whole into `text`; false when it cannot, with a warning
  // but for a service file that does not exist.
  bool read_file(const std::string& path, const From& from, std::string& text) {
    if (const std::optional<FileFailure> failed = read_whole(path, text, kMaxFileBytes)) {
      // Only the service's own file may be missing in silence. An included file that is missing is
      // reported at the line that includes it.
      if (from.file.empty() && failed->stage == FileFailure::Stage::open && failed->err == ENOENT)
        return false;
      const std::string why = failed->stage == FileFailure::Stage::too_large
                                  ? "it is larger than 256 KiB, more than a PAM file holds"
                              : failed->stage == FileFailure::Stage::not_regular
                                  ? "it is not a regular file"
                                  : std::strerror(failed->err);
      trouble(from.file.empty() ? path : from.file, from.line, Finding::Level::warning,
              "PAM reads " + path + " for the " + service_ + " service, but the check could not (" +
                  why + "): whether it reads the user's environment file was not checked");
      return false;
    }
    return true;
  }

  // The lines of `path` of module type `type`; `from` is empty for the
  // service's own file.
  void file(const std::string& path, const std::string& type, Stack& st, const From& from,
            int depth) {
    // `open_` holds only the files being read at this moment, from the service's file down to this
    // one. A file included twice side by side is therefore no loop.
    const bool loop = std::find(open_.begin(), open_.end(), path) != open_.end();
    if (loop || depth > kMaxDepth || ++reads_ > kMaxReads) {
      trouble(from.file, from.line, Finding::Level::warning,
              "this includes " + path +
                  (loop ? " within itself: Linux-PAM refuses a stack that loops, so the " +
                              service_ + " service fails"
                        : std::string(" past the ") +
                              (depth > kMaxDepth ? "16 levels of includes" : "256 files") +
                              " that the check reads") +
                  "; the rest of it was not checked");
      return;
    }
    std::string text;
    // Returning before the push keeps push and pop paired; for the same reason the loop below
    // leaves by break and not by return.
    if (!read_file(path, from, text)) return;
    open_.push_back(path);
    for (const PamLine& l : pam_lines(text)) {
      if (st.ended || modules_ > kMaxModules) break;
      const std::vector<std::string>& t = l.tokens;
      const auto include = [&](const std::string& name, Stack& in) {
        // The first include is noted once and handed down unchanged, so a line three files deep
        // still names the place in the service's own file.
        const From next{path, l.line,
                        from.first.empty() ? path + ":" + std::to_string(l.line) : from.first};
        file(path_of(name), type, in, next, depth + 1);
      };
      // This form carries no module type, so it is followed in both walks. Like "include" below,
      // it does not use up a jump: the jump is counted against the modules inside the file.
      if (t[0] == "@include") {
        if (t.size() >= 2) include(t[1], st);
        continue;
      }
      if (t.size() < 3) continue;
      // A leading "-" is not part of the type: "-session" is a session line.
      const std::string line_type = t[0][0] == '-' ? t[0].substr(1) : t[0];
      if (line_type != type) continue;
      const std::string& control = t[1];
      if (control == "include") {
        include(t[2], st);
        continue;
      }
      ++modules_;
      // With a skip of 1, the next module line of this type lowers it to 0 and is passed over, and
      // the one after it runs. A substack line that is jumped over is not opened at all.
      if (st.skip > 0) {
        --st.skip;
        continue;
      }
      if (control == "substack") {
        // Its jumps stay inside it; to the stack around it, it is one module.
        Stack inner;
        include(t[2], inner);
        continue;
      }
      module(path, l.line, line_type, t, from.first, st);
    }
    open_.pop_back();
  }

  void module(const std::string& path, int line, const std::string& type,
              const std::vector<std::string>& t, const std::string& through, Stack& st) {
    const std::string module = leaf(t[2]);
    if (module == "pam_env.so") {
      bool reads = kUserReadenvDefault;
      std::string envfile(kDefaultEnvfile);
      // Arguments follow type, control and module, hence index 3. The last setting wins, and 13 is
      // the length of "user_envfile=".
      for (std::size_t i = 3; i < t.size(); ++i) {
        if (t[i] == "user_readenv=1") reads = true;
        if (t[i] == "user_readenv=0") reads = false;
        if (t[i].starts_with("user_envfile=")) envfile = t[i].substr(13);
      }
      if (reads) report_.reads.push_back({service_, path, line, type, envfile, through});
      return;
    }
    if (module != "pam_succeed_if.so") return;
    const std::optional<bool> ok = succeeds(t, 3, a_, service_);
    if (!ok) return;  // not understood: the modules after it are taken to run
    const std::string& control = t[1];
    // Of the plain controls only these two can end the stack here, "sufficient" when the
    // conditions hold and "requisite" when they do not; others let it go on.
    if (control == "sufficient" && *ok) st.ended = true;
    if (control == "requisite" && !*ok) st.ended = true;
    const std::map<std::string, std::string> actions = actions_of(control);
    if (actions.empty()) return;
    // The outcome's own action comes before "default". For "[default=1 success=ignore]",
    // conditions that hold find "ignore", which is no number, so nothing is skipped; conditions
    // that fail find no auth_err, fall back to "default" and skip one module.
    auto it = actions.find(*ok ? "success" : "auth_err");
    if (it == actions.end()) it = actions.find("default");
    if (it == actions.end()) return;
    if (it->second == "done" || it->second == "die") st.ended = true;
    if (const std::optional<long long> n = number(it->second)) st.skip = *n;
  }

  std::string dir_;
  const Account& a_;
  PamReport& report_;
  std::string service_;
  std::vector<std::string> open_;
  std::size_t modules_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace

PamReport pam_env_reads(const std::string& pam_dir, const std::vector<std::string>& services,
                        const Account& account) {
  PamReport report;
  Reader reader(pam_dir, account, report);
  for (const std::string& s : services) reader.service(s);
  return report;
}

std::string pam_skip_line(const std::string& type, const std::string& group,
                          const std::string& user) {
  // The condition is put the other way round: a member of the group fails "notingroup", takes
  // default=1 and jumps the next line, while for others success=ignore goes on to it. Type
  // "session" and group "ops" give "session [default=1 success=ignore] pam_succeed_if.so quiet
  // user notingroup ops".
  return type + " [default=1 success=ignore] pam_succeed_if.so quiet user " +
         (group.empty() ? "!= " + user : "notingroup " + group);
}

}  // namespace ms::check
