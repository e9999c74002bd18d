// Writing a file whole or not at all, for the tools beside the menu program
// (its own job file goes through Files). Only POSIX calls: the directory
// builder links it without the rest of the platform layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ms {

// Why a whole-file write failed: the step, and the errno of its call.
struct WriteFailure {
  enum class Step {
    open,       // a device or pipe there could not be opened (a folder: EISDIR)
    terminal,   // a terminal is there, and terminals were refused
    temporary,  // no temporary file could be made beside the target
    write,      // a write, the sync or the close failed
    replace,    // renaming the temporary file over the target failed
  };
  Step step;
  int err;  // 0 for `terminal`
};

// Writes `bytes` to `path`: into a temporary file beside it, synced and
// closed, then renamed over `path`, so that `path` holds the old bytes or
// the new ones, never a part; on failure the temporary file is removed. A
// new file gets 0666 less the umask, an existing one keeps its mode. A
// target that exists and is not a regular file (a device, a pipe) is
// written into as it stands, never replaced; with `refuse_terminal` a
// terminal there is refused. Nothing when every step succeeded.
std::optional<WriteFailure> write_whole(const std::string& path, std::string_view bytes,
                                        bool refuse_terminal = false);

// Writes all of `bytes` to `fd`, through interruptions and short writes;
// false with errno set (EIO for a write of nothing) when it takes no more.
bool write_all_to(int fd, std::string_view bytes);

}  // namespace ms
