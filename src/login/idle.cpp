#include "login/idle.hpp"

#include <sys/stat.h>

#include <limits>

namespace ms::login {

IdleCheck next_idle_check(std::int64_t last_input, std::int64_t timeout, std::int64_t now) {
  if (timeout <= 0) return IdleCheck{false, std::numeric_limits<std::int64_t>::max()};
  // The start of the step the last input fell in: floor, also before 1970.
  std::int64_t step = last_input / kInputTimeStep * kInputTimeStep;
  if (step > last_input) step -= kInputTimeStep;
  const std::int64_t due = step + kInputTimeStep + timeout;
  if (now >= due) return IdleCheck{true, now};
  return IdleCheck{false, due};
}

std::optional<std::int64_t> last_input_time(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_atim.tv_sec);
}

}  // namespace ms::login
