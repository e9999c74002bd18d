#include "dosfs/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dosfs/record_file.hpp"
#include "dosfs/text_format.hpp"
#include "dosfs/text_reader.hpp"

namespace ms {

namespace {

// The temporary files of outputs being written, for a signal handler to
// remove. A path is written while its entry is unused, then published by
// `used`; the handler reads only published entries.
struct UnfinishedOutput {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
UnfinishedOutput g_unfinished[4];

// The entry that now holds `path`, or -1 when all are taken or the path is
// too long (the file is then still removed by the next start).
int publish_unfinished(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 4; ++i) {
    if (g_unfinished[i].used) continue;
    std::memcpy(g_unfinished[i].path, path.c_str(), path.size() + 1);
    g_unfinished[i].used = 1;
    return i;
  }
  return -1;
}

void withdraw_unfinished(int entry) {
  if (entry >= 0) g_unfinished[entry].used = 0;
}

constexpr int kMaxSlot = 255;

// Temporary files of outputs are named ".menushell-PID-N.tmp": a leading dot
// keeps them apart from every short name.
constexpr char kTempPrefix[] = ".menushell-";
constexpr char kTempSuffix[] = ".tmp";

bool valid_slot(int slot) {
  return slot >= 1 && slot <= kMaxSlot;
}

// Opens without waiting on a FIFO or device, then drops O_NONBLOCK.
int open_nonblocking(const FileOps& ops, const std::string& path, int flags) {
  int fd = ops.open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Readers take regular files only: a directory or device named like a file
// is a fault of the medium for them.
Error check_regular(int fd, std::uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return error_from_errno(errno, false);
  if (!S_ISREG(st.st_mode)) return Error::device_io_error;
  size = static_cast<std::uint64_t>(st.st_size);
  return Error::none;
}

// A new temporary file in `dir` for an output, never one reached through a
// link; the mode is a new file's under the umask. -1 with errno set when
// none can be made; `path` is then meaningless.
int create_temp(const FileOps& ops, const std::string& dir, std::string& path) {
  static unsigned serial = 0;
  for (int tries = 0; tries < 100; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%u%s", kTempPrefix, static_cast<long>(::getpid()),
                  serial++, kTempSuffix);
    path = dir + "/" + name;
    const int fd =
        ops.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Whether a directory entry is the temporary file of an output whose run
// has ended; a file of a run that is still going (another menu in the same
// folder) stays.
bool stale_temp(std::string_view entry) {
  const std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
  if (entry.size() <= prefix.size() + suffix.size() || !entry.starts_with(prefix) ||
      !entry.ends_with(suffix))
    return false;
  long pid = std::strtol(std::string(entry.substr(prefix.size())).c_str(), nullptr, 10);
  return !(pid > 0 &&
           (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH));
}

}  // namespace

void remove_unfinished_outputs() noexcept {
  for (UnfinishedOutput& u : g_unfinished)
    if (u.used) ::unlink(u.path);
}

struct Files::File {
  enum class Kind { input, output, record };

  File(const FileOps& o, Kind k, std::string host, std::string short_upper)
      : ops(o), kind(k), host_name(std::move(host)), short_name(std::move(short_upper)) {}
  ~File() {
    // An input's close loses nothing; an output's is checked where it is
    // finished, and one given up is removed whatever its close says.
    if (fd >= 0) ops.close(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const FileOps& ops;
  Kind kind;
  int fd = -1;
  std::string host_name;   // the file's name in the directory
  std::string short_name;  // the upper-cased short name it was opened by
  std::unique_ptr<TextReader> reader;
  std::unique_ptr<RecordFile> records;
  // A text output file's lines wait here and reach the disk at close, with
  // the end byte, so a file is never left holding half of them.
  std::string pending;
  std::string temp_path;      // where an output file is written until its close
  int unfinished_entry = -1;  // its entry for the signal handlers
  // Where the last read_field of an input file began and ended.
  std::uint64_t read_begin = 0, read_end = 0;
};

Files::Files(std::string dir, const FileOps& ops) : dir_(dir), out_dir_(dir), ops_(ops) {}

void Files::send_outputs_to(std::string dir) {
  out_dir_ = NameDirectory(std::move(dir));
  read_only_dir_ = true;
}

Files::~Files() {
  // Nobody is left to report to; a failed output leaves no file of its
  // name, so nothing takes half of it for the whole.
  (void)close_all();
}

Files::File* Files::find_slot(int slot) const {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return nullptr;
  last_slot_ = slot;
  last_file_ = it->second.get();
  return last_file_;
}

void Files::forget(int slot) {
  if (slot == last_slot_) {
    last_slot_ = 0;
    last_file_ = nullptr;
  }
}

// The input file in `slot`, or the error a read of that slot gives.
Error Files::input_file(int slot, File*& file) const {
  file = slot_file(slot);
  if (!file) return Error::bad_file_number;
  if (file->kind == File::Kind::output) return Error::input_past_end;
  if (file->kind != File::Kind::input) return Error::bad_file_mode;
  return Error::none;
}

bool Files::is_open(int slot) const {
  return slot_file(slot) != nullptr;
}

void Files::remove_spellings(const std::string& upper, const std::string& except) {
  for (const std::string& name : out_dir_.spellings(upper))
    if (name != except) ops_.unlink(out_dir_.path_of(name).c_str());
}

void Files::remove_leftovers() {
  for (const std::string& name : out_dir_.entries(stale_temp))
    ops_.unlink(out_dir_.path_of(name).c_str());
}

std::optional<std::string> Files::find(const ShortName& name) const {
  std::optional<std::string> found = dir_.existing(name);
  if (!found) return std::nullopt;
  return dir_.path_of(*found);
}

Error Files::open_input(int slot, std::string_view name) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  if (is_open(slot)) return Error::file_already_open;
  std::optional<ShortName> parsed = parse_short_name(name);
  if (!parsed) return Error::bad_file_number;
  std::optional<std::string> host = dir_.existing(*parsed);
  if (!host) return Error::file_not_found;
  FdGuard fd(ops_, open_nonblocking(ops_, dir_.path_of(*host), O_RDONLY));
  if (fd.get() < 0) return error_from_errno(errno, false);
  std::uint64_t size = 0;
  if (Error e = check_regular(fd.get(), size); e != Error::none) return e;
  auto file = std::make_unique<File>(ops_, File::Kind::input, *host, parsed->upper());
  file->fd = fd.release();
  file->reader = std::make_unique<TextReader>(ops_, file->fd, size);
  slots_[slot] = std::move(file);
  return Error::none;
}

Error Files::open_output(int slot, std::string_view name) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  if (is_open(slot)) return Error::file_already_open;
  std::optional<ShortName> parsed = parse_short_name(name);
  if (!parsed) return Error::bad_file_number;
  const std::string upper = parsed->upper();
  const std::string host = out_dir_.host_name(*parsed);
  if (!safe_host_name(host)) return Error::bad_file_number;
  for (const auto& [other, file] : slots_)
    if (file->short_name == upper || file->host_name == host) return Error::file_already_open;
  std::string temp;
  FdGuard fd(ops_, create_temp(ops_, out_dir_.path(), temp));
  if (fd.get() < 0) {
    // The output has begun and failed: what the name held is gone too.
    const Error e = error_from_errno(errno, true);
    remove_spellings(upper, "");
    return e;
  }
  auto file = std::make_unique<File>(ops_, File::Kind::output, host, upper);
  file->fd = fd.release();
  file->temp_path = temp;
  file->unfinished_entry = publish_unfinished(temp);
  slots_[slot] = std::move(file);
  return Error::none;
}

// Writes, syncs and closes an output's temporary file and renames it over
// its name. One file of the name is left, or after a failure none: never an
// old one that a reader would take for this output.
Error Files::finish_output(File& file) {
  file.pending.push_back(kEndMark);
  Error result = Error::none;
  if (!write_all(ops_, file.fd, file.pending.data(), file.pending.size()) ||
      ops_.fsync(file.fd) != 0)
    result = error_from_errno(errno, true);
  file.pending.clear();
  const int fd = std::exchange(file.fd, -1);
  if (ops_.close(fd) != 0 && result == Error::none) result = error_from_errno(errno, true);
  const std::string target = out_dir_.path_of(file.host_name);
  if (result == Error::none && ops_.rename(file.temp_path.c_str(), target.c_str()) != 0)
    result = error_from_errno(errno, true);
  if (result != Error::none) ops_.unlink(file.temp_path.c_str());
  withdraw_unfinished(file.unfinished_entry);
  remove_spellings(file.short_name, result == Error::none ? file.host_name : "");
  return result;
}

Error Files::open_random(int slot, std::string_view name, int record_length) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  if (is_open(slot)) return Error::file_already_open;
  std::optional<ShortName> parsed = parse_short_name(name);
  if (!parsed) return Error::bad_file_number;
  if (record_length < 1 || record_length > RecordFile::kMaxLength)
    return Error::illegal_function_call;
  std::optional<std::string> existing = dir_.existing(*parsed);
  const std::string host = existing ? *existing : parsed->upper();
  if (!safe_host_name(host)) return Error::bad_file_number;
  if (!existing && read_only_dir_) return error_from_errno(EACCES, true);
  const std::string path = dir_.path_of(host);
  // Records are only ever read; a missing file is created empty, but never
  // through a link: a link that leads nowhere is a file that cannot be
  // created here.
  FdGuard fd(ops_, open_nonblocking(ops_, path, existing ? O_RDONLY : O_RDONLY | O_CREAT | O_EXCL));
  if (fd.get() < 0 && existing && errno == ENOENT) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return error_from_errno(EACCES, true);
  }
  if (fd.get() < 0) return error_from_errno(errno, !existing);
  std::uint64_t size = 0;
  if (Error e = check_regular(fd.get(), size); e != Error::none) return e;
  auto file = std::make_unique<File>(ops_, File::Kind::record, host, parsed->upper());
  file->fd = fd.release();
  file->records = std::make_unique<RecordFile>(ops_, file->fd, record_length);
  slots_[slot] = std::move(file);
  return Error::none;
}

Error Files::read_field(int slot, Text& out) {
  out.clear();
  File* f = nullptr;
  if (Error e = input_file(slot, f); e != Error::none) return e;
  f->read_begin = f->reader->offset();
  Error e = f->reader->read_field(out);
  f->read_end = f->reader->offset();
  return e;
}

std::pair<std::uint64_t, std::uint64_t> Files::last_field_span(int slot) const {
  File* f = slot_file(slot);
  if (!f || f->kind != File::Kind::input) return {0, 0};
  return {f->read_begin, f->read_end};
}

Error Files::read_line(int slot, Text& out) {
  out.clear();
  File* f = nullptr;
  if (Error e = input_file(slot, f); e != Error::none) return e;
  f->read_begin = f->reader->offset();
  Error e = f->reader->read_line(out);
  f->read_end = f->reader->offset();
  return e;
}

Error Files::at_end(int slot, bool& out) {
  out = false;
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::input) return Error::bad_file_mode;
  out = f->reader->at_end();
  return f->reader->error();
}

Error Files::write_line(int slot, std::string_view text) {
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::output) return Error::bad_file_mode;
  f->pending.append(text);
  f->pending.append(kLineEnd);
  return Error::none;
}

Error Files::close_file(int slot) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  auto it = slots_.find(slot);
  if (it == slots_.end()) return Error::none;
  std::unique_ptr<File> file = std::move(it->second);
  forget(slot);
  slots_.erase(it);
  if (file->kind != File::Kind::output) return Error::none;
  return finish_output(*file);
}

Error Files::close_all() {
  Error first = Error::none;
  while (!slots_.empty()) {
    Error e = close_file(slots_.begin()->first);
    if (first == Error::none) first = e;
  }
  return first;
}

void Files::abandon_all() {
  while (!slots_.empty()) {
    std::unique_ptr<File> file = std::move(slots_.begin()->second);
    forget(slots_.begin()->first);
    slots_.erase(slots_.begin());
    if (file->kind != File::Kind::output) continue;
    // The output is being given up: its close cannot make it any less gone.
    ops_.close(std::exchange(file->fd, -1));
    ops_.unlink(file->temp_path.c_str());
    withdraw_unfinished(file->unfinished_entry);
    remove_spellings(file->short_name, "");
  }
}

Error Files::define_fields(int slot, const std::vector<int>& widths, int& first_view) {
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::record) return Error::bad_file_mode;
  return f->records->define_fields(widths, first_view);
}

Error Files::get_record(int slot, long record_number) {
  File* f = slot_file(slot);
  if (!f || f->kind != File::Kind::record) return Error::bad_file_mode;
  return f->records->get(record_number);
}

std::string_view Files::field(int slot, int view) const {
  File* f = slot_file(slot);
  if (!f || f->kind != File::Kind::record) return {};
  return f->records->field(view);
}

}  // namespace ms
