/*
 * Runs a program on a pty and mirrors what it writes into an emulator that tests can query. The
 * constructor makes the scratch directory, sizes the emulator, ties the child's output callback to
 * it, and records the terminal's modes before starting the program. Output reaches the emulator
 * while a test is reading, so the waiting methods all go through read_some. The destructor stops
 * the child before deleting its directory.
 */
#include "pty_harness.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace ms::test {

namespace {

using Clock = std::chrono::steady_clock;

// A fresh temporary working directory with the files the program reads at
// start.
std::string scratch_dir(const PtyProcess::Options& options) {
  std::string dir;
  char tmpl[] = "/tmp/menushell-pty-XXXXXX";
  // mkdtemp replaces the X's in tmpl in place. If it fails, dir stays empty, prepare is skipped
  // and the destructor removes nothing.
  if (const char* d = mkdtemp(tmpl)) dir = d;
  if (options.prepare && !dir.empty()) options.prepare(dir);
  return dir;
}

// The program starts as from a fresh login shell: every signal at its
// default, none blocked, and no core files from the signal tests.
pty::Options child_options(const std::string& program, const PtyProcess::Options& options,
                           Emulator& emu) {
  pty::Options o;
  o.rows = options.rows;
  o.cols = options.cols;
  o.program = program;
  o.env = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "COLORTERM", "LANG", "LC_CTYPE",
           "MENUSHELL_UTF8"};
  o.env.insert(o.env.end(), options.env.begin(), options.env.end());
  o.default_signals = true;
  o.keep_terminal = true;
  o.keep_output = true;
  // The callback holds a reference, so the emulator must outlive the child; PtyProcess declares
  // emu_ before child_ for this.
  o.on_output = [&emu](std::string_view chunk) { emu.feed(chunk); };
  o.end = pty::End::kill;
  return o;
}

}  // namespace

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         a.c_cc[VINTR] == b.c_cc[VINTR];
}

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args,
                       Options options)
    : dir_(scratch_dir(options)),
      emu_(options.rows, options.cols),
      child_(child_options(program, options, emu_)) {
  emu_.set_latin1(options.latin1);
  if (child_.terminal() < 0) return;
  // Both records must be taken before start, since the program may change the modes as soon as it
  // runs.
  tcgetattr(child_.terminal(), &modes_at_start_);
  stty_at_start_ = stty_settings();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  if (child_.start(argv, dir_)) pid_ = child_.pid();
}

PtyProcess::~PtyProcess() {
  child_.stop();
  if (!dir_.empty()) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

void PtyProcess::send(std::string_view bytes) {
  child_.send(bytes, pty::Ms(30000));
}

bool PtyProcess::read_some(int timeout_ms) {
  return child_.read_once(pty::Ms(timeout_ms)) > 0;
}

bool PtyProcess::wait_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    // Slices of at most 50 ms make done() run again even when no output comes, as for a file
    // appearing or the child exiting.
    read_some(static_cast<int>(std::min<long long>(left, 50)));
  }
  return true;
}

void PtyProcess::pump(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    read_some(static_cast<int>(left));
  }
}

bool PtyProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return false;
  bool ok = wait_until(
      [this] {
        if (!exited_ && child_.reap()) exited_ = true;
        return exited_;
      },
      timeout_ms);
  // What the program wrote last is still in the pty.
  while (read_some(20)) {
  }
  return ok;
}

void PtyProcess::kill(int sig) {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !exited_) child_.signal(sig);
}

void PtyProcess::hang_up() {
  child_.hang_up();
}

void PtyProcess::resize(int rows, int cols) {
  // The emulator changes first, so a redraw prompted by the new pty size lands on a screen of that
  // size.
  emu_.resize(rows, cols);
  child_.resize(rows, cols);
}

std::string PtyProcess::stty_settings() const {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(child_.terminal(), 0);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("stty", "stty", "-g", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this close the parent would itself hold the write end open and the read loop would
  // never see end of file.
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "stty failed";
}

termios PtyProcess::modes_now() const {
  termios t{};
  tcgetattr(child_.terminal(), &t);
  return t;
}

}  // namespace ms::test
