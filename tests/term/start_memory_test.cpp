#include "term/start_memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace ms {
namespace {

// Under AddressSanitizer stack buffers live elsewhere, so what this file
// measures would be the sanitizer's: the plain builds hold it.
#if defined(__SANITIZE_ADDRESS__)
#define MEASURES_THE_STACK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEASURES_THE_STACK 0
#endif
#endif
#ifndef MEASURES_THE_STACK
#define MEASURES_THE_STACK 1
#endif
#if MEASURES_THE_STACK

constexpr std::size_t kDeep = 256 * 1024;

// The page-aligned address of a stack buffer `kDeep` bytes deep, written
// all through so that every page of it is resident once the call returns.
__attribute__((noinline)) std::uintptr_t touch_deep_stack() {
  volatile unsigned char buf[kDeep];
  for (std::size_t i = 0; i < kDeep; i += 512) buf[i] = static_cast<unsigned char>(i);
  const long page = ::sysconf(_SC_PAGESIZE);
  return (reinterpret_cast<std::uintptr_t>(&buf[0]) + page - 1) &
         ~(static_cast<std::uintptr_t>(page) - 1);
}

// How many of the `pages` pages from `at` are resident.
int resident(std::uintptr_t at, int pages) {
  const long page = ::sysconf(_SC_PAGESIZE);
  unsigned char vec[128] = {};
  if (pages > 128 || ::mincore(reinterpret_cast<void*>(at), pages * page, vec) != 0) return -1;
  int n = 0;
  for (int i = 0; i < pages; ++i) n += vec[i] & 1;
  return n;
}

// Deep stack left by a call that has returned goes back; the stack goes on
// working, and a deep call after it gets zero-filled pages again.
TEST(StartMemory, DropsTheStackBelowTheCallerAndKeepsWhatIsInUse) {
  char live[4096];
  std::memset(live, 'x', sizeof live);
  const std::uintptr_t deep = touch_deep_stack();
  ASSERT_EQ(resident(deep, 32), 32);
  release_start_memory();
  EXPECT_EQ(resident(deep, 32), 0);
  for (char c : live) ASSERT_EQ(c, 'x');
  const std::uintptr_t again = touch_deep_stack();
  EXPECT_EQ(again, deep);
  EXPECT_EQ(resident(again, 32), 32);
}
#endif  // MEASURES_THE_STACK

}  // namespace
}  // namespace ms
