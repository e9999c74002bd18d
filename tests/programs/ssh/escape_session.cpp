#include "escape_session.hpp"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace ms::test {

namespace fs = std::filesystem;

fs::path out_folder(const LoginSite& site) {
  return site.base() / "out";
}

namespace {

fs::path env_file(const LoginSite& site) {
  return out_folder(site) / "env.txt";
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

void use_env_menu(const LoginSite& site, const std::string& more_items) {
  fs::create_directories(marks(site));
  ::chmod(out_folder(site).c_str(), 0777);
  ::chmod(marks(site).c_str(), 0777);
  site.write_menu_file("MAIN.MNU", std::string("A,") + kEnvItem + ",env > " +
                                       env_file(site).string() + "\r\n" + more_items);
}

fs::path marks(const LoginSite& site) {
  return out_folder(site) / "marks";
}

std::vector<std::string> marks_left(const LoginSite& site) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(marks(site), ec))
    names.push_back(e.path().filename().string());
  return names;
}

std::string mark_command(const LoginSite& site, const std::string& name) {
  return "touch " + (marks(site) / name).string();
}

std::string mark_script(const LoginSite& site, const std::string& name) {
  const fs::path path = out_folder(site) / (name + ".sh");
  std::ofstream(path) << "#!/bin/sh\n" << mark_command(site, name) << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

EnvSession env_session(const SshServer& server, const LoginSite& site,
                       const std::vector<std::string>& extra, PtyProcess::Options options) {
  EnvSession s;
  std::error_code ec;
  fs::remove(env_file(site), ec);
  site.clear_records();
  std::vector<std::string> args = {"-tt"};
  args.insert(args.end(), extra.begin(), extra.end());
  PtyProcess client(kSsh, server.login_args(args), std::move(options));
  const auto shows = [&](const char* text) { return client.screen().contains(text); };
  // The menu starts on its idle screen; a key brings up the menu.
  if (client.wait_until([&] { return shows("Press any Key!"); }, 20000)) {
    client.send(" ");
    s.menu_shown = client.wait_until([&] { return shows(kEnvItem); }, 20000);
  }
  if (s.menu_shown) {
    client.pump(300);
    client.send("\r");
    s.job_ran = client.wait_until(
        [&] { return site.records().find("event=job_end") != std::string::npos; }, 20000);
    s.env = lines_of(env_file(site));
  }
  if (s.job_ran) {
    // After the job the menu starts again; Esc at the top menu logs out.
    client.wait_until([&] { return shows("Press any Key!") || shows(kEnvItem); }, 20000);
    client.pump(300);
    if (shows("Press any Key!")) {
      client.send(" ");
      client.wait_until([&] { return shows(kEnvItem); }, 20000);
      client.pump(300);
    }
    client.send("\x1b");
    s.ended = client.wait_exit(20000);
  }
  if (!s.ended) client.kill(SIGKILL);
  s.output = client.output();
  return s;
}

std::string screen_text(const Emulator& screen) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += screen.row_text(row);
  return text;
}

std::string env_value(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& line : env)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return "(unset)";
}

Owner owner_of(const std::string& user) {
  Owner o;
  if (const passwd* pw = ::getpwnam(user.c_str())) o = {pw->pw_uid, pw->pw_gid};
  return o;
}

void write_as(const fs::path& path, const std::string& text, const Owner& owner, mode_t mode) {
  std::error_code ec;
  if (!fs::exists(path.parent_path(), ec)) {
    fs::create_directories(path.parent_path(), ec);
    ::chown(path.parent_path().c_str(), owner.uid, owner.gid);
    ::chmod(path.parent_path().c_str(), 0700);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chown(path.c_str(), owner.uid, owner.gid);
  ::chmod(path.c_str(), mode);
}

}  // namespace ms::test
