/*
 * Checks the way from a host errno through error_from_errno to the text of error_message. The
 * table runs both together, so a wrong text may come from either step.
 */
#include "dosfs/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace ms {
namespace {

TEST(ErrorMessages, HostErrorsMapToTheSystemsMessages) {
  struct Case {
    int err;
    bool writing;
    const char* message;
  };
  // The writing flag matters for EACCES: it reads as write protection when writing and as a device
  // error when reading.
  const std::vector<Case> cases = {
      {ENOENT, false, "File not found"},        {ENOSPC, true, "Disk full"},
      {EROFS, true, "Disk Write Protect"},      {EACCES, true, "Disk Write Protect"},
      {EACCES, false, "Device I/O Error"},      {EIO, true, "Device I/O Error"},
      {EISDIR, false, "Device I/O Error"},      {ENOMEM, false, "Out of memory"},
      {EMFILE, false, "Too many files"},        {ENOMEDIUM, false, "Disk not Ready"},
      {EMEDIUMTYPE, false, "Disk Media Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_STREQ(error_message(error_from_errno(c.err, c.writing)), c.message);
  }
  // An errno of 0 is no error, even with the writing flag set.
  EXPECT_EQ(error_from_errno(0, true), Error::none);
  EXPECT_STREQ(error_message(Error::input_past_end), "Input past end");
  EXPECT_STREQ(error_message(Error::bad_file_number), "Bad file number");
  EXPECT_STREQ(error_message(Error::illegal_function_call), "Illegal function call");
}

}  // namespace
}  // namespace ms
