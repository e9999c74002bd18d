// Idle logout: the time of the terminal's last input is its access time (as
// `w` shows it), which the kernel sets when the terminal is read. The loop
// sleeps until that time plus the time-out, looks again, and either sleeps
// again (a key came meanwhile) or logs out; so it wakes at most once per
// time-out, whether the menu, a job or nobody reads the terminal.
//
// Linux keeps a terminal's access time to 8 seconds (it moves only when
// the time crosses into a new 8-second step, so that keystroke timing does
// not leak to other users): the last key may be up to 8 s after the time
// seen. The logout is due one step after that time's step plus the
// time-out, which is between T and T + 8 s after the last key.
#pragma once

#include <cstdint>
#include <optional>

namespace ms::login {

// How finely the kernel keeps a terminal's access time, in seconds.
inline constexpr std::int64_t kInputTimeStep = 8;

struct IdleCheck {
  bool logout = false;    // the time-out has passed since the last input
  std::int64_t next = 0;  // when to look again (seconds, the clock of `now`)
};

// What to do at `now`, with the last input seen at `last_input` (both in
// seconds of the wall clock, as file times are) and a time-out of
// `timeout` seconds (0: never; then `next` is the largest time there is).
IdleCheck next_idle_check(std::int64_t last_input, std::int64_t timeout, std::int64_t now);

// The last input time of the terminal open at `fd`, in seconds of the wall
// clock; nullopt when fstat fails.
std::optional<std::int64_t> last_input_time(int fd);

}  // namespace ms::login
