// Host file work for the authoring tools (not the menu program itself, whose
// files go through Files): the names in a folder, a file's bytes and size,
// writing a file whole or not at all, and a private copy of a menu folder to
// run the program in. Only POSIX calls: the directory builder links it
// without the rest of the program.
//
// Every call that can fail gives back what failed as a FileFailure, nothing
// when it succeeded; each tool words it its own way (failure_text for the
// usual "what: why").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ms {

// Where a file call failed, the errno of the failing call, and the file.
struct FileFailure {
  enum class Stage {
    open,         // the file or folder could not be opened or found (writing
                  // where a folder is: EISDIR)
    read,         // a read of it failed
    not_regular,  // a folder, device or pipe where a regular file is read
    too_large,    // more bytes than the reader takes
    terminal,     // a terminal is there, and terminals were refused
    temporary,    // no temporary file (or folder) could be made
    write,        // a write, the sync or the close failed
    replace,      // renaming the temporary file over the target failed
  };
  Stage stage;
  int err;           // 0 for not_regular, too_large and terminal
  std::string path;  // the file or folder of the failing call; "" for a descriptor
};

// "WHAT: " and why it failed: "it is a folder" where a file was to be
// written, else the text of the errno, e.g. "cannot write a.svg: Permission
// denied".
std::string failure_text(const std::string& what, const FileFailure& failure);

// The names of the regular files (or links to them) in `dir`, sorted.
std::optional<FileFailure> list_files(const std::string& dir, std::vector<std::string>& names);

// The size of the regular file at `path` (0 on a failure).
std::optional<FileFailure> file_size(const std::string& path, std::uint64_t& size);

// The bytes of the regular file at `path`, when it holds at most `limit` of
// them; on a failure `bytes` is left empty.
std::optional<FileFailure> read_whole(const std::string& path, std::string& bytes,
                                      std::uint64_t limit);

// Writes `bytes` to `path`: into a temporary file beside it, synced and
// closed, then renamed over `path`, so that `path` holds the old bytes or
// the new ones, never a part; on failure the temporary file is removed. A
// new file gets 0666 less the umask, an existing one keeps its mode. A
// target that exists and is not a regular file (a device, a pipe) is
// written into as it stands, never replaced; with `refuse_terminal` a
// terminal there is refused.
std::optional<FileFailure> write_whole(const std::string& path, std::string_view bytes,
                                       bool refuse_terminal = false);

// Writes all of `bytes` to `fd`, through interruptions and short writes
// (EIO for a write of nothing).
std::optional<FileFailure> write_all_to(int fd, std::string_view bytes);

// Makes a new, empty folder under $TMPDIR (or /tmp) and sets `dir` to it.
std::optional<FileFailure> make_temp_folder(std::string& dir);

// Copies the regular files at the top of `from` (links to regular files
// included, as their content) into the folder `to`, holes kept as holes.
// Subfolders and other kinds of file are left out: the program uses none of
// them. A failure names the file it was on, in `from` or in `to`.
std::optional<FileFailure> copy_folder_files(const std::string& from, const std::string& to);

// Removes a folder made by make_temp_folder with everything in it.
void remove_folder(const std::string& dir);

}  // namespace ms
