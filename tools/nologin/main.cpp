// menushell-nologin: the shell of every job a login-mode session runs. A
// pager's or an editor's shell escape starts $SHELL; this one refuses,
// whatever it is asked (-c, -i, --help alike), so such an escape runs
// nothing.
#include <unistd.h>

namespace {

constexpr char kRefusal[] = "menushell-loop: this account runs menus only\n";

}  // namespace

int main() {
  // Nothing is read, nothing else is written: the one line, and status 1
  // even when stderr is closed or full.
  (void)!write(STDERR_FILENO, kRefusal, sizeof kRefusal - 1);
  return 1;
}
