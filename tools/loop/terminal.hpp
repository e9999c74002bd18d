// The loop's hold on its terminal: the modes it found at start, the string
// that shows the cursor, and taking the terminal back from a job or a menu
// that left it in any state (raw, cursor hidden, another process group in
// the foreground, keys typed ahead).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

namespace ms::loop {

class LoopTerminal {
 public:
  // The terminal on `fd` (standard input) when it is one; none otherwise,
  // and then every call below does nothing.
  explicit LoopTerminal(int fd);
  LoopTerminal(const LoopTerminal&) = delete;
  LoopTerminal& operator=(const LoopTerminal&) = delete;

  bool present() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Makes `group` the terminal's foreground process group.
  void give_to(pid_t group) const;
  // Takes the terminal back into the loop's own process group, drops what
  // was typed and not read, restores the modes found at start and shows the
  // cursor, before the loop writes anything.
  void take_back() const;
  // The terminal's height in rows; 25 when it does not say.
  int rows() const;
  // Key-at-a-time input without signals from keys or echo, for the prompt;
  // take_back() ends it.
  void keys_mode() const;

 private:
  int fd_ = -1;
  bool have_modes_ = false;
  termios saved_{};
  std::string cnorm_;
};

}  // namespace ms::loop
