// The findings of a check, held so that a menu with a finding on every line
// costs little memory: each text goes to an unnamed temporary file as it
// comes (to memory only when no such file can be made), and only its place
// stays in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ms::check {

class FindingStore {
 public:
  FindingStore();
  ~FindingStore();
  FindingStore(const FindingStore&) = delete;
  FindingStore& operator=(const FindingStore&) = delete;

  // A finding on `file` at `line` and `col`: `text` is what follows
  // "FILE:LINE:COL: " in the report. A `rank` above 0 makes it the finding
  // of a cause (see Cause), which leads its file's findings.
  void add(const std::string& file, int line, int col, std::string_view text, int rank = 0);

  // A line after a file's findings, of many that follow from a cause and
  // are left out: `text` (its severity included) at the place of the
  // cause's first finding.
  struct Note {
    int rank;
    std::string text;
  };

  // Writes the findings held as FILE:LINE:COL: TEXT lines and forgets them:
  // the files in the order of their first findings; in each file the
  // findings of causes first (by rank, then place), then the rest in the
  // order of their places, those at one place in the order they came, then
  // the notes. A finding that repeats the one before it is left out.
  // Returns how many lines were written.
  std::size_t write(std::ostream& out, std::string (*shown)(const std::string&),
                    const std::vector<Note>& notes = {});
  // Forgets the findings held, unwritten.
  void forget();

 private:
  struct Place {
    std::uint32_t line;
    std::uint32_t col;
    std::uint64_t offset : 62;  // of the text; the texts are kept in order
    std::uint64_t rank : 2;
  };
  // A run of findings on one file, in the order they came.
  struct Run {
    std::uint32_t file;
    std::size_t begin, end;
  };

  std::string_view text_at(std::uint64_t offset);
  static bool before(const Place& a, const Place& b);
  std::size_t write_file(std::ostream& out, const std::string& name, std::vector<Run>& runs,
                         const std::vector<Note>& notes);

  std::FILE* spill_ = nullptr;  // the texts, when the file could be made
  std::string memory_;          // the texts otherwise
  std::uint64_t size_ = 0;      // bytes of texts so far
  std::map<std::string, std::uint32_t> ids_;
  std::vector<std::string> files_;  // by id
  std::deque<Place> places_;        // no copying as it grows
  std::vector<Run> runs_;
  std::vector<char> window_;  // spilled texts read back
  std::uint64_t window_at_ = 0;
};

}  // namespace ms::check
