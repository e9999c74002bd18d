// The failure codes of the file and console services, and their messages
// in the error report.
#pragma once

namespace ms {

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

}  // namespace ms
