/*
 * Runs an ssh client inside a pseudo-terminal and looks at a login from both ends: what the client
 * received, and what the account leaves on the host. The waits hand a condition on the emulated
 * screen or on the raw output to the client's wait_until, and say whether it came true in time.
 * The other functions read /proc, /tmp and the audit records afresh at each call, so a result is a
 * snapshot that may change while a session still runs. Tests write the settings before they start
 * a session, since it reads them at its start.
 */
#include "menu_session.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ms::test {

namespace fs = std::filesystem;

MenuSession::MenuSession(const SshServer& server, int rows, int cols) {
  PtyProcess::Options options;
  options.rows = rows;
  options.cols = cols;
  client_ = std::make_unique<PtyProcess>(kSsh, server.login_args({"-tt"}), options);
}

bool MenuSession::wait_screen(std::string_view text, int timeout_ms) {
  return client_->wait_until([&] { return client_->screen().contains(text); }, timeout_ms);
}

// Text that has not been drawn yet counts as gone too, so wait for it to appear first.
bool MenuSession::wait_gone(std::string_view text, int timeout_ms) {
  return client_->wait_until([&] { return !client_->screen().contains(text); }, timeout_ms);
}

// To see only what a key press brings, take output().size() before sending it and pass that as
// `from`: with 500, a match that starts at byte 480 does not count.
bool MenuSession::wait_output(std::string_view text, std::size_t from, int timeout_ms) {
  return client_->wait_until(
      [&] {
        const std::string& out = client_->output();
        return from <= out.size() && out.find(text, from) != std::string::npos;
      },
      timeout_ms);
}

// The space goes out only once the idle screen is there. `label` should be text that the idle
// screen lacks, or the last wait could end before the menu is drawn.
bool MenuSession::open_menu(std::string_view label) {
  if (!wait_screen("Press any Key!")) return false;
  send(" ");
  return wait_screen(label);
}

std::string MenuSession::dump() const {
  std::string s = "screen:\n";
  for (int row = 1; row <= 25; ++row) s.append("|").append(screen().row_text(row)).append("|\n");
  const std::string& out = output();
  // With 1000 bytes received the dump starts at byte 400; with 600 or fewer it shows them all.
  const std::size_t tail = out.size() > 600 ? out.size() - 600 : 0;
  std::ostringstream escaped;
  for (std::size_t i = tail; i < out.size(); ++i) {
    // As an unsigned value a byte from 0x80 up stays positive, so both halves index kHex within
    // its 16 digits: Esc (0x1B) becomes \x1b.
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 0x20 && c < 0x7F) {
      escaped << out[i];
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      escaped << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  return s + "output's end: " + escaped.str() + "\n";
}

std::string shell_prompt_in(std::string_view output) {
  for (std::size_t at = 0; at < output.size();) {
    // CR and LF each end a line, so "a\r\n$ id" gives "a", an empty line that matches nothing, and
    // then "$ id", which is returned.
    std::size_t end = output.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(at, end - at);
    if (line.starts_with("$ ") || line.starts_with("# ")) return std::string(line);
    at = end + 1;
  }
  return "";
}

uid_t uid_of_user(const std::string& user) {
  const passwd* pw = ::getpwnam(user.c_str());
  return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

std::vector<std::string> processes_of(uid_t uid) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. Then no Uid line arrives, `mine` stays
    // false and the entry is skipped.
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool mine = false, zombie = false;
    while (std::getline(status, line)) {
      if (line.starts_with("State:")) zombie = line.find('Z') != std::string::npos;
      // The kernel writes State before Uid, so `zombie` is already settled when this line ends the
      // loop. The first of the numbers after "Uid:" is the real uid.
      if (line.starts_with("Uid:")) {
        std::istringstream fields(line.substr(4));
        long real = -1;
        fields >> real;
        mine = real == static_cast<long>(uid);
        break;
      }
    }
    if (!mine || zombie) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args(std::istreambuf_iterator<char>(cmdline), {});
    // The kernel separates the arguments with NUL bytes: "sh\0-c\0id\0" becomes "sh -c id ", with
    // a space at its end.
    for (char& c : args)
      if (c == '\0') c = ' ';
    found.push_back(pid + " " + args);
  }
  return found;
}

std::vector<std::string> job_folders_of(uid_t uid) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    struct stat st {};
    if (!entry.path().filename().string().starts_with("menushell-")) continue;
    // lstat does not follow links, so a symbolic link with a fitting name is not taken for a job
    // folder.
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
      found.push_back(entry.path().string());
  }
  return found;
}

void write_settings(const LoginSite& site, const std::vector<std::string>& settings) {
  std::string text = "[default]\nmenus = " + site.menus().string() +
                     "\naudit = file:" + site.audit().string() + "\n";
  for (const std::string& line : settings) text += line + "\n";
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before a caller starts a session.
  std::ofstream(site.conf(), std::ios::binary | std::ios::trunc) << text;
}

std::string marks_folder(const LoginSite& site) {
  const fs::path marks = site.base() / "marks";
  std::error_code ec;
  // The umask cuts the mode a new folder gets (022 would leave 0755), so chmod sets it afterwards,
  // also on a folder that was there before.
  fs::create_directory(marks, ec);
  ::chmod(marks.c_str(), 0777);
  return marks.string();
}

bool folder_is_empty(const std::string& dir) {
  std::error_code ec;
  // On an error is_empty returns false, so a missing or unreadable folder does not pass for an
  // empty one.
  return fs::is_empty(dir, ec);
}

std::string lines(const std::vector<std::string>& text) {
  std::string s;
  for (const std::string& line : text) s += line + "\n";
  return s;
}

std::vector<std::string> events(const LoginSite& site) {
  std::vector<std::string> out;
  std::istringstream in(site.records());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(" event=");
    // A record without the field is kept whole, so that it still counts and shows up in a
    // comparison.
    out.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return out;
}

std::string events_differ(const std::vector<std::string>& got,
                          const std::vector<std::string>& want) {
  bool same = got.size() == want.size();
  // `same` is tested first, so got[i] is read only when both lists have equal length. A wanted
  // "event=refused what=id" accepts a record that goes on with more fields.
  for (std::size_t i = 0; same && i < want.size(); ++i) same = got[i].starts_with(want[i]);
  if (same) return "";
  return "records:\n" + lines(got) + "wanted, each as a record's start:\n" + lines(want);
}

}  // namespace ms::test
