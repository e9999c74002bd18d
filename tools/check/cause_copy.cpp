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

void end_lines_with_cr(std::string& bytes) {
  std::size_t bare = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++bare;
  if (bare == 0) return;
  std::size_t from = bytes.size();
  bytes.resize(bytes.size() + bare);
  // From the end: each byte moves up by the CRs still to come before it.
  for (std::size_t to = bytes.size(); to > from;) {
    const char c = bytes[--from];
    bytes[--to] = c;
    if (c == '\n' && (from == 0 || bytes[from - 1] != '\r')) bytes[--to] = '\r';
  }
}

std::vector<std::pair<int, int>> quote_spans(std::string& bytes,
                                             const std::vector<QuoteSpan>& spans) {
  std::size_t from = bytes.size();
  bytes.resize(bytes.size() + 2 * spans.size());
  std::size_t to = bytes.size();
  const auto move_down_to = [&](std::size_t stop) {
    while (from > stop) bytes[--to] = bytes[--from];
  };
  for (std::size_t i = spans.size(); i-- > 0;) {
    move_down_to(spans[i].end);
    bytes[--to] = '"';
    move_down_to(spans[i].begin);
    bytes[--to] = '"';
  }
  // The places of the quotes in the copy, counted in one pass.
  std::vector<std::pair<int, int>> added;
  added.reserve(2 * spans.size());
  int line = 1;
  std::size_t line_start = 0, pos = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    for (const std::size_t at : {spans[i].begin + 2 * i, spans[i].end + 2 * i + 1}) {
      for (; pos < at; ++pos)
        if (bytes[pos] == '\n') ++line, line_start = pos + 1;
      added.emplace_back(line, static_cast<int>(at - line_start) + 1);
    }
  }
  return added;
}

void CopyFindings::add(int line, int col, std::string_view text) {
  // A column after added bytes of its line moves back by as many; a finding
  // at an added quote stands where the quoted field starts or ends.
  int shift = 0;
  for (auto it = std::lower_bound(added_.begin(), added_.end(), std::make_pair(line, 0));
       it != added_.end() && it->first == line && it->second < col; ++it)
    ++shift;
  prints_.push_back(fingerprint(line, col - shift, text));
  sorted_ = false;
}

bool CopyFindings::has(std::uint64_t fp) {
  if (!sorted_) {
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
