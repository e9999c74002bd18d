// Finding the next control code in a run of text bytes at memory speed:
// sixteen bytes at a time with SSE2, eight at a time without. The text
// readers and the screen pass over ordinary text with it and look at the
// few bytes it stops at one by one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ms {

// The first byte in [from, to) whose value is below `below` (1 to 128), or
// `to` when there is none.
inline const unsigned char* first_below(const unsigned char* from, const unsigned char* to,
                                        unsigned below) {
#if defined(__SSE2__)
  if (to - from >= 16) {
    // b < below exactly where min(b, below - 1) == b.
    const __m128i most = _mm_set1_epi8(static_cast<char>(below - 1));
    auto hits = [&most](const unsigned char* at) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, most), b)));
    };
    for (; to - from > 16; from += 16)
      if (const unsigned h = hits(from); h != 0) return from + std::countr_zero(h);
    // The last sixteen bytes, some of them looked at already (and not below).
    const unsigned h = hits(to - 16);
    return h != 0 ? to - 16 + std::countr_zero(h) : to;
  }
#endif
  // Whether any of eight bytes is below `below`: exact when none is.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  auto any = [below](const unsigned char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return ((w - kOnes * below) & ~w & (kOnes * 0x80)) != 0;
  };
  for (; to - from >= 8; from += 8)
    if (any(from)) break;
  while (from < to && *from >= below) ++from;
  return from;
}

// Up to a row's worth of bytes in a fixed number of steps, so that where
// the text ends costs no mispredicted branch: kRowBytes bytes are looked at
// in five loads of sixteen, whatever the length.
inline constexpr std::size_t kRowBytes = 80;

// Calls f(at) for the five blocks of sixteen bytes from `at` that cover
// n bytes (16 <= n <= kRowBytes): at 0, 16, 32, 48 and 64, the later ones
// moved back to end at n (some bytes come twice).
template <class F>
inline void for_each_row_block(std::size_t n, F&& f) {
  static_assert(kRowBytes == 5 * 16);
  const std::size_t last = n - 16;
  f(std::size_t{0});
  f(std::min<std::size_t>(16, last));
  f(std::min<std::size_t>(32, last));
  f(std::min<std::size_t>(48, last));
  f(std::min<std::size_t>(64, last));
}

// Whether any of the `n` bytes from `from` (16 <= n <= kRowBytes) is below
// `below` (1 to 128).
inline bool any_below_in_row(const unsigned char* from, std::size_t n, unsigned below) {
#if defined(__SSE2__)
  const __m128i most = _mm_set1_epi8(static_cast<char>(below - 1));
  __m128i hits = _mm_setzero_si128();
  for_each_row_block(n, [&](std::size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(b, most), b));
  });
  return _mm_movemask_epi8(hits) != 0;
#else
  return first_below(from, from + n, below) != from + n;
#endif
}

// Copies the `n` bytes from `from` to `to` (16 <= n <= kRowBytes) and
// tells whether none of them is below `below` (1 to 128), in one pass.
inline bool copy_row_none_below(unsigned char* to, const unsigned char* from, std::size_t n,
                                unsigned below) {
#if defined(__SSE2__)
  const __m128i most = _mm_set1_epi8(static_cast<char>(below - 1));
  __m128i hits = _mm_setzero_si128();
  for_each_row_block(n, [&](std::size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), b);
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(b, most), b));
  });
  return _mm_movemask_epi8(hits) == 0;
#else
  std::memcpy(to, from, n);
  return !any_below_in_row(from, n, below);
#endif
}

// The offset of the first byte below `below` (1 to 128) among the
// kRowBytes bytes from `from`, all of which must be readable; kRowBytes when
// there is none.
inline std::size_t first_below_in_row(const unsigned char* from, unsigned below) {
#if defined(__SSE2__)
  const __m128i most = _mm_set1_epi8(static_cast<char>(below - 1));
  auto hits = [&](std::size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, most), b))));
  };
  const std::uint64_t first = hits(0) | hits(16) << 16 | hits(32) << 32 | hits(48) << 48;
  // The fifth block with a stop bit after it: at most kRowBytes.
  const std::uint64_t rest = hits(64) | std::uint64_t{1} << 16;
  // Chosen without a branch (where the line ends is anybody's guess); the
  // word counted is never 0.
  const std::uint64_t none = first == 0;  // 1 when the stop is in the fifth block
  const std::uint64_t word = first | (rest & (0 - none));
  return static_cast<std::size_t>(64 * none) + static_cast<std::size_t>(std::countr_zero(word));
#else
  return static_cast<std::size_t>(first_below(from, from + kRowBytes, below) - from);
#endif
}

}  // namespace ms
