// A floor for the start-up benchmark: a program that only starts, puts its
// terminal in raw mode and writes the screen in FILE in one write, then
// waits to be ended. Built twice: as programs of the system usually are
// (linked dynamically) and as the menushell of the build tree is (statically).
//
// Usage: write_screen FILE
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string screen((std::istreambuf_iterator<char>(in)), {});
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  std::size_t done = 0;
  while (done < screen.size()) {
    const ssize_t n = write(1, screen.data() + done, screen.size() - done);
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  pause();
  return 0;
}
