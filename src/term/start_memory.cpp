#include "term/start_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ms {

namespace {

// Stack below the caller's frame that is kept: this function's own frame
// and the calls it makes.
constexpr std::uintptr_t kKeep = 16 * 1024;

struct Range {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The main thread's stack mapping, from /proc/self/maps; empty when it
// cannot be told.
Range main_stack() {
  Range r;
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return r;
  char* line = nullptr;
  std::size_t size = 0;
  while (::getline(&line, &size, maps) > 0) {
    if (std::strstr(line, "[stack]") == nullptr) continue;
    char* end = nullptr;
    r.low = std::strtoull(line, &end, 16);
    if (*end == '-') r.high = std::strtoull(end + 1, nullptr, 16);
    break;
  }
  std::free(line);
  std::fclose(maps);
  return r;
}

}  // namespace

__attribute__((noinline)) void release_start_memory() {
  ::malloc_trim(0);
  const Range stack = main_stack();
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Only on the main thread's stack, and only well below this frame.
  if (page <= 0 || here <= stack.low || here >= stack.high || here - stack.low <= kKeep) return;
  const std::uintptr_t end = (here - kKeep) & ~(static_cast<std::uintptr_t>(page) - 1);
  if (end > stack.low)
    ::madvise(reinterpret_cast<void*>(stack.low), end - stack.low, MADV_DONTNEED);
}

}  // namespace ms
