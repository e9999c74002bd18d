#include "hosts/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hosts/signals.hpp"
#include "term/start_memory.hpp"
#include "term/terminfo.hpp"

namespace ms {

namespace {

// What the signal handlers need to give the terminal back. Written only by
// the main flow, read by the handlers; the restore text is double-buffered
// so that a handler never sees one half-written.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  int wake_write = -1;
  termios saved{};
  char restore_text[2][4 * kLongestCap]{};
  volatile sig_atomic_t restore_len[2] = {0, 0};
  volatile sig_atomic_t which = 0;
  // The rest of a frame a short write left, while the main flow waits for
  // the terminal to take it (the only time a handler can run mid-frame);
  // rest_sent is set when a handler has sent it.
  const char* volatile rest = nullptr;
  volatile std::size_t rest_len = 0;
  volatile sig_atomic_t rest_sent = 0;
};
SignalState g_signal;

// The signals held back while a frame is being written, so that none can
// end or stop the program between the bytes of one sequence: all but those
// the program's own faults raise, and SIGTTOU, which a write from the
// background raises before it writes anything (held back, it would let the
// write through).
sigset_t held_while_writing() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGTTOU})
    sigdelset(&set, sig);
  return set;
}

// Writes `len` bytes of `bytes` from a signal handler; false when the
// terminal did not take them all.
bool write_from_handler(const char* bytes, std::size_t len) {
  while (len > 0) {
    ssize_t n = write(g_signal.out_fd, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

struct sigaction g_old_winch;

// For an end of the program by a signal (see signals.hpp): the modes as
// they were and the cursor shown where the screen has it, with
// async-signal-safe calls only.
//
// A frame cut short is finished first, so that the restore text is not read
// as the rest of one of its sequences; when the terminal will not take it,
// nothing more is written.
void give_back_terminal() noexcept {
  if (g_signal.active) {
    const int saved_errno = errno;
    bool clean = true;
    if (g_signal.rest != nullptr && !g_signal.rest_sent) {
      clean = write_from_handler(g_signal.rest, g_signal.rest_len);
      g_signal.rest_sent = 1;
    }
    const int w = g_signal.which;
    if (clean)
      write_from_handler(g_signal.restore_text[w],
                         static_cast<std::size_t>(g_signal.restore_len[w]));
    tcsetattr(g_signal.in_fd, TCSANOW, &g_signal.saved);
    errno = saved_errno;
  }
}

// Wakes the main flow through the pipe with a note of what happened.
void wake_main(char what) {
  int saved_errno = errno;
  ssize_t ignored = write(g_signal.wake_write, &what, 1);
  (void)ignored;
  errno = saved_errno;
}

// SIGWINCH: the size is looked at by the main flow.
void on_winch(int) {
  wake_main('w');
}

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction g_old_stop[3];
struct sigaction g_old_cont;

// Microseconds spent stopped through our own stop handler, so far.
std::atomic<std::int64_t> g_stopped_us{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Runs `handler` on `sig`, system calls going on after it; the handling
// before is kept in `old` unless null.
void catch_signal(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, old);
}

void install_stop_handler(int sig);

// SIGTSTP, SIGTTIN, SIGTTOU: give the terminal back, then stop as the
// default action would. Execution goes on here after SIGCONT.
void on_stop_signal(int sig) {
  int saved_errno = errno;
  give_back_terminal();
  struct sigaction dfl {};
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  const std::int64_t stopped_at = monotonic_us();
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
  g_stopped_us += monotonic_us() - stopped_at;
  install_stop_handler(sig);
  // In an orphaned process group the stop is discarded and no SIGCONT
  // comes: take the terminal again all the same.
  wake_main('c');
  errno = saved_errno;
}

void install_stop_handler(int sig) {
  catch_signal(sig, on_stop_signal, nullptr);
}

// SIGCONT: the main flow takes the terminal again and redraws.
void on_continue(int) {
  wake_main('c');
}

// The terminal to run on: /dev/tty (`own`: opened here), or stdin and stdout
// when they are one. False with the reason in `why` when there is none.
bool find_terminal(int& in_fd, int& out_fd, bool& own, std::string& why) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    in_fd = out_fd = fd;
    own = true;
  } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    in_fd = STDIN_FILENO;
    out_fd = STDOUT_FILENO;
  } else {
    why = std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Why a terminal of type `term` (may be null) cannot be used.
std::string cannot_address(const char* term) {
  // The name as it may be shown: printable ASCII only, and not too long.
  std::string name = term != nullptr ? term : "";
  if (name.size() > 40) name = name.substr(0, 40) + "...";
  for (char& ch : name)
    if (ch < 0x20 || ch > 0x7E) ch = '?';
  return "the terminal type '" + name +
         "' cannot move the cursor; menushell needs a full-screen terminal";
}

// Why a terminal of type `term` cannot show the highlight.
std::string cannot_highlight(const char* term) {
  std::string why = cannot_address(term);
  why.erase(why.find(" cannot move"));
  return why +
         " shows neither colours nor reverse video; menushell needs one of them for the "
         "highlight";
}

// Saves the modes of the terminal on `in_fd` in `saved`, opens the pipe the
// signal handlers wake the main flow through, and sets raw mode (`raw`).
// False with the reason in `why` when any of it fails; nothing is left
// changed or open then.
bool enter_raw_mode(int in_fd, termios& saved, termios& raw, int (&pipe_fds)[2], std::string& why) {
  if (tcgetattr(in_fd, &saved) != 0) {
    why = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = std::string("cannot set up the terminal: ") + std::strerror(errno);
    return false;
  }
  raw = saved;
  // Keys arrive byte by byte, unechoed and untranslated: Ctrl-C is the byte
  // 3, Ctrl-S and Ctrl-Q are keys, Enter is CR. Output goes out as written.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd, TCSADRAIN, &raw) != 0) {
    why = std::string("cannot set the terminal modes: ") + std::strerror(errno);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::open(std::string& why, Charset charset) {
  if (g_signal.active) {
    why = "the terminal is already in use by this program";
    return nullptr;
  }
  int in_fd = -1;
  int out_fd = -1;
  bool own = false;
  if (!find_terminal(in_fd, out_fd, own, why)) return nullptr;

  // A terminal that cannot place the cursor cannot show the screen: refuse
  // before any mode is changed, as other full-screen programs do.
  Terminfo info = read_terminfo(out_fd);
  info.caps.charset = charset;
  termios saved{};
  termios raw{};
  int pipe_fds[2] = {-1, -1};
  if (!info.addressable) {
    why = cannot_address(std::getenv("TERM"));
  } else if (!info.shows_highlight) {
    why = cannot_highlight(std::getenv("TERM"));
  } else if (enter_raw_mode(in_fd, saved, raw, pipe_fds, why)) {
    std::unique_ptr<TerminalHost> host(
        new TerminalHost(in_fd, out_fd, own, pipe_fds[0], saved, raw, std::move(info)));
    host->start(pipe_fds[1]);
    // What reading the entry and building the tables left free, in the
    // heap and deep in the stack, goes back to the system: a thousand
    // sessions would each keep it otherwise.
    release_start_memory();
    return host;
  }
  if (own) close(in_fd);
  return nullptr;
}

void TerminalHost::start(int wake_write) {
  g_signal.in_fd = in_fd_;
  g_signal.out_fd = out_fd_;
  g_signal.wake_write = wake_write;
  g_signal.saved = saved_;
  update_restore_text(1, 1);
  g_signal.active = 1;

  catch_fatal_ends(give_back_terminal);
  catch_signal(SIGWINCH, on_winch, &g_old_winch);
  for (int i = 0; i < 3; ++i) {
    sigaction(kStopSignals[i], nullptr, &g_old_stop[i]);
    // A stop signal that was ignored when we started (a shell without job
    // control) stays ignored.
    if (g_old_stop[i].sa_handler != SIG_IGN) install_stop_handler(kStopSignals[i]);
  }
  catch_signal(SIGCONT, on_continue, &g_old_cont);

  check_size();  // shows the notice on a terminal too small
  if (too_small_) {
    // A terminal that takes it is asked to grow (empty: it is not); never
    // for less than there is.
    const std::string grow =
        expand_cap(renderer_.caps().resize, std::max(rows_, int{Screen::kRows}),
                   std::max(cols_, int{Screen::kCols}));
    if (!grow.empty()) write_all(grow);
  }
}

TerminalHost::TerminalHost(int in_fd, int out_fd, bool own_fd, int wake_read, const termios& saved,
                           const termios& raw, Terminfo info)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      own_fd_(own_fd),
      wake_read_(wake_read),
      saved_(saved),
      raw_(raw),
      renderer_(std::move(info.caps)),
      // ESCDELAY: the user's lone-ESC wait, in ms, as curses programs read it.
      decoder_(std::move(info.keys), esc_timeout_us(std::getenv("ESCDELAY"))) {
  decoder_.set_charset(renderer_.caps().charset);
  // A typed byte that stands for no key rings at once, not with the next
  // frame (the program may be waiting for a key); a burst rings once.
  decoder_.set_on_unmapped([this] {
    std::int64_t now = now_us();
    if (restored_ || (dropped_bell_us_ >= 0 && now - dropped_bell_us_ < 100000)) return;
    dropped_bell_us_ = now;
    write_all(renderer_.caps().bel);
  });
}

TerminalHost::~TerminalHost() {
  restore();
  close(wake_read_);
  close(g_signal.wake_write);
  g_signal.wake_write = -1;
  if (own_fd_) close(in_fd_);
}

std::int64_t TerminalHost::now_us() const {
  return monotonic_us();
}

LocalTime TerminalHost::local_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The clock is read twice a second at the menu, the two reads microseconds
  // apart: the calendar of a second is worked out once.
  if (ts.tv_sec != local_second_) {
    local_second_ = ts.tv_sec;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local_tm_);
  }
  return local_time_from(local_tm_, static_cast<int>(ts.tv_nsec / 10000000));
}

void TerminalHost::write_all(const std::string& bytes) {
  // Bytes go out whole: a signal that would end or stop the program waits
  // until they have, except while the terminal is slow to take them, when
  // the handler is told what is left.
  static const sigset_t held = held_while_writing();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // An inherited non-blocking descriptor: wait until it takes more.
      g_signal.rest_sent = 0;
      g_signal.rest_len = bytes.size() - done;
      g_signal.rest = bytes.data() + done;
      pollfd p{out_fd_, POLLOUT, 0};
      const timespec wait{0, 100 * 1000 * 1000};
      ::ppoll(&p, 1, &wait, &before);
      g_signal.rest = nullptr;
      // A stop handler finished the frame before the program stopped.
      if (g_signal.rest_sent) break;
    } else if (!(n < 0 && errno == EINTR)) {
      break;  // the terminal is gone; nothing more can be shown
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void TerminalHost::update_restore_text(int row, int col) {
  const std::string text = renderer_.release_bytes(row, col);
  int next = 1 - g_signal.which;
  std::size_t len = std::min(text.size(), sizeof g_signal.restore_text[next]);
  std::memcpy(g_signal.restore_text[next], text.data(), len);
  g_signal.restore_len[next] = static_cast<sig_atomic_t>(len);
  g_signal.which = next;
}

void TerminalHost::check_size() {
  winsize ws{};
  int rows = 25;
  int cols = 80;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  bool changed = rows != rows_ || cols != cols_;
  rows_ = rows;
  cols_ = cols;
  bool small = rows < Screen::kRows || cols < Screen::kCols;
  // Any change of size may have reflowed or cleared the terminal: the next
  // frame redraws everything.
  if (changed || small != too_small_) {
    renderer_.invalidate();
    redraw_ = true;
  }
  too_small_ = small;
  if (too_small_ && changed) show_notice();
}

void TerminalHost::show_notice() {
  const std::string size = std::to_string(cols_) + "x" + std::to_string(rows_);
  std::vector<std::string> lines = {"menushell needs a terminal of at least 80x25;",
                                    "this one is " + size + ".",
                                    "Make it larger, or press Ctrl-C to quit."};
  // The last column is left alone: some terminals wrap when it is written.
  const std::size_t room = cols_ > 1 ? static_cast<std::size_t>(cols_ - 1) : 1;
  if (rows_ < 3 || lines[0].size() > room) lines = {"Needs 80x25, is " + size + ". Ctrl-C quits."};
  for (std::string& line : lines)
    if (line.size() > room) line.resize(room);
  write_all(renderer_.plain_lines(lines));
  renderer_.invalidate();
  redraw_ = true;
}

void TerminalHost::take_signals(const Screen* screen) {
  char buf[64];
  bool continued = false;
  for (ssize_t n; (n = read(wake_read_, buf, sizeof buf)) > 0;)
    continued = continued || std::memchr(buf, 'c', static_cast<std::size_t>(n)) != nullptr;
  if (continued) take_terminal_again(screen);
  check_size();
  if (!too_small_ && screen != nullptr) present(*screen);
}

void TerminalHost::take_terminal_again(const Screen* screen) {
  if (restored_) return;
  tcsetattr(in_fd_, TCSADRAIN, &raw_);
  continued_ = true;
  // Whatever ran meanwhile may have drawn over the screen.
  renderer_.invalidate();
  redraw_ = true;
  if (too_small_) show_notice();
  (void)screen;
}

void TerminalHost::deliver(std::vector<KeyEvent>& keys, std::vector<KeyEvent>& out) {
  if (!too_small_) {
    out.insert(out.end(), keys.begin(), keys.end());
  } else {
    // Nothing the user types behind the notice reaches the program: they
    // cannot see what it would act on. Ctrl-C is the one way out.
    bool dropped = false;
    for (const KeyEvent& k : keys) {
      if (!k.extended && k.code == key::kCtrlC)
        quit_requested_ = true;
      else
        dropped = true;
    }
    if (dropped) write_all(renderer_.caps().bel);
  }
  keys.clear();
}

void TerminalHost::decode(std::string_view bytes, std::int64_t now) {
  decoder_wake_us_ = decoder_.decode(bytes, now, decoded_);
}

void TerminalHost::catch_up(std::int64_t now, std::vector<KeyEvent>& out) {
  decode({}, now);
  deliver(decoded_, out);
}

bool TerminalHost::read_input(std::int64_t now, std::vector<KeyEvent>& out, bool& gone) {
  bool any = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      decode(std::string_view(buf, static_cast<std::size_t>(n)), now);
      any = true;
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Readable yet nothing to read: the end of input, or an error such as
      // EIO after a hang-up.
      if (!any && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) gone = true;
      break;
    }
  }
  deliver(decoded_, out);
  return any;
}

bool TerminalHost::wait_input(std::int64_t timeout_us, const Screen* screen,
                              std::vector<KeyEvent>& out) {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  timespec ts{};
  if (timeout_us >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>(timeout_us % 1000000) * 1000;
  }
  int n = ::ppoll(fds, 2, timeout_us < 0 ? nullptr : &ts, nullptr);
  if (n < 0 && errno == EINTR) {
    // A handler ran (a continue, a resize): what it noted is in the pipe
    // already, and must be seen before the wait goes on.
    take_signals(screen);
    return false;
  }
  if (n <= 0) return false;
  if (fds[1].revents != 0) take_signals(screen);
  bool got = false;
  if (fds[0].revents != 0) {
    bool gone = false;
    got = read_input(now_us(), out, gone);
    if (!got && (gone || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)) {
      // The terminal has gone away: there is nobody left to serve.
      restore();
      _exit(128 + SIGHUP);
    }
  }
  return got;
}

void TerminalHost::poll_keys(std::vector<KeyEvent>& out) {
  // Keys that come while a rest slept through is handed out belong after it.
  if (pacer_.replaying()) return;
  // Reading the clock costs as much as a whole step of a fast loop (the
  // help text goes by at three steps a line): after a reading, the next
  // boundaries pass as quiet polls, as many as lately took about
  // kClockEveryUs, so that it is still read about that often. A wait (which
  // looks at the input) ends them.
  const std::int64_t now = now_us();
  // The calls since the last reading: the quiet ones and this one.
  const std::int64_t calls = burst_ - quiet_left_ + 1;
  quiet_left_ = 0;
  const std::int64_t took = now - clock_read_us_;
  clock_read_us_ = now;
  // Twice as many while they took less; as many as fit when they took more.
  burst_ = took < kClockEveryUs ? std::min<std::int64_t>(2 * calls, kMostQuietPolls)
                                : calls * kClockEveryUs / took;
  // A burst of polls costs one system call per millisecond; keys are still
  // seen within a millisecond (and kClockEveryUs) of their arrival.
  if (now - last_poll_us_ >= 1000) {
    last_poll_us_ = now;
    wait_input(0, nullptr, out);
    catch_up(now, out);
  }
  quiet_polls_ = burst_;
}

void TerminalHost::end_quiet_polls() {
  quiet_left_ = quiet_polls_;
  quiet_polls_ = 0;
}

std::int64_t TerminalHost::wait_for(std::int64_t ticks, const Screen& screen,
                                    std::vector<KeyEvent>& out) {
  ticks = std::max<std::int64_t>(ticks, 0);
  const Pacer::Plan plan = pacer_.begin(ticks, screen);
  if (plan.release) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
  }
  // A wait that passes at once shows nothing yet: the next one that sleeps
  // presents the screen as it then stands.
  if (plan.sleep == 0) return plan.given;
  present(screen);
  const std::size_t before = out.size();
  const std::int64_t slept = sleep_for(plan.sleep, screen, out);
  bool hold = false;
  const std::int64_t passed =
      pacer_.end(plan, ticks, slept, out.size() > before || quit_requested_, hold);
  if (hold) {
    held_.assign(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    out.resize(before);
  }
  return passed;
}

std::int64_t TerminalHost::sleep_for(std::int64_t ticks, const Screen& screen,
                                     std::vector<KeyEvent>& out) {
  const std::size_t before = out.size();
  const std::int64_t length = ticks_to_us(ticks);
  continued_ = false;
  std::int64_t start = now_us();
  std::int64_t now = start;
  std::int64_t stopped = g_stopped_us;
  for (;;) {
    // The time spent stopped counts for nothing.
    if (const std::int64_t s = g_stopped_us; s != stopped) {
      start += s - stopped;
      stopped = s;
    } else if (continued_) {
      // Stopped by a signal we never saw (SIGSTOP): how long is unknown, so
      // the wait starts afresh on the redrawn screen.
      start = now;
    }
    continued_ = false;
    if (out.size() > before || quit_requested_ || now - start >= length) break;
    std::int64_t until = start + length;
    if (decoder_wake_us_ >= 0) until = std::min(until, decoder_wake_us_);
    wait_input(std::max<std::int64_t>(until - now, 0), &screen, out);
    now = now_us();
    catch_up(now, out);
  }
  last_poll_us_ = now;
  end_quiet_polls();
  return now - start >= length ? ticks : std::min(ticks, us_to_ticks(now - start));
}

void TerminalHost::expect_rest(std::int64_t ticks, const Screen& screen) {
  pacer_.expect_rest(ticks, screen);
}

void TerminalHost::wait_keys(const Screen& screen, std::vector<KeyEvent>& out) {
  const std::size_t before = out.size();
  if (pacer_.drop()) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
  }
  present(screen);
  const std::int64_t start = now_us();
  for (;;) {
    const std::int64_t now = now_us();
    catch_up(now, out);
    if (out.size() > before || quit_requested_) break;
    wait_input(decoder_wake_us_ < 0 ? -1 : std::max<std::int64_t>(decoder_wake_us_ - now, 0),
               &screen, out);
  }
  last_poll_us_ = now_us();
  end_quiet_polls();
  pacer_.settle(us_to_ticks(last_poll_us_ - start));
}

bool TerminalHost::take_quit_request() {
  const bool asked = quit_requested_;
  quit_requested_ = false;
  return asked;
}

void TerminalHost::bell() {
  bell_pending_ = true;
}

void TerminalHost::present(const Screen& screen) {
  if (restored_) return;
  std::string out;
  if (bell_pending_) {
    out += renderer_.caps().bel;
    bell_pending_ = false;
  }
  if (!too_small_ && (redraw_ || screen.version() != presented_version_)) {
    out += renderer_.frame(screen);
    redraw_ = false;
    presented_version_ = screen.version();
  }
  if (screen.cursor_row() != cursor_row_ || screen.cursor_col() != cursor_col_) {
    cursor_row_ = screen.cursor_row();
    cursor_col_ = screen.cursor_col();
    update_restore_text(cursor_row_, cursor_col_);
  }
  if (!out.empty()) write_all(out);
}

void TerminalHost::restore() {
  if (restored_) return;
  std::string out;
  if (bell_pending_) out += renderer_.caps().bel;
  out += renderer_.release(cursor_row_, cursor_col_);
  write_all(out);
  tcsetattr(in_fd_, TCSADRAIN, &saved_);
  restored_ = true;
  g_signal.active = 0;
  release_fatal_ends();
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_old_stop[i], nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
}

void TerminalHost::finish(const Screen& screen) {
  present(screen);
  restore();
}

void TerminalHost::exec_program(const std::string& path) {
  restore();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), argv);
  int err = errno;
  // The name comes from a menu file: shown with anything but printable
  // ASCII as \ooo, so that it cannot act on the terminal.
  std::string shown;
  for (char ch : path) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      shown += ch;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      shown += esc;
    }
  }
  std::fprintf(stderr, "menushell: cannot start %s: %s\n", shown.c_str(), std::strerror(err));
  _exit(127);
}

}  // namespace ms
