/*
 * Works out which file a line-end rewrite would touch and, for a symbolic link, refuses unless the
 * real file and its folder both belong to the effective user and the folder is closed to group and
 * other writers.
 */
#include "line_end_fix.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace ms::check {

FixPlan plan_fix(const std::string& path) {
  FixPlan plan;
  plan.target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return plan;  // the write says why
  if (S_ISLNK(st.st_mode)) {
    plan.link = true;
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), ::free);
    if (!real) {
      plan.refusal = std::string("it is a link that leads nowhere: ") + std::strerror(errno);
      return plan;
    }
    plan.target = real.get();
    // The resolved path is absolute, so a slash is found; for "/a.mnu" the folder comes out empty
    // and "/" is tested instead.
    const std::string folder = plan.target.substr(0, plan.target.rfind('/'));
    struct stat dir {};
    const uid_t me = ::geteuid();
    // Refills st for the target, so the link count below is the target's, not the link's.
    if (::stat(plan.target.c_str(), &st) != 0 || st.st_uid != me) {
      plan.refusal = "it is a link to " + plan.target + ", which is not yours";
    } else if (::stat(folder.empty() ? "/" : folder.c_str(), &dir) != 0 || dir.st_uid != me) {
      plan.refusal = "it is a link to " + plan.target + ", in a folder that is not yours";
    } else if ((dir.st_mode & 022) != 0) {
      plan.refusal = "it is a link to " + plan.target + ", in a folder that others can write";
    }
  }
  plan.names = st.st_nlink;
  return plan;
}

}  // namespace ms::check
