// Files of fixed-length records, read by record number into one record
// buffer, with views of chosen widths laid over that buffer. Records are
// only ever read; what lies beyond the end of the file reads as NULs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/error.hpp"
#include "dosfs/file_ops.hpp"

namespace ms {

class RecordFile {
 public:
  static constexpr int kMaxLength = 32767;

  // Reads records of `length` bytes (1..kMaxLength) from `fd`, whose
  // descriptor stays the caller's and must outlive this object. The record
  // buffer starts as NULs.
  RecordFile(const FileOps& ops, int fd, int length)
      : ops_(ops), fd_(fd), record_(static_cast<std::size_t>(length), '\0') {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Reads record `number` (the first is 1) into the record buffer, through
  // a cache of large blocks so that a search through thousands of records
  // costs a few reads of the host file. Errors: bad_record_number for 0,
  // illegal_function_call below 0, out_of_memory when the cache cannot be
  // had, a failed read's error. On failure the buffer keeps the record it
  // held.
  Error get(long number);

  // Lays views of the given widths over the record buffer from its first
  // byte; `first_view` receives the index of the first new view, and views
  // of earlier calls stay. illegal_function_call, with no view added, for a
  // negative width or widths that together exceed the record.
  Error define_fields(const std::vector<int>& widths, int& first_view);

  // The bytes of view `view` as of the last get(); empty for a view that
  // does not exist. Stays valid until the next get().
  std::string_view field(int view) const;

 private:
  Error fill_cache(std::uint64_t offset);

  const FileOps& ops_;
  int fd_;
  std::string record_;  // all views point into it, and it never moves
  std::vector<std::pair<std::size_t, std::size_t>> views_;  // offset, width
  std::unique_ptr<char[]> cache_;
  std::size_t cache_size_ = 0;
  std::uint64_t cache_start_ = 0, cache_len_ = 0;
};

}  // namespace ms
