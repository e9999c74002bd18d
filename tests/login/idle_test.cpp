// Idle logout arithmetic: when to look again and when the logout is due,
// with the terminal's input time kept to 8-second steps; and the input time
// read from a real terminal.
#include "login/idle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace ms::login {
namespace {

TEST(Idle, WhenToLookAgainAndWhenToLogOut) {
  struct Case {
    std::int64_t last, timeout, now;
    bool logout;
    std::int64_t next;  // when not logging out
  };
  const Case cases[] = {
      // Last input seen at 1000 (a step start): due at 1008 + T.
      {1000, 15, 1000, false, 1023},
      {1000, 15, 1022, false, 1023},
      {1000, 15, 1023, true, 0},
      {1000, 15, 5000, true, 0},
      // Seen at 1005: the last key may have come up to 1007.99.
      {1005, 15, 1010, false, 1023},
      {1007, 60, 1020, false, 1068},
      // Before 1970 the step is still the one below.
      {-3, 10, -3, false, 10},
      // A clock set back: nothing due yet.
      {1000, 15, 500, false, 1023},
  };
  for (const Case& k : cases) {
    const IdleCheck c = next_idle_check(k.last, k.timeout, k.now);
    EXPECT_EQ(c.logout, k.logout) << k.last << " " << k.timeout << " " << k.now;
    if (!k.logout) {
      EXPECT_EQ(c.next, k.next) << k.last << " " << k.timeout << " " << k.now;
    }
  }
  EXPECT_FALSE(next_idle_check(0, 0, 1'000'000).logout);
  EXPECT_EQ(next_idle_check(0, 0, 5).next, std::numeric_limits<std::int64_t>::max());
}

TEST(Idle, LogoutBetweenTAndTPlusTenSecondsAfterTheLastKey) {
  // Every last key time in a few steps, with the access time the kernel
  // would keep for it (the first read of its step, here the step start or
  // the key itself), and a loop that wakes when told: the logout comes no
  // sooner than T and no later than T + 10 s after the key, after at most
  // two looks (the one the last key's read moved, and the due one).
  constexpr std::int64_t kT = 15;
  for (std::int64_t key = 800; key < 840; ++key) {
    for (std::int64_t seen : {key - key % kInputTimeStep, key}) {
      std::int64_t now = key;
      int looks = 0;
      IdleCheck c = next_idle_check(seen, kT, now);
      while (!c.logout) {
        ASSERT_GT(c.next, now);
        now = c.next;
        c = next_idle_check(seen, kT, now);
        ++looks;
      }
      EXPECT_GE(now - key, kT) << key << " " << seen;
      EXPECT_LE(now - key, kT + 10) << key << " " << seen;
      EXPECT_LE(looks, 1);
    }
  }
}

TEST(Idle, ReadsTheTerminalsAccessTime) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct stat st;
  ASSERT_EQ(fstat(slave, &st), 0);
  EXPECT_EQ(last_input_time(slave), std::optional<std::int64_t>(st.st_atim.tv_sec));
  close(master);
  close(slave);
  EXPECT_FALSE(last_input_time(slave));
}

}  // namespace
}  // namespace ms::login
