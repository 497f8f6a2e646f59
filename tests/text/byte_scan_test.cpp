// The byte-scanning helpers of the fast paths against their plain twins, on random bytes
// that hold the bytes they look for at every place, at every offset from an aligned start.

#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Random bytes, the interesting ones (CR, LF, the bytes below 14, those around them, 0x80
// and 0xFF, which trip a word's borrows) often among them.
std::string random_bytes(std::mt19937& random, std::size_t n) {
  static const char kOften[] = {'\r', '\n', '\t', 0, 13, 14, 15, '"', '\\', '\x7f', '\x80', '\xff', 'a'};
  std::string s(n, ' ');
  for (char& c : s) c = random() % 3 == 0 ? kOften[random() % sizeof kOften] : static_cast<char>(random());
  return s;
}

TEST(ByteScan, WordsAgreeWithTheirTwins) {
  std::mt19937 random(1);
  for (int round = 0; round < 200000; ++round) {
    const std::string bytes = random_bytes(random, 8);
    std::uint64_t w;
    std::memcpy(&w, bytes.data(), 8);
    ASSERT_EQ(text::any_below_14(w), text::any_below_14_plain(w)) << round;
    for (char c : {'\n', '\r', '"', '\\'}) {
      const std::uint64_t marked = text::bytes_equal(w, c), exact = text::bytes_equal_plain(w, c);
      ASSERT_EQ(marked != 0, exact != 0) << round;
      // The lowest marked byte is the first equal one, in both.
      if (marked != 0) {
        ASSERT_EQ(__builtin_ctzll(marked) / 8, __builtin_ctzll(exact) / 8) << round;
        const auto first = static_cast<std::size_t>(__builtin_ctzll(marked) / 8);
        ASSERT_EQ(bytes[first], c) << round;
        ASSERT_EQ(bytes.find(c), first) << round;
      }
    }
  }
}

TEST(ByteScan, RunsAgreeWithTheirTwins) {
  std::mt19937 random(2);
  std::vector<std::uint8_t> fast, plain;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = random() % 300, offset = random() % 16;
    std::string buffer = random_bytes(random, n + offset);
    if (round % 4 == 0) {
      // Long runs without a line end, then one at a random place.
      std::fill(buffer.begin(), buffer.end(), 'x');
      if (n > 0) buffer[offset + random() % n] = random() % 2 ? '\r' : '\n';
    }
    const char* p = buffer.data() + offset;
    ASSERT_EQ(text::first_cr_or_lf(p, n), text::first_cr_or_lf_plain(p, n)) << round;
    ASSERT_EQ(text::count_line_ends({p, n}), text::count_line_ends_plain({p, n})) << round;
    const auto attr = static_cast<std::uint8_t>(random());
    fast.assign(2 * n + 2, 0xAA);
    plain.assign(2 * n + 2, 0xAA);
    text::interleave(fast.data() + 1, reinterpret_cast<const std::uint8_t*>(p), n, attr);
    text::interleave_plain(plain.data() + 1, reinterpret_cast<const std::uint8_t*>(p), n, attr);
    ASSERT_EQ(fast, plain) << round;  // nothing written outside the 2n bytes either
  }
  // More than 255 rounds of sixteen bytes between the sums.
  const std::string many(16 * 1000 + 7, '\n');
  EXPECT_EQ(text::count_line_ends(many), many.size());
}

}  // namespace
