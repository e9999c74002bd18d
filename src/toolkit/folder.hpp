// Whole-file access for the authoring tools: the names in a folder, a file's
// bytes and size, and replacing a file in one step. The menu program itself
// uses Files; these serve the tools that read its files as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dosfs/error.hpp"

namespace ms {

// The names of the regular files (or links to them) in `dir`, sorted.
Error list_files(const std::string& dir, std::vector<std::string>& names);

// The size of the file at `path`; a directory or device is a device error.
Error file_size(const std::string& path, std::uint64_t& size);

// The bytes of the file at `path`, when it holds at most `limit` of them;
// a larger file gives Error::out_of_memory and leaves `bytes` empty.
Error read_whole(const std::string& path, std::string& bytes, std::uint64_t limit);

// Writes `bytes` to `path` whole or not at all (see write_whole): `path`
// holds the old bytes or the new ones, never a part.
Error replace_file(const std::string& path, const std::string& bytes);

}  // namespace ms
