// Host file work for the authoring tools (not the menu program itself): a
// private copy of a menu folder to run the program in, and writing an
// output file whole or not at all. Failures come back as a message.
#pragma once

#include <string>
#include <string_view>

namespace ms {

// A new, empty folder under $TMPDIR (or /tmp); "" with `error` set on
// failure.
std::string make_temp_folder(std::string& error);

// Copies the regular files at the top of `from` (links to regular files
// included, as their content) into the folder `to`. Subfolders and other
// kinds of file are left out: the program uses none of them.
bool copy_folder_files(const std::string& from, const std::string& to, std::string& error);

// Removes a folder made by make_temp_folder with everything in it.
void remove_folder(const std::string& dir);

// Writes `bytes` to `path` whole or not at all (see write_whole); the
// failure as a message.
bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error);

// Writes all of `bytes` to standard output.
bool write_stdout(std::string_view bytes, std::string& error);

}  // namespace ms
