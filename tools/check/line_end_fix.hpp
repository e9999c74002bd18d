// Where the checker's --fix-line-ends may write a file, so that a link
// planted in a menu folder never makes it (run by root, say) rewrite a
// file of someone else's.
#pragma once

#include <sys/types.h>

#include <string>

namespace ms::check {

struct FixPlan {
  std::string target;   // the file to rewrite: the path, or where its link leads
  bool link = false;    // the path is a symbolic link, followed to `target`
  nlink_t names = 1;    // the target's hard links: more than one, it is
                        // rewritten where it stands, and not atomically
  std::string refusal;  // not empty: the file is left alone, for this reason
};

// A link is followed only to a file of the user running the check in a
// folder that only that user can write (its owner, with no write permission
// for group or others): no one else can then put another file there.
FixPlan plan_fix(const std::string& path);

}  // namespace ms::check
