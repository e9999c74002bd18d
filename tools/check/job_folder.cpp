#include "job_folder.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dosfs/error.hpp"

namespace ms::check {

namespace {

std::string user_name(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string group_name(gid_t gid) {
  if (const group* gr = ::getgrgid(gid)) return gr->gr_name;
  return "gid " + std::to_string(gid);
}

std::string mode_text(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Where menushell's error report follows.
const char* const kEnds = "every job, Esc on the top menu and Ctrl-C end menushell with ";

}  // namespace

std::optional<JobFinding> job_folder_finding(const std::string& dir) {
  const std::string folder = dir.empty() ? "." : dir;
  const uid_t uid = ::geteuid();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int err = errno;
    const std::string report = error_message(error_from_errno(err, true));
    return JobFinding{JobFinding::Level::error, 0,
                      "menushell writes NEXTJOB.BAT in this folder, where " + user_name(uid) +
                          " cannot create a file (" + std::strerror(err) + "): " + kEnds + "\"" +
                          report + "\""};
  }
  // Root may write anywhere: the note is for a folder of another user that
  // no one but root may write (its owner took the write bit away), where
  // its owner meets the report. Root's own folders are root's own menus.
  struct stat st;
  if (uid != 0 || ::stat(folder.c_str(), &st) != 0 || st.st_uid == 0 || (st.st_mode & 0222) != 0)
    return std::nullopt;
  return JobFinding{JobFinding::Level::note, 0,
                    "checked as root, who may write anywhere: menushell writes NEXTJOB.BAT in "
                    "this folder, which belongs to " +
                        user_name(st.st_uid) + " (group " + group_name(st.st_gid) + ", mode " +
                        mode_text(st.st_mode) + ") and may be written by no one but root, so for " +
                        user_name(st.st_uid) + " and every other user " + kEnds +
                        "\"Disk Write Protect\""};
}

}  // namespace ms::check
