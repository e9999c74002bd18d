#include "cause_copy.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ms::check {
namespace {

// The stand-in that the file table below serves: one at a time.
const std::string* active_path = nullptr;
int active_fd = -1;

int stand_in_open(const char* path, int flags, mode_t mode) {
  if (active_path && *active_path == path) return ::fcntl(active_fd, F_DUPFD_CLOEXEC, 0);
  return host_file_ops().open(path, flags, mode);
}

}  // namespace

std::uint64_t fingerprint(int line, int col, std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the text
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(line)) << 32) |
       static_cast<std::uint32_t>(col);
  // A last mix, so that near places give far numbers.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The copies are made at their exact size: a string grown in place may take
// twice the room.
std::string with_cr_line_ends(std::string_view bytes) {
  std::size_t bare = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++bare;
  std::string copy(bytes.size() + bare, '\0');
  std::size_t to = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) copy[to++] = '\r';
    copy[to++] = bytes[i];
  }
  return copy;
}

std::string with_quotes(std::string_view bytes, const QuoteSpans& spans,
                        std::vector<std::pair<int, int>>& added) {
  std::string copy(bytes.size() + 2 * spans.size(), '\0');
  added.clear();
  added.reserve(2 * spans.size());
  std::size_t from = 0, to = 0;
  int line = 1;
  std::size_t line_start = 0;  // in the copy
  // Copies the bytes up to `stop` and adds a quote there, noting its place.
  const auto quote_at = [&](std::size_t stop) {
    for (; from < stop; ++from, ++to) {
      copy[to] = bytes[from];
      if (bytes[from] == '\n') ++line, line_start = to + 1;
    }
    added.emplace_back(line, static_cast<int>(to - line_start) + 1);
    copy[to++] = '"';
  };
  for (const QuoteSpan& span : spans) {
    quote_at(span.begin);
    quote_at(span.end);
  }
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
            copy.begin() + static_cast<std::ptrdiff_t>(to));
  return copy;
}

void CopyFindings::add(int line, int col, std::string_view text) {
  // A column after added bytes of its line moves back by as many; a finding
  // at an added quote stands where the quoted field starts or ends.
  int shift = 0;
  for (auto it = std::lower_bound(added_.begin(), added_.end(), std::make_pair(line, 0));
       it != added_.end() && it->first == line && it->second < col; ++it)
    ++shift;
  prints_.push_back(fingerprint(line, col - shift, text));
}

bool CopyFindings::has(std::uint64_t fp) {
  if (!sorted_) {
    std::vector<std::pair<int, int>>().swap(added_);  // all findings have come
    std::sort(prints_.begin(), prints_.end());
    sorted_ = true;
  }
  return std::binary_search(prints_.begin(), prints_.end(), fp);
}

StandIn::StandIn(std::string path, std::string_view bytes) : path_(std::move(path)) {
  fd_ = ::memfd_create("menushell-check-copy", MFD_CLOEXEC);
  if (fd_ < 0) return;
  if (!write_all(host_file_ops(), fd_, bytes.data(), bytes.size())) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  active_path = &path_;
  active_fd = fd_;
}

StandIn::~StandIn() {
  if (fd_ < 0) return;
  active_path = nullptr;
  active_fd = -1;
  ::close(fd_);
}

const FileOps& StandIn::ops() const {
  static const FileOps ops = [] {
    FileOps o = host_file_ops();
    o.open = stand_in_open;
    return o;
  }();
  return ops;
}

}  // namespace ms::check
