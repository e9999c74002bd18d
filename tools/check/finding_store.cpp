#include "finding_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <tuple>

namespace ms::check {
namespace {

// Bytes of spilled texts read back at once: the findings come nearly in
// the order they are written, so most reads fall in the window.
constexpr std::size_t kWindow = 1 << 20;

// Each text is kept behind its length.
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

// A file under $TMPDIR (or /tmp) that has no name from the start, so that
// nothing is left behind whatever happens; null when none can be made.
std::FILE* unnamed_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/menushell-check-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) ::close(fd);
  return f;
}

}  // namespace

FindingStore::FindingStore() : spill_(unnamed_file()) {}

FindingStore::~FindingStore() {
  if (spill_) std::fclose(spill_);
}

void FindingStore::add(const std::string& file, int line, int col, std::string_view text,
                       int rank) {
  const auto [it, added] = ids_.emplace(file, static_cast<std::uint32_t>(files_.size()));
  if (added) files_.push_back(file);
  if (runs_.empty() || runs_.back().file != it->second)
    runs_.push_back(Run{it->second, places_.size(), places_.size()});
  places_.push_back(Place{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col), size_,
                          static_cast<std::uint64_t>(rank)});
  ++runs_.back().end;

  const auto length = static_cast<std::uint32_t>(text.size());
  char head[kLengthBytes];
  std::memcpy(head, &length, kLengthBytes);
  if (spill_ && (std::fwrite(head, 1, kLengthBytes, spill_) != kLengthBytes ||
                 std::fwrite(text.data(), 1, text.size(), spill_) != text.size())) {
    // The temporary folder is full: the texts so far are read back into
    // memory, and the rest kept there.
    std::fflush(spill_);
    memory_.resize(size_);
    std::size_t got = 0;
    while (got < size_) {
      const ssize_t n =
          ::pread(fileno(spill_), memory_.data() + got, size_ - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::fclose(spill_);
    spill_ = nullptr;
  }
  if (!spill_) {
    memory_.append(head, kLengthBytes);
    memory_.append(text);
  }
  size_ += kLengthBytes + text.size();
}

std::string_view FindingStore::text_at(std::uint64_t offset) {
  if (!spill_) {
    std::uint32_t length = 0;
    std::memcpy(&length, memory_.data() + offset, kLengthBytes);
    return std::string_view(memory_).substr(offset + kLengthBytes, length);
  }
  const auto in_window = [&](std::uint64_t from, std::uint64_t n) {
    return from >= window_at_ && from + n <= window_at_ + window_.size();
  };
  const auto load = [&](std::uint64_t from, std::size_t n) {
    window_.resize(std::max(n, kWindow));
    std::size_t got = 0;
    while (got < window_.size()) {
      const ssize_t r = ::pread(fileno(spill_), window_.data() + got, window_.size() - got,
                                static_cast<off_t>(from + got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    window_.resize(got);
    window_at_ = from;
  };
  if (!in_window(offset, kLengthBytes)) load(offset, kLengthBytes);
  std::uint32_t length = 0;
  if (!in_window(offset, kLengthBytes)) return {};  // the spill was cut short
  std::memcpy(&length, window_.data() + (offset - window_at_), kLengthBytes);
  if (!in_window(offset, kLengthBytes + length)) load(offset, kLengthBytes + length);
  if (!in_window(offset, kLengthBytes + length)) return {};
  return std::string_view(window_.data() + (offset - window_at_) + kLengthBytes, length);
}

bool FindingStore::before(const Place& a, const Place& b) {
  // The causes' findings first, by rank; then places; the offsets follow
  // the order the findings came, so equal places keep it.
  const auto lead = [](const Place& p) { return p.rank == 0 ? 4u : static_cast<unsigned>(p.rank); };
  return std::make_tuple(lead(a), a.line, a.col, std::uint64_t{a.offset}) <
         std::make_tuple(lead(b), b.line, b.col, std::uint64_t{b.offset});
}

std::size_t FindingStore::write(std::ostream& out, std::string (*shown)(const std::string&),
                                const std::vector<Note>& notes) {
  if (spill_) std::fflush(spill_);
  // Each run is sorted where it stands; a file's runs are then merged.
  for (const Run& r : runs_)
    std::sort(places_.begin() + static_cast<std::ptrdiff_t>(r.begin),
              places_.begin() + static_cast<std::ptrdiff_t>(r.end), before);
  std::vector<std::vector<Run>> by_file(files_.size());
  for (const Run& r : runs_) by_file[r.file].push_back(r);
  std::size_t n = 0;
  for (std::uint32_t id = 0; id < files_.size(); ++id)
    n += write_file(out, shown(files_[id]), by_file[id], notes);
  forget();
  return n;
}

std::size_t FindingStore::write_file(std::ostream& out, const std::string& name,
                                     std::vector<Run>& runs, const std::vector<Note>& notes) {
  const auto later = [&](std::size_t a, std::size_t b) {
    return before(places_[runs[b].begin], places_[runs[a].begin]);
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
  for (std::size_t i = 0; i < runs.size(); ++i) next.push(i);
  std::map<unsigned, Place> first_lead;  // by rank
  std::size_t n = 0;
  std::string last;
  bool have_last = false;
  Place last_place{};
  while (!next.empty()) {
    const std::size_t i = next.top();
    next.pop();
    const Place p = places_[runs[i].begin++];
    if (runs[i].begin < runs[i].end) next.push(i);
    const std::string_view text = text_at(p.offset);
    if (have_last && p.line == last_place.line && p.col == last_place.col && text == last) continue;
    if (p.rank != 0) first_lead.emplace(static_cast<unsigned>(p.rank), p);
    out << name << ':' << p.line << ':' << p.col << ": " << text << '\n';
    last.assign(text);
    last_place = p;
    have_last = true;
    ++n;
  }
  for (const Note& note : notes) {
    const auto it = first_lead.find(static_cast<unsigned>(note.rank));
    const Place p = it == first_lead.end() ? Place{1, 1, 0, 0} : it->second;
    out << name << ':' << p.line << ':' << p.col << ": " << note.text << '\n';
    ++n;
  }
  return n;
}

void FindingStore::forget() {
  std::vector<Run>().swap(runs_);
  std::map<std::string, std::uint32_t>().swap(ids_);
  std::vector<std::string>().swap(files_);
  std::deque<Place>().swap(places_);
  std::string().swap(memory_);
  std::vector<char>().swap(window_);
  window_at_ = 0;
  size_ = 0;
  if (spill_ && (::ftruncate(fileno(spill_), 0) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)) {
    // The old texts stay in the file, after the new ones' offsets start
    // over: a fresh file is taken instead.
    std::fclose(spill_);
    spill_ = unnamed_file();
  }
}

}  // namespace ms::check
