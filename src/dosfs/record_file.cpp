/*
 * Turns a record number into a byte offset, copies that record out of a cached block of the file,
 * and cuts views from the copy. get() calls fill_cache() only when the block lacks part of the
 * record. define_fields() stores offsets alone, so it may run before or after get().
 */
#include "dosfs/record_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace ms {

namespace {

constexpr std::size_t kRecordCache = 128 * 1024;
// Records from here on lie beyond any file and are not looked for.
constexpr std::uint64_t kFarOffset = std::uint64_t{1} << 62;

}  // namespace

Error RecordFile::get(long number) {
  if (number == 0) return Error::bad_record_number;
  if (number < 0) return Error::illegal_function_call;
  const std::uint64_t length = record_.size();
  const std::uint64_t index = static_cast<std::uint64_t>(number - 1);
  // Dividing the limit instead of multiplying the index keeps index * length from overflowing.
  if (index >= kFarOffset / length) {
    // Far beyond any file the host can hold.
    std::fill(record_.begin(), record_.end(), '\0');
    return Error::none;
  }
  const std::uint64_t offset = index * length;
  // The whole record must lie in the block. With 100-byte records and a block from 0, record 1311
  // spans 131000 to 131100, past 131072, so a new block is read from 131000.
  if (!cache_ || offset < cache_start_ || offset + length > cache_start_ + cache_len_) {
    if (Error e = fill_cache(offset); e != Error::none) return e;
  }
  std::memcpy(record_.data(), cache_.get() + (offset - cache_start_), record_.size());
  return Error::none;
}

Error RecordFile::fill_cache(std::uint64_t offset) {
  const std::size_t size = std::max(kRecordCache, record_.size());
  if (cache_size_ < size) {
    cache_ = std::unique_ptr<char[]>(new (std::nothrow) char[size]);
    cache_size_ = cache_ ? size : 0;
    if (!cache_) return Error::out_of_memory;
  }
  long long got = read_at(ops_, fd_, cache_.get(), size, offset);
  if (got < 0) {
    // A length of 0 makes the next get() read again.
    cache_len_ = 0;
    return error_from_errno(errno, false);
  }
  // What lies beyond the end of the file reads as NULs.
  std::memset(cache_.get() + got, 0, size - static_cast<std::size_t>(got));
  cache_start_ = offset;
  cache_len_ = size;
  return Error::none;
}

Error RecordFile::define_fields(const std::vector<int>& widths, int& first_view) {
  std::size_t total = 0;
  // All widths are checked before a view is added: for a 10-byte record, 4 and 7 fail at 11.
  for (int w : widths) {
    if (w < 0) return Error::illegal_function_call;
    total += static_cast<std::size_t>(w);
    if (total > record_.size()) return Error::illegal_function_call;
  }
  first_view = static_cast<int>(views_.size());
  std::size_t offset = 0;
  for (int w : widths) {
    views_.emplace_back(offset, static_cast<std::size_t>(w));
    offset += static_cast<std::size_t>(w);
  }
  return Error::none;
}

std::string_view RecordFile::field(int view) const {
  if (view < 0 || static_cast<std::size_t>(view) >= views_.size()) return {};
  const auto [offset, width] = views_[static_cast<std::size_t>(view)];
  return std::string_view(record_).substr(offset, width);
}

}  // namespace ms
