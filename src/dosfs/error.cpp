#include "dosfs/error.hpp"

#include <cerrno>

namespace ms {

const char* error_message(Error e) {
  switch (e) {
    case Error::none:
      return "";
    case Error::file_not_found:
      return "File not found";
    case Error::file_already_open:
      return "File already open";
    case Error::input_past_end:
      return "Input past end";
    case Error::illegal_function_call:
      return "Illegal function call";
    case Error::bad_record_number:
      return "Bad record number";
    case Error::bad_file_number:
      return "Bad file number";
    case Error::bad_file_mode:
      return "Bad file mode";
    case Error::out_of_memory:
      return "Out of memory";
    case Error::out_of_string_space:
      return "Out of string space";
    case Error::overflow:
      return "Overflow";
    case Error::too_many_files:
      return "Too many files";
    case Error::disk_full:
      return "Disk full";
    case Error::device_io_error:
      return "Device I/O Error";
    case Error::disk_write_protect:
      return "Disk Write Protect";
    case Error::disk_not_ready:
      return "Disk not Ready";
    case Error::disk_media_error:
      return "Disk Media Error";
  }
  return "Device I/O Error";
}

Error error_from_errno(int err, bool writing) {
  switch (err) {
    case 0:
      return Error::none;
    case ENOENT:
    case ENOTDIR:
      return Error::file_not_found;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Error::disk_full;
    case EROFS:
      return Error::disk_write_protect;
    // A file we may not read is a fault of the medium as far as the user
    // can tell; a file we may not write is a protected one.
    case EACCES:
    case EPERM:
      return writing ? Error::disk_write_protect : Error::device_io_error;
    case ENOMEM:
      return Error::out_of_memory;
    case EMFILE:
    case ENFILE:
      return Error::too_many_files;
    // No medium, or a device that is not there (a FIFO without a reader).
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return Error::disk_not_ready;
    case EMEDIUMTYPE:
      return Error::disk_media_error;
    default:
      return Error::device_io_error;
  }
}

}  // namespace ms
