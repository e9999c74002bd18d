// The directory record: one record of a directory file, the file a type S
// function key searches and menushell-dirfile builds. A record is 176 bytes
// of nine fields in a fixed order, each padded with blanks to its width; a
// record of NUL bytes only ends the records.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace ms::directory_record {

inline constexpr std::size_t kLength = 176;

struct Field {
  std::string_view name;
  std::size_t width;
};

// The nine fields in record order. The search shows all but notes, which it
// only searches.
inline constexpr Field kFields[] = {
    {"id", 6},   {"name", 30},      {"department", 30}, {"notes", 30}, {"phone", 20},
    {"room", 2}, {"extension", 10}, {"mail", 18},       {"place", 30},
};
inline constexpr std::size_t kFieldCount = std::size(kFields);

constexpr std::size_t total_width() {
  std::size_t n = 0;
  for (const Field& f : kFields) n += f.width;
  return n;
}
static_assert(kFieldCount == 9);
static_assert(total_width() == kLength, "the field widths fill the record exactly");

// The widths in record order, as a console's define_fields takes them.
constexpr std::array<int, kFieldCount> widths() {
  std::array<int, kFieldCount> w{};
  for (std::size_t i = 0; i < kFieldCount; ++i) w[i] = static_cast<int>(kFields[i].width);
  return w;
}

}  // namespace ms::directory_record
