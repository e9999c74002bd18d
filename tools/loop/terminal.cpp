#include "terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "term/terminfo.hpp"

namespace ms::loop {

LoopTerminal::LoopTerminal(int fd) {
  if (!::isatty(fd)) return;
  fd_ = fd;
  have_modes_ = ::tcgetattr(fd, &saved_) == 0;
  // The terminal's own string when its description has one; the common
  // one when TERM names nothing known.
  cnorm_ = read_terminfo(fd).caps.cnorm;
}

void LoopTerminal::give_to(pid_t group) const {
  if (fd_ >= 0) ::tcsetpgrp(fd_, group);
}

void LoopTerminal::take_back() const {
  if (fd_ < 0) return;
  // The loop ignores SIGTTOU, so it may take the foreground from a job.
  ::tcsetpgrp(fd_, ::getpgrp());
  ::tcflush(fd_, TCIFLUSH);
  if (have_modes_) ::tcsetattr(fd_, TCSANOW, &saved_);
  std::size_t done = 0;
  while (done < cnorm_.size()) {
    const ssize_t n = ::write(fd_, cnorm_.data() + done, cnorm_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

int LoopTerminal::rows() const {
  winsize ws{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 25;
}

void LoopTerminal::keys_mode() const {
  if (fd_ < 0 || !have_modes_) return;
  termios t = saved_;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // Ctrl-S would stop the terminal's output, and the loop would block in the
  // echo of the next key without ever reading the Ctrl-C that gets out.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  t.c_iflag |= ICRNL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &t);
}

}  // namespace ms::loop
