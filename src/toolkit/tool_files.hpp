// Host file work for the authoring tools (not the menu program itself, whose
// files go through Files): the names in a folder, a file's bytes and size,
// writing a file whole or not at all, and a private copy of a menu folder to
// run the program in. Only POSIX calls: the directory builder links it
// without the rest of the program.
//
// The calls that write, sync and remove go through a ToolFileOps table, so
// that a test can make any one of them fail with a chosen errno.
//
// Every call that can fail gives back what failed as a FileFailure, nothing
// when it succeeded; each tool words it its own way (failure_text for the
// usual "what: why").
#pragma once

#include <sys/types.h>

#include <cstddef>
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
    temporary,    // no temporary file (or folder) could be made; the path
                  // is the target's, or the folder of a spool
    write,        // a write, the sync or the close failed
    replace,      // renaming the temporary file over the target failed
    sync_folder,  // the new file is in place, but its folder could not be
                  // synced, so a crash may still lose it
    remove,       // a file or folder could not be removed
  };
  Stage stage;
  int err;           // 0 for not_regular, too_large and terminal
  std::string path;  // the file or folder of the failing call; "" for a descriptor
};

// The host calls behind writing, syncing and removing; host_tool_ops() holds
// the system calls themselves, a test table may fail any of them, setting
// errno as the host would.
struct ToolFileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*rmdir)(const char* path);
  int (*ftruncate)(int fd, off_t length);
};
const ToolFileOps& host_tool_ops();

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

// A file written whole or not at all, in pieces of any number and size, so
// that a tool streams its output without holding it. The bytes go into a
// temporary file; commit() syncs and closes it, renames it over the target
// and syncs the target's folder, so that the target holds the old bytes or
// the new ones, never a part, also after a crash. A WholeFile that goes
// without a successful commit removes its temporary file and leaves the
// target alone.
//
// A new file gets 0666 less the umask, an existing one keeps its mode. A
// target that exists and is not a regular file (a device, a pipe), and a
// descriptor such as the standard output, cannot be replaced: the bytes are
// kept in an unnamed temporary file under $TMPDIR (or /tmp) and written into
// the target at the commit, so that it gets all of them or none.
class WholeFile {
 public:
  explicit WholeFile(const ToolFileOps& ops = host_tool_ops());
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Starts a write of `path`; with `refuse_terminal` a terminal there is
  // refused at the commit.
  std::optional<FileFailure> open(const std::string& path, bool refuse_terminal = false);
  // Starts a write into the open descriptor `fd` (not owned).
  std::optional<FileFailure> open_descriptor(int fd);
  std::optional<FileFailure> append(std::string_view bytes);
  // Puts the bytes in place. A failure names its stage: after a
  // sync_folder failure the new bytes are in place.
  std::optional<FileFailure> commit();

 private:
  std::optional<FileFailure> start_spool();
  std::optional<FileFailure> flush();
  std::optional<FileFailure> commit_replace();
  std::optional<FileFailure> commit_copy();
  void abandon();

  const ToolFileOps& ops_;
  std::string path_;    // the target; "" for a descriptor
  std::string tmp_;     // the temporary file beside it; "" for a spool
  int fd_ = -1;         // the temporary file or the spool
  int target_fd_ = -1;  // the descriptor written at the commit
  bool refuse_terminal_ = false;
  std::string buffer_;                 // bytes not yet written to fd_
  std::optional<FileFailure> failed_;  // the first failure of an append
};

// Writes `bytes` to `path` whole or not at all, as WholeFile does.
std::optional<FileFailure> write_whole(const std::string& path, std::string_view bytes,
                                       bool refuse_terminal = false,
                                       const ToolFileOps& ops = host_tool_ops());

// Writes `bytes` over the existing regular file at `path` where it is
// (opened without following a link, written from its start, cut to their
// length, synced), for a file whose other names must see the new bytes.
// Not atomic: after a failure (stage open or write) or a crash it may hold
// part of the new bytes over the old ones.
std::optional<FileFailure> write_in_place(const std::string& path, std::string_view bytes,
                                          const ToolFileOps& ops = host_tool_ops());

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

// Removes a folder made by make_temp_folder with everything in it; the
// failure names the first file or folder that stayed.
std::optional<FileFailure> remove_folder(const std::string& dir,
                                         const ToolFileOps& ops = host_tool_ops());

}  // namespace ms
