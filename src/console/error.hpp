// Failure codes of the console services and the three ways control leaves
// an activity for good: a served function-key press, a failure, and the end
// of the program. These are the program's only exceptions; the main cycle
// catches FkeyPress, main() catches Failure and ProgramEnd.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

namespace ms {

// Bytes, shown with the code page 437 glyphs. May hold NUL.
using Text = std::string;

// The call site of a console operation; part of the error report's address.
#if defined(__cpp_lib_source_location)
using Site = std::source_location;
#else
// For a compiler whose library lacks std::source_location (clang 14 with
// libstdc++ 12, used for the fuzz build): the same interface from builtins.
class Site {
 public:
  static constexpr Site current(const char* file = __builtin_FILE(),
                                std::uint_least32_t line = __builtin_LINE()) noexcept {
    Site s;
    s.file_ = file;
    s.line_ = line;
    return s;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }
  constexpr const char* function_name() const noexcept { return ""; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

// Every function that returns one reports a failure through it: a result
// that is dropped must say why it may be. (clang-format 14 reads the
// attribute as the start of a braced list and garbles the enumerators.)
// clang-format off
enum class [[nodiscard]] Error {
  none,
  file_not_found,
  file_already_open,
  input_past_end,
  illegal_function_call,
  bad_record_number,
  bad_file_number,
  bad_file_mode,
  out_of_memory,
  out_of_string_space,
  overflow,
  too_many_files,
  disk_full,
  device_io_error,
  disk_write_protect,
  disk_not_ready,
  disk_media_error,
};
// clang-format on

// The message of the error report, e.g. "File not found".
const char* error_message(Error e);

// Maps a host errno to the failure the user sees ("Disk full" for ENOSPC...).
// `writing` tells EACCES on a write ("Disk Write Protect") from a read.
Error error_from_errno(int err, bool writing);

// A pending function-key press served at a step boundary: the running
// activity is abandoned and the key's action runs.
struct FkeyPress {
  int key;  // 1 to 10
};

// The user asked to quit where the screen could not be shown (Ctrl-C on a
// terminal too small for it): the program quits as from the menu.
struct QuitRequest {};

// A failing console operation. `segment` names the operation, `offset` its
// call site; both are the same in every run.
struct Failure {
  Error error;
  std::uint16_t segment;
  std::uint16_t offset;
};

// The end of the program: normal end, or another program to start in its
// place (exec_path set; already checked to exist and be startable).
struct ProgramEnd {
  std::optional<std::string> exec_path;
};

}  // namespace ms
