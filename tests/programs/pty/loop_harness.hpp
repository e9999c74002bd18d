// What the tests of the batch loop share: scratch folders, the loop in a
// pseudo-terminal of 80x25 with its output kept, and waits with a limit.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty_child.hpp"

namespace ms::test::loop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline const std::string kLoop = MENUSHELL_LOOP;
inline constexpr milliseconds kTimeout{10000};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "menushell-loop-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }

  void write(const std::string& name, const std::string& bytes, bool executable = false) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
    out.close();
    if (executable) fs::permissions(path_ / name, fs::perms::owner_all, fs::perm_options::add);
  }

  std::optional<std::string> read(const std::string& name) const { return read_path(path_ / name); }
  static std::optional<std::string> read_path(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path path_;
};

// Waits up to `limit` for the child to end; kills its process group when it
// does not. Returns the wait status, or nullopt on a time-out.
inline std::optional<int> wait_child(pid_t pid, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// The loop in a pseudo-terminal of 80x25, started in `dir`. All output is
// read and kept so that the child never blocks on a full terminal.
// What a PtyLoop starts with besides the defaults.
struct LoopOptions {
  std::vector<std::string> args;      // the loop's arguments
  std::vector<std::string> env;       // "NAME=value" sets, "NAME" removes
  rlim_t file_limit = RLIM_INFINITY;  // RLIMIT_FSIZE of the loop and its programs
  std::string program = kLoop;
  // Handed over as descriptor 9 and named by MENUSHELL_STARTED_FD, as the
  // loop hands its note pipe to menushell.
  int note_fd = -1;
  std::string argv0 = {};  // the name the program is started under; empty: `program`
};

class PtyLoop {
 public:
  // `file_limit`: the largest file, in bytes, that the loop and the
  // programs it starts may write (RLIMIT_FSIZE).
  explicit PtyLoop(const fs::path& dir, rlim_t file_limit = RLIM_INFINITY)
      : PtyLoop(dir, LoopOptions{{}, {}, file_limit}) {}
  PtyLoop(const fs::path& dir, const LoopOptions& options) : child_(child_options(options)) {
    const std::string& name = options.argv0.empty() ? options.program : options.argv0;
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    if (!child_.start(argv, dir)) throw std::runtime_error("forkpty failed");
    pid_ = child_.pid();
  }

  PtyLoop(const PtyLoop&) = delete;
  PtyLoop& operator=(const PtyLoop&) = delete;

  // Reads what the terminal has received, waiting at most `wait` for it.
  void pump(milliseconds wait) { child_.read_some(wait); }

  // Pumps output until `done` holds or `limit` has passed.
  bool wait_for(const std::function<bool()>& done, milliseconds limit = kTimeout) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      pump(milliseconds(10));
    }
    return done();
  }

  // True when the program on the terminal has switched it out of line mode,
  // that is, a menushell is running and reading keys.
  bool raw() const {
    if (child_.fd() < 0) return false;
    termios t{};
    return tcgetattr(child_.fd(), &t) == 0 && (t.c_lflag & ICANON) == 0;
  }

  // The terminal's modes as they stand.
  termios modes() const {
    termios t{};
    if (child_.fd() >= 0) tcgetattr(child_.fd(), &t);
    return t;
  }

  // Waits for the terminal to be in key mode and then for its output to rest
  // for `rest`, so that a key sent next reaches the program's key reader.
  bool wait_ready(milliseconds rest = milliseconds(300)) {
    if (!wait_for([this] { return raw(); })) return false;
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
      size_t before = output().size();
      const auto quiet_until = Clock::now() + rest;
      while (Clock::now() < quiet_until) pump(milliseconds(10));
      if (output().size() == before) return raw();
    }
    return false;
  }

  void send(const std::string& keys) {
    sent_at_ = output().size();
    ASSERT_TRUE(child_.send(keys));
  }
  // How much output had come when keys were last sent: what comes after it
  // answers them.
  size_t sent_at() const { return sent_at_; }

  std::optional<int> wait_exit(milliseconds limit = kTimeout) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pump(milliseconds(10));
      if (child_.reap()) return child_.status();
    }
    return std::nullopt;
  }

  const std::string& output() const { return child_.output(); }
  pid_t pid() const { return pid_; }
  // The process group the terminal is given to now (the menu's, a job's).
  pid_t foreground() const { return child_.fd() >= 0 ? tcgetpgrp(child_.fd()) : -1; }

  // Waits for `text` in the output after position `from`.
  bool wait_text(const std::string& text, size_t from = 0, milliseconds limit = kTimeout) {
    return wait_for([&] { return output().find(text, from) != std::string::npos; }, limit);
  }

  // Closes the master side: the terminal hangs up.
  void hang_up() { child_.hang_up(); }

 private:
  static pty::Options child_options(const LoopOptions& options) {
    pty::Options o;
    o.program = options.program;
    o.env = {"TERM=xterm-256color", "MENUSHELL=" MENUSHELL_BINARY,
             "MENUSHELL_CHECK=" MENUSHELL_CHECK_BINARY, "COLORTERM"};
    o.env.insert(o.env.end(), options.env.begin(), options.env.end());
    o.file_limit = options.file_limit;
    if (options.note_fd >= 0) {
      o.pass_fds.emplace_back(options.note_fd, 9);
      o.env.push_back("MENUSHELL_STARTED_FD=9");
    }
    o.keep_output = true;
    o.end = pty::End::kill_group;
    return o;
  }

  pty::Child child_;
  pid_t pid_ = -1;
  size_t sent_at_ = 0;
};

inline size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace ms::test::loop
