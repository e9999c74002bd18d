// The byte scans the text readers and the screen pass over text with,
// against the plain loops they stand for: every length up to past a row,
// every place of the byte looked for, every threshold in use.
#include "model/byte_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ms {
namespace {

// The plain loop: the offset of the first byte below `below`, or n.
std::size_t naive_first_below(const unsigned char* p, std::size_t n, unsigned below) {
  std::size_t i = 0;
  while (i < n && p[i] >= below) ++i;
  return i;
}

// Bytes of ordinary text (none below 32), in a buffer with room after it.
std::vector<unsigned char> text_bytes(std::size_t n) {
  std::vector<unsigned char> v(n + kRowBytes + 16);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(32 + (i * 37) % 224);
  return v;
}

// The thresholds in use (NUL; the line stops; the screen's control codes) and
// the edges; text_bytes has none below any of them.
constexpr unsigned kThresholds[] = {1, 27, 30, 32};

TEST(ByteScan, FirstBelowFindsTheFirstLowByteAtEveryPlace) {
  for (unsigned below : kThresholds) {
    for (std::size_t n = 0; n <= 100; ++n) {
      // None at all, then one low byte at each place, then two.
      std::vector<unsigned char> v = text_bytes(n);
      const unsigned char low = static_cast<unsigned char>(below - 1);
      EXPECT_EQ(first_below(v.data(), v.data() + n, below) - v.data(),
                static_cast<std::ptrdiff_t>(naive_first_below(v.data(), n, below)))
          << "below " << below << " n " << n;
      for (std::size_t at = 0; at < n; ++at) {
        std::vector<unsigned char> w = v;
        w[at] = low;
        if (at + 3 < n) w[at + 3] = 0;
        ASSERT_EQ(first_below(w.data(), w.data() + n, below) - w.data(),
                  static_cast<std::ptrdiff_t>(at))
            << "below " << below << " n " << n << " at " << at;
      }
      // A low byte just after the range is not seen.
      std::vector<unsigned char> w = v;
      w[n] = low;
      EXPECT_EQ(first_below(w.data(), w.data() + n, below), w.data() + n);
    }
  }
}

TEST(ByteScan, HighBytesAreNeverBelow) {
  // Bytes of 128 and more are not below any threshold (an unsigned compare).
  std::vector<unsigned char> v(100, 0xFF);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(128 + i);
  for (unsigned below : {1u, 27u, 30u, 128u}) {
    EXPECT_EQ(first_below(v.data(), v.data() + v.size(), below), v.data() + v.size());
    EXPECT_FALSE(any_below_in_row(v.data(), kRowBytes, below));
    EXPECT_EQ(first_below_in_row(v.data(), below), kRowBytes);
  }
}

TEST(ByteScan, AnyBelowInRowLooksAtExactlyTheRow) {
  for (unsigned below : kThresholds) {
    for (std::size_t n = 16; n <= kRowBytes; ++n) {
      std::vector<unsigned char> v = text_bytes(n);
      const unsigned char low = static_cast<unsigned char>(below - 1);
      EXPECT_FALSE(any_below_in_row(v.data(), n, below)) << n;
      for (std::size_t at = 0; at < n; ++at) {
        std::vector<unsigned char> w = v;
        w[at] = low;
        ASSERT_TRUE(any_below_in_row(w.data(), n, below)) << "n " << n << " at " << at;
      }
      std::vector<unsigned char> w = v;
      w[n] = low;
      EXPECT_FALSE(any_below_in_row(w.data(), n, below)) << n;
    }
  }
}

TEST(ByteScan, FirstBelowInRowCountsToTheFirstLowByteOrTheRow) {
  for (unsigned below : kThresholds) {
    std::vector<unsigned char> v = text_bytes(kRowBytes);
    EXPECT_EQ(first_below_in_row(v.data(), below), kRowBytes);
    const auto low = static_cast<unsigned char>(below - 1);
    for (std::size_t at = 0; at < kRowBytes; ++at) {
      std::vector<unsigned char> w = v;
      w[at] = low;
      // A second one later changes nothing.
      if (at + 20 < kRowBytes) w[at + 20] = low;
      ASSERT_EQ(first_below_in_row(w.data(), below), at) << "below " << below << " at " << at;
    }
    // One just past the row is not seen.
    std::vector<unsigned char> w = v;
    w[kRowBytes] = low;
    EXPECT_EQ(first_below_in_row(w.data(), below), kRowBytes);
  }
}

TEST(ByteScan, CopyRowCopiesExactlyTheBytesAndTellsWhetherNoneIsLow) {
  for (std::size_t n = 16; n <= kRowBytes; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      std::vector<unsigned char> from = text_bytes(n);
      if (at < n) from[at] = 9;  // a tab where at < n; none at all when at == n
      std::vector<unsigned char> to(kRowBytes + 16, 0xEE);
      const bool none = copy_row_none_below(to.data(), from.data(), n, 30);
      ASSERT_EQ(none, at == n) << "n " << n << " at " << at;
      ASSERT_EQ(std::vector<unsigned char>(to.begin(), to.begin() + static_cast<long>(n)),
                std::vector<unsigned char>(from.begin(), from.begin() + static_cast<long>(n)));
      // Nothing after the n bytes is written.
      for (std::size_t i = n; i < to.size(); ++i) ASSERT_EQ(to[i], 0xEE) << "n " << n << " i " << i;
    }
  }
}

TEST(ByteScan, RowBlocksCoverTheBytesAndStayInside) {
  for (std::size_t n = 16; n <= kRowBytes; ++n) {
    std::vector<int> seen(n, 0);
    int blocks = 0;
    for_each_row_block(n, [&](std::size_t at) {
      ++blocks;
      ASSERT_LE(at + 16, n);
      for (std::size_t i = at; i < at + 16; ++i) ++seen[i];
    });
    EXPECT_EQ(blocks, 5);
    for (std::size_t i = 0; i < n; ++i) EXPECT_GE(seen[i], 1) << "n " << n << " i " << i;
  }
}

}  // namespace
}  // namespace ms
