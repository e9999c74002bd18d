// The trust test: whether a file or folder can be changed by no one but its
// trusted owner. Login mode reads its settings, shows its menus and runs its
// jobs' commands only from places that pass it, so an operator can neither
// rewrite a menu nor plant a program under a name a job starts.
//
// A path passes when it and every folder on its real path (each symbolic
// link followed, the folders that hold the link included) are owned by the
// trusted owner (root, or the one uid given) or by root, and have no write
// bit for group or others (mode & 022 == 0, which an ACL granting write
// sets too). A folder on the way that is sticky (as /tmp is) passes when
// its owner is trusted, whatever its write bits: no one may rename or
// remove what others own in it. The path itself is never let off that way.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ms::login {

struct Distrust {
  enum class Why {
    owner,         // owned by someone else
    writable,      // group or others may write
    not_found,     // it, or a folder on the way, does not exist
    unreadable,    // a folder on the way cannot be searched, or stat failed
    link_loop,     // too many symbolic links on the way
    not_absolute,  // a path the test cannot place (relative, and no working folder)
  };
  std::string path;  // the real path that failed (after the links so far)
  Why why = Why::not_found;
  uid_t owner = 0;  // for Why::owner: whose it is
  int err = 0;      // for not_found and unreadable: the errno

  // "/srv/menus/MAIN.MNU: group or others may write it"
  std::string text() const;
  // The same, as the line that refuses a login for it: text() and "; ask
  // the administrator to correct it".
  std::string refusal() const;
};

// Whether `path` passes for `trusted` (root passes always). A relative path
// is taken from the working folder, which is tested as well.
std::optional<Distrust> check_trusted(const std::string& path, uid_t trusted = 0);

// A menu folder and what it holds: the folder itself, then every entry in
// it, a symbolic link by the whole test of where it leads. Every entry that
// fails is listed (the folder's own failure alone when it fails); empty
// when all pass.
std::vector<Distrust> check_menu_folder(const std::string& folder, uid_t trusted = 0);

// The uid of the account named `name` (for --trusted-owner); nullopt when
// there is none.
std::optional<uid_t> uid_of(const std::string& name);

}  // namespace ms::login
