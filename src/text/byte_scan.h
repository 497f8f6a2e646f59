// The byte-scanning helpers of the fast paths, each beside its plain twin: the twin says
// what the helper computes, byte by byte, and a test holds the two to the same answers on
// random bytes. The fast forms work eight bytes at a time in a word, or sixteen with SSE2
// where the processor has it. A build with TARVEL_PLAIN_SCANS (the build option of that
// name) takes every twin instead and compiles no vector code at all: the program where the
// vector code must not be used, and the suite run once on the twins alone, so that a
// fault of a fast form shows as a difference between the two builds' runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(TARVEL_PLAIN_SCANS)
#define TARVEL_SSE2_SCANS 1
#include <emmintrin.h>
#endif

namespace text {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;

// ---- In a word of eight bytes ----

// Twin: the bytes of `w` equal to `c` marked by their high bit, each exactly.
inline std::uint64_t bytes_equal_plain(std::uint64_t w, char c) {
  std::uint64_t marked = 0;
  for (int i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(w >> (8 * i)) == static_cast<unsigned char>(c)) marked |= 0x80ull << (8 * i);
  }
  return marked;
}
// The bytes of `w` equal to `c` marked by their high bit. The lowest marked byte is the
// first such byte; a byte after it may be marked falsely, never one before it (the twin's
// lowest marked byte is the same one).
inline std::uint64_t bytes_equal(std::uint64_t w, char c) {
#if defined(TARVEL_PLAIN_SCANS)
  return bytes_equal_plain(w, c);
#else
  const std::uint64_t x = w ^ (kByteOnes * static_cast<unsigned char>(c));
  return (x - kByteOnes) & ~x & (kByteOnes * 0x80);
#endif
}

// Whether any of the eight bytes of `w` is below 14 (CR, LF, tab and a few other control
// characters are).
inline bool any_below_14_plain(std::uint64_t w) {
  for (int i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(w >> (8 * i)) < 14) return true;
  }
  return false;
}
inline bool any_below_14(std::uint64_t w) {
#if defined(TARVEL_PLAIN_SCANS)
  return any_below_14_plain(w);
#else
  return ((w - 14 * kByteOnes) & ~w & (kByteOnes * 0x80)) != 0;
#endif
}

// ---- Over a run of bytes ----

// Where the first CR or LF of `n` bytes at `p` lies (n when there is none).
inline std::size_t first_cr_or_lf_plain(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n') return i;
  }
  return n;
}
inline std::size_t first_cr_or_lf(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(TARVEL_SSE2_SCANS)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
  }
#endif
  return i + first_cr_or_lf_plain(p + i, n - i);
}

// The LFs in `text`.
inline std::size_t count_line_ends_plain(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += c == '\n' ? 1 : 0;
  return count;
}
// Sixteen bytes at a time where the processor compares them so. The matches are summed
// bytewise, at most 255 rounds before the sums are added up, so that no count of bits is
// needed (which the base instruction set has only as a call).
inline std::size_t count_line_ends(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size(), count = 0;
#if defined(TARVEL_SSE2_SCANS)
  const __m128i lf = _mm_set1_epi8('\n');
  while (n >= 16) {
    const std::size_t rounds = n / 16 < 255 ? n / 16 : 255;
    __m128i sums = _mm_setzero_si128();
    for (std::size_t r = 0; r < rounds; ++r, p += 16) {
      // A match is -1 in its byte: taking it away adds one.
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    }
    n -= rounds * 16;
    const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
  }
#endif
  return count + count_line_ends_plain(std::string_view(p, n));
}

// `n` bytes of `from` each followed by `second`, at `to` (2n bytes): a row of text put
// into cells of a character and its attribute.
inline void interleave_plain(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint8_t second) {
  for (std::size_t i = 0; i < n; ++i) {
    to[2 * i] = from[i];
    to[2 * i + 1] = second;
  }
}
inline void interleave(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint8_t second) {
  std::size_t i = 0;
#if defined(TARVEL_SSE2_SCANS)
  // Sixteen bytes at a time, each beside the second byte.
  const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_unpacklo_epi8(bytes, seconds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), _mm_unpackhi_epi8(bytes, seconds));
  }
#endif
  interleave_plain(to + 2 * i, from + i, n - i, second);
}

}  // namespace text
