#include "files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace ms {

const FileOps& host_file_ops() {
  static const FileOps ops = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::pread,
      ::write,
      ::fsync,
      ::close,
      ::rename,
      ::unlink,
  };
  return ops;
}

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

}  // namespace

void remove_unfinished_outputs() noexcept {
  for (UnfinishedOutput& u : g_unfinished)
    if (u.used) ::unlink(u.path);
}

namespace files_detail {

constexpr std::size_t kMaxText = 255;  // longest field or line a read returns
constexpr unsigned char kEndMark = 26;
constexpr std::uint64_t kBlock = 128;  // text files are read in blocks of this size
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kRecordCache = 128 * 1024;
constexpr int kMaxSlot = 255;
constexpr int kMaxRecordLength = 32767;
// Records from here on lie beyond any file and are not looked for.
constexpr std::uint64_t kFarOffset = std::uint64_t{1} << 62;

char upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

// A host file name that stays inside the directory: no path separator, no
// NUL, and not one of the names of the directory itself or its parent.
bool safe_host_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Temporary files of outputs are named ".menushell-PID-N.tmp": a leading dot
// keeps them apart from every short name.
constexpr char kTempPrefix[] = ".menushell-";
constexpr char kTempSuffix[] = ".tmp";

// pread that retries interruptions and short reads; returns the bytes read
// (fewer than `n` only at the end of the file) or -1 with errno set.
long long read_at(const FileOps& ops, int fd, char* buf, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ops.pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

// write that retries interruptions and short writes; false with errno set
// when the file takes no more.
bool write_all(const FileOps& ops, int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ops.write(fd, buf + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Bytes that end a run of ordinary characters for one kind of read. The
// end mark and NUL are in every set.
struct StopSet {
  bool stop[256] = {};
  constexpr StopSet(std::string_view chars) {
    stop[0] = stop[kEndMark] = true;
    for (char c : chars) stop[static_cast<unsigned char>(c)] = true;
  }
};
constexpr StopSet kUnquotedStops(",\r\n");
constexpr StopSet kQuotedStops("\"");
constexpr StopSet kLineStops("\r");

// Forward reading of a text file through a bounded buffer. The file is seen
// as its bytes followed by NULs up to the next multiple of 128 (the rest of
// its last block); reading stops for good at an end mark (26).
class TextReader {
 public:
  // The descriptor stays the caller's.
  TextReader(const FileOps& ops, int fd, std::uint64_t size)
      : ops_(ops), fd_(fd), size_(size), logical_((size + kBlock - 1) / kBlock * kBlock) {}

  // The next unread byte, or -1 at the end: no byte left, the end mark, or a
  // failed read (see error()).
  int peek() {
    if (cur_ < end_) return *cur_ == kEndMark ? -1 : *cur_;
    return peek_slow();
  }
  // Consumes the byte peek() returned; only after a peek() of 0 or more.
  void skip() { ++cur_; }
  // Consumes a run of NULs; only after a peek() of 0. Reading never counts
  // NULs, so a huge file of them must pass at memory speed: eight bytes at a
  // time in the buffer, and the holes of a sparse file without reading them.
  void skip_nuls() {
    for (;;) {
      while (end_ - cur_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, cur_, 8);
        if (word != 0) break;
        cur_ += 8;
      }
      while (cur_ < end_ && *cur_ == 0) ++cur_;
      if (cur_ < end_) return;
      const std::uint64_t pos = position();
      if (pos < size_) {
        // The next data at or after pos; none (ENXIO) means NULs to the end.
        off_t data = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
        std::uint64_t next = data >= 0 ? static_cast<std::uint64_t>(data) : pos;
        if (data < 0 && errno == ENXIO) next = size_;
        if (next > pos) {
          buf_start_ = std::min(next, size_);
          cur_ = end_ = buf_.get();
        }
      }
      if (peek() != 0) return;
    }
  }
  // Appends to `out` the bytes up to the first one in `stops`, until `out`
  // holds `most` bytes. Only after a peek() of 0 or more.
  void take_run(const StopSet& stops, Text& out, std::size_t most) {
    const unsigned char* from = cur_;
    const unsigned char* last = cur_ + std::min<std::size_t>(most - out.size(), end_ - cur_);
    while (cur_ < last && !stops.stop[*cur_]) ++cur_;
    out.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(cur_ - from));
  }
  Error error() const { return error_; }
  // File offset of the next unread byte.
  std::uint64_t offset() const { return position(); }

 private:
  int peek_slow() {
    if (error_ != Error::none) return -1;
    const std::uint64_t pos = position();
    if (pos >= logical_) return -1;
    if (!buf_) {
      buf_ = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kReadBuffer]);
      if (!buf_) {
        error_ = Error::out_of_memory;
        return -1;
      }
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, logical_ - pos));
    std::size_t from_file = 0;
    if (pos < size_) {
      from_file = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - pos));
      long long got = read_at(ops_, fd_, reinterpret_cast<char*>(buf_.get()), from_file, pos);
      if (got < 0) {
        error_ = error_from_errno(errno, false);
        return -1;
      }
      // A file that shrank since it was opened reads as NULs where its data went.
      from_file = static_cast<std::size_t>(got);
    }
    std::memset(buf_.get() + from_file, 0, want - from_file);
    buf_start_ = pos;
    cur_ = buf_.get();
    end_ = cur_ + want;
    return peek();
  }

  // The file offset of the next unread byte.
  std::uint64_t position() const {
    return buf_start_ + static_cast<std::uint64_t>(cur_ - buf_.get());
  }

  const FileOps& ops_;
  int fd_;
  std::uint64_t size_;     // bytes of the file when it was opened
  std::uint64_t logical_;  // size_ rounded up to whole blocks
  std::unique_ptr<unsigned char[]> buf_;
  std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  Error error_ = Error::none;
};

// Skips what may stand between a closing quote and the next field: blanks
// (and NULs, which never count), then one comma or one CR with the LF
// directly after it.
void finish_quoted(TextReader& r) {
  int c;
  while ((c = r.peek()) == ' ' || c == 0) c == 0 ? r.skip_nuls() : r.skip();
  if (c == ',') {
    r.skip();
  } else if (c == '\r') {
    r.skip();
    if (r.peek() == '\n') r.skip();
  }
}

Error read_field(TextReader& r, Text& out) {
  out.clear();
  int c;
  bool nul_seen = false;
  while ((c = r.peek()) == ' ' || c == 0) {
    nul_seen |= c == 0;
    c == 0 ? r.skip_nuls() : r.skip();
  }
  if (c < 0) {
    if (r.error() != Error::none) return r.error();
    // The NULs that complete the last block count as data: after a file's
    // last line end they are read as one more, empty, field.
    return nul_seen ? Error::none : Error::input_past_end;
  }
  if (c == '"') {
    r.skip();
    for (;;) {
      c = r.peek();
      if (c < 0) break;
      if (c == '"') {
        r.skip();
        finish_quoted(r);
        break;
      }
      if (c == 0) {
        r.skip_nuls();
        continue;
      }
      if (out.size() == kMaxText) break;  // the rest is the next field
      r.take_run(kQuotedStops, out, kMaxText);
    }
  } else {
    // A LF that no CR precedes is dropped, and a CR right after it too, so
    // that only CR (LF) ends a line of fields.
    bool bare_lf = false;
    for (;;) {
      c = r.peek();
      if (c < 0) break;
      if (c == ',') {
        r.skip();
        break;
      }
      if (c == '\r') {
        r.skip();
        if (bare_lf) {
          bare_lf = false;
          continue;
        }
        if (r.peek() == '\n') r.skip();
        break;
      }
      if (c == '\n') {
        r.skip();
        bare_lf = true;
        continue;
      }
      if (c == 0) {
        r.skip_nuls();
        continue;
      }
      bare_lf = false;
      // Tabs (and blanks after them) before the first character do not count.
      if (out.empty() && (c == '\t' || c == ' ')) {
        r.skip();
        continue;
      }
      if (out.size() == kMaxText) break;  // the rest is the next field
      r.take_run(kUnquotedStops, out, kMaxText);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  if (r.error() != Error::none) {
    out.clear();
    return r.error();
  }
  return Error::none;
}

Error read_line(TextReader& r, Text& out) {
  out.clear();
  if (r.peek() < 0) return r.error() != Error::none ? r.error() : Error::input_past_end;
  for (;;) {
    int c = r.peek();
    if (c < 0) break;
    if (c == 0) {
      r.skip_nuls();
      continue;
    }
    // A CR right after a LF that no CR preceded is part of the line.
    if (c == '\r' && (out.empty() || out.back() != '\n')) {
      r.skip();
      if (r.peek() == '\n') r.skip();
      break;
    }
    if (out.size() == kMaxText) break;  // the rest is the next line
    if (c == '\r') {
      out.push_back('\r');
      r.skip();
      continue;
    }
    r.take_run(kLineStops, out, kMaxText);
  }
  if (r.error() != Error::none) {
    out.clear();
    return r.error();
  }
  return Error::none;
}

// Fixed-length records read through a cache of large blocks, so a search
// through thousands of records costs a few reads of the host file.
class RecordReader {
 public:
  RecordReader(const FileOps& ops, int fd, int length)
      : ops_(ops), fd_(fd), record_(static_cast<std::size_t>(length), '\0') {}

  Error get(long number) {
    const std::uint64_t length = record_.size();
    const std::uint64_t index = static_cast<std::uint64_t>(number - 1);
    if (index >= kFarOffset / length) {
      // Far beyond any file the host can hold.
      std::fill(record_.begin(), record_.end(), '\0');
      return Error::none;
    }
    const std::uint64_t offset = index * length;
    if (!cache_ || offset < cache_start_ || offset + length > cache_start_ + cache_len_) {
      if (Error e = fill_cache(offset); e != Error::none) return e;
    }
    std::memcpy(record_.data(), cache_.get() + (offset - cache_start_), record_.size());
    return Error::none;
  }

  // The record buffer: all views point into it, and it never moves.
  std::string_view record() const { return record_; }

  std::vector<std::pair<std::size_t, std::size_t>> views;  // offset, width

 private:
  Error fill_cache(std::uint64_t offset) {
    const std::size_t size = std::max(kRecordCache, record_.size());
    if (cache_size_ < size) {
      cache_ = std::unique_ptr<char[]>(new (std::nothrow) char[size]);
      cache_size_ = cache_ ? size : 0;
      if (!cache_) return Error::out_of_memory;
    }
    long long got = read_at(ops_, fd_, cache_.get(), size, offset);
    if (got < 0) {
      cache_len_ = 0;
      return error_from_errno(errno, false);
    }
    // What lies beyond the end of the file reads as NULs.
    std::memset(cache_.get() + got, 0, size - static_cast<std::size_t>(got));
    cache_start_ = offset;
    cache_len_ = size;
    return Error::none;
  }

  const FileOps& ops_;
  int fd_;
  std::string record_;
  std::unique_ptr<char[]> cache_;
  std::size_t cache_size_ = 0;
  std::uint64_t cache_start_ = 0, cache_len_ = 0;
};

}  // namespace files_detail

using namespace files_detail;

std::string ShortName::upper() const {
  std::string out = upper_ascii(name);
  if (!extension.empty()) {
    out += '.';
    out += upper_ascii(extension);
  }
  return out;
}

std::optional<ShortName> parse_short_name(std::string_view text) {
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
    text.remove_prefix(2);
  // The 11 positions of name and extension; a '.' moves to the extension.
  ShortName out;
  bool in_extension = false;
  std::size_t taken = 0;
  for (char ch : text) {
    if (taken == 11) break;
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == '/' || c == '\\') return std::nullopt;
    if (c == '.') {
      if (taken == 0 || in_extension) return std::nullopt;
      in_extension = true;
      taken = 8;
      continue;
    }
    if (taken == 8) in_extension = true;
    (in_extension ? out.extension : out.name).push_back(ch);
    ++taken;
  }
  // The parts are blank-filled positions: trailing blanks are no part of the name.
  while (!out.name.empty() && out.name.back() == ' ') out.name.pop_back();
  while (!out.extension.empty() && out.extension.back() == ' ') out.extension.pop_back();
  if (out.name.empty()) return std::nullopt;
  return out;
}

struct Files::File {
  enum class Kind { input, output, record };

  File(const FileOps& o, Kind k, std::string host, std::string short_upper)
      : ops(o), kind(k), host_name(std::move(host)), short_name(std::move(short_upper)) {}
  ~File() {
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
  std::unique_ptr<RecordReader> records;
  // A text output file's lines wait here and reach the disk at close, with
  // the end byte, so a file is never left holding half of them.
  std::string pending;
  std::string temp_path;      // where an output file is written until its close
  int unfinished_entry = -1;  // its entry for the signal handlers
  // Where the last read_field of an input file began and ended.
  std::uint64_t read_begin = 0, read_end = 0;
};

namespace {

bool valid_slot(int slot) {
  return slot >= 1 && slot <= kMaxSlot;
}

// Closes a descriptor unless something took it over.
struct FdGuard {
  const FileOps& ops;
  int fd;
  ~FdGuard() {
    if (fd >= 0) ops.close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

Files::Files(std::string dir, const FileOps& ops) : dir_(std::move(dir)), ops_(ops) {}

Files::~Files() {
  close_all();
}

Files::File* Files::slot_file(int slot) const {
  auto it = slots_.find(slot);
  return it == slots_.end() ? nullptr : it->second.get();
}

bool Files::is_open(int slot) const {
  return slot_file(slot) != nullptr;
}

std::vector<std::string> Files::spellings(const std::string& upper) const {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (safe_host_name(entry) && upper_ascii(entry) == upper) out.emplace_back(entry);
  }
  ::closedir(d);
  return out;
}

void Files::remove_leftovers() {
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  const std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry.size() <= prefix.size() + suffix.size() || !entry.starts_with(prefix) ||
        !entry.ends_with(suffix))
      continue;
    // A file of a run that is still going (another menu in the same
    // folder) stays.
    long pid = std::strtol(std::string(entry.substr(prefix.size())).c_str(), nullptr, 10);
    if (pid > 0 && (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
      continue;
    stale.emplace_back(entry);
  }
  ::closedir(d);
  for (const std::string& name : stale) ops_.unlink((dir_ + "/" + name).c_str());
}

std::optional<std::string> Files::find(const ShortName& name) const {
  const std::string wanted = name.upper();
  if (!safe_host_name(wanted)) return std::nullopt;
  const std::string exact = dir_ + "/" + wanted;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return std::nullopt;
  // Of several names that differ only in case, the smallest, so the choice
  // does not depend on the order of the directory.
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (!safe_host_name(entry) || entry.size() != wanted.size()) continue;
    if (upper_ascii(entry) != wanted) continue;
    if (!best || entry < *best) best = std::string(entry);
  }
  ::closedir(d);
  if (!best) return std::nullopt;
  return dir_ + "/" + *best;
}

namespace {

// The name part of a path that find() returned.
std::string leaf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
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

}  // namespace

Error Files::open_input(int slot, std::string_view name) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  if (is_open(slot)) return Error::file_already_open;
  std::optional<ShortName> parsed = parse_short_name(name);
  if (!parsed) return Error::bad_file_number;
  std::optional<std::string> path = find(*parsed);
  if (!path) return Error::file_not_found;
  FdGuard fd{ops_, open_nonblocking(ops_, *path, O_RDONLY)};
  if (fd.fd < 0) return error_from_errno(errno, false);
  std::uint64_t size = 0;
  if (Error e = check_regular(fd.fd, size); e != Error::none) return e;
  auto file = std::make_unique<File>(ops_, File::Kind::input, leaf(*path), parsed->upper());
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
  std::optional<std::string> existing = find(*parsed);
  const std::string host = existing ? leaf(*existing) : upper;
  if (!safe_host_name(host)) return Error::bad_file_number;
  for (const auto& [other, file] : slots_)
    if (file->short_name == upper || file->host_name == host) return Error::file_already_open;
  // A new file, never one reached through a link; the mode is a new file's
  // under the umask.
  static unsigned serial = 0;
  std::string temp;
  FdGuard fd{ops_, -1};
  for (int tries = 0; fd.fd < 0 && tries < 100; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%u%s", kTempPrefix, static_cast<long>(::getpid()),
                  serial++, kTempSuffix);
    temp = dir_ + "/" + name;
    fd.fd = ops_.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd.fd < 0 && errno != EEXIST) break;
  }
  if (fd.fd < 0) {
    // The output has begun and failed: what the name held is gone too.
    const Error e = error_from_errno(errno, true);
    for (const std::string& other : spellings(upper)) ops_.unlink((dir_ + "/" + other).c_str());
    return e;
  }
  auto file = std::make_unique<File>(ops_, File::Kind::output, host, upper);
  file->fd = fd.release();
  file->temp_path = temp;
  file->unfinished_entry = publish_unfinished(temp);
  slots_[slot] = std::move(file);
  return Error::none;
}

Error Files::finish_output(File& file) {
  const char end = static_cast<char>(kEndMark);
  file.pending.push_back(end);
  Error result = Error::none;
  if (!write_all(ops_, file.fd, file.pending.data(), file.pending.size()) ||
      ops_.fsync(file.fd) != 0)
    result = error_from_errno(errno, true);
  file.pending.clear();
  const int fd = std::exchange(file.fd, -1);
  if (ops_.close(fd) != 0 && result == Error::none) result = error_from_errno(errno, true);
  const std::string target = dir_ + "/" + file.host_name;
  if (result == Error::none && ops_.rename(file.temp_path.c_str(), target.c_str()) != 0)
    result = error_from_errno(errno, true);
  if (result != Error::none) ops_.unlink(file.temp_path.c_str());
  withdraw_unfinished(file.unfinished_entry);
  // One file of the name is left, or after a failure none: never an old
  // one that a reader would take for this output.
  for (const std::string& other : spellings(file.short_name))
    if (result != Error::none || other != file.host_name) ops_.unlink((dir_ + "/" + other).c_str());
  return result;
}

Error Files::open_random(int slot, std::string_view name, int record_length) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  if (is_open(slot)) return Error::file_already_open;
  std::optional<ShortName> parsed = parse_short_name(name);
  if (!parsed) return Error::bad_file_number;
  if (record_length < 1 || record_length > kMaxRecordLength) return Error::illegal_function_call;
  std::optional<std::string> existing = find(*parsed);
  const std::string host = existing ? leaf(*existing) : parsed->upper();
  if (!safe_host_name(host)) return Error::bad_file_number;
  // Records are only ever read; a missing file is created empty, but never
  // through a link: a link that leads nowhere is a file that cannot be
  // created here.
  FdGuard fd{ops_, open_nonblocking(ops_, dir_ + "/" + host,
                                    existing ? O_RDONLY : O_RDONLY | O_CREAT | O_EXCL)};
  if (fd.fd < 0 && existing && errno == ENOENT) {
    struct stat st;
    if (::lstat((dir_ + "/" + host).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return error_from_errno(EACCES, true);
  }
  if (fd.fd < 0) return error_from_errno(errno, !existing);
  std::uint64_t size = 0;
  if (Error e = check_regular(fd.fd, size); e != Error::none) return e;
  auto file = std::make_unique<File>(ops_, File::Kind::record, host, parsed->upper());
  file->fd = fd.release();
  file->records = std::make_unique<RecordReader>(ops_, file->fd, record_length);
  slots_[slot] = std::move(file);
  return Error::none;
}

Error Files::read_field(int slot, Text& out) {
  out.clear();
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind == File::Kind::output) return Error::input_past_end;
  if (f->kind != File::Kind::input) return Error::bad_file_mode;
  f->read_begin = f->reader->offset();
  Error e = files_detail::read_field(*f->reader, out);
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
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind == File::Kind::output) return Error::input_past_end;
  if (f->kind != File::Kind::input) return Error::bad_file_mode;
  return files_detail::read_line(*f->reader, out);
}

Error Files::at_end(int slot, bool& out) {
  out = false;
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::input) return Error::bad_file_mode;
  out = f->reader->peek() < 0;
  return f->reader->error();
}

Error Files::write_line(int slot, std::string_view text) {
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::output) return Error::bad_file_mode;
  f->pending.append(text);
  f->pending.append("\r\n");
  return Error::none;
}

Error Files::close_file(int slot) {
  if (!valid_slot(slot)) return Error::bad_file_number;
  auto it = slots_.find(slot);
  if (it == slots_.end()) return Error::none;
  std::unique_ptr<File> file = std::move(it->second);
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
    slots_.erase(slots_.begin());
    if (file->kind != File::Kind::output) continue;
    ops_.close(std::exchange(file->fd, -1));
    ops_.unlink(file->temp_path.c_str());
    withdraw_unfinished(file->unfinished_entry);
    for (const std::string& other : spellings(file->short_name))
      ops_.unlink((dir_ + "/" + other).c_str());
  }
}

Error Files::define_fields(int slot, const std::vector<int>& widths, int& first_view) {
  File* f = slot_file(slot);
  if (!f) return Error::bad_file_number;
  if (f->kind != File::Kind::record) return Error::bad_file_mode;
  RecordReader& r = *f->records;
  std::size_t total = 0;
  for (int w : widths) {
    if (w < 0) return Error::illegal_function_call;
    total += static_cast<std::size_t>(w);
    if (total > r.record().size()) return Error::illegal_function_call;
  }
  first_view = static_cast<int>(r.views.size());
  std::size_t offset = 0;
  for (int w : widths) {
    r.views.emplace_back(offset, static_cast<std::size_t>(w));
    offset += static_cast<std::size_t>(w);
  }
  return Error::none;
}

Error Files::get_record(int slot, long record_number) {
  File* f = slot_file(slot);
  if (!f || f->kind != File::Kind::record) return Error::bad_file_mode;
  if (record_number == 0) return Error::bad_record_number;
  if (record_number < 0) return Error::illegal_function_call;
  return f->records->get(record_number);
}

std::string_view Files::field(int slot, int view) const {
  File* f = slot_file(slot);
  if (!f || f->kind != File::Kind::record || view < 0 ||
      static_cast<std::size_t>(view) >= f->records->views.size())
    return {};
  const auto [offset, width] = f->records->views[static_cast<std::size_t>(view)];
  return f->records->record().substr(offset, width);
}

}  // namespace ms
