// A library for LD_PRELOAD that marks every process it is loaded into: its
// constructor, which runs before the program's main, appends the path of
// the program to PRELOADED in the working folder. The front's tests give
// it to a login and look for the mark afterwards.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void mark() {
  char line[4096];
  const ssize_t n = readlink("/proc/self/exe", line, sizeof line - 1);
  if (n <= 0) return;
  line[n] = '\n';
  const int fd = open("PRELOADED", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!write(fd, line, static_cast<size_t>(n) + 1);
  close(fd);
}

}  // namespace
