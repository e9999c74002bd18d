// A library whose only code is a constructor: a program that loads it (as
// LD_PRELOAD, say) leaves a file in the folder `marks` beside the library,
// named after the process, that holds the program's path. The SSH tests
// plant it where a login could hand it to the dynamic loader: a mark means
// that code of the operator's choosing ran.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const char kAnchor = 0;

__attribute__((constructor)) void leave_mark() {
  Dl_info info{};
  if (::dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return;
  const char* slash = std::strrchr(info.dli_fname, '/');
  if (slash == nullptr) return;
  char path[4096];
  const int dir = static_cast<int>(slash - info.dli_fname);
  if (std::snprintf(path, sizeof path, "%.*s/marks/preloaded-%d", dir, info.dli_fname,
                    static_cast<int>(::getpid())) >= static_cast<int>(sizeof path))
    return;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::size_t len = std::strlen(exe);
  exe[len] = '\n';
  if (::write(fd, exe, len + 1) < 0) {
    // Nothing to be done: the file's name is the mark.
  }
  ::close(fd);
}

}  // namespace
