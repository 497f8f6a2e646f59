/*
 * Orders CP866 text through one table of 256 weights, filled once and only read afterwards. The
 * two index functions tell Russian letters, Latin letters and other bytes apart, and the table
 * gives each group its own range. Comparison and the eight-byte key both read that table, so they
 * agree on the order.
 */
#include "text/collate.h"

#include <array>

namespace text {
namespace {

// CP866: А–Я are 0x80–0x9F, а–п 0xA0–0xAF, р–я 0xE0–0xEF, Ё 0xF0, ё 0xF1.
int russian_index(std::uint8_t b) {
  int i = -1;
  if (b >= 0x80 && b <= 0x9F) i = b - 0x80;
  else if (b >= 0xA0 && b <= 0xAF) i = b - 0xA0;
  else if (b >= 0xE0 && b <= 0xEF) i = b - 0xE0 + 16;
  else if (b == 0xF0 || b == 0xF1) return 6;  // Ё after Е
  if (i < 0) return -1;
  // Letters from Ж on move up one place to leave 6 free for Ё: Ж (0x86) has i = 6 and gives 7,
  // while Е stays 5.
  return i < 6 ? i : i + 1;
}

int latin_index(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') return b - 'A';
  if (b >= 'a' && b <= 'z') return b - 'a';
  return -1;
}

constexpr int kRussian = 33;

std::array<std::uint8_t, 256> make_weights() {
  std::array<std::uint8_t, 256> w{};
  // 256 - 66 Russian letters - 52 Latin ones = 138 other bytes, weighted 1 to 138.
  int other = 1;
  for (int b = 0; b < 256; ++b) {
    if (russian_index(static_cast<std::uint8_t>(b)) < 0 && latin_index(static_cast<std::uint8_t>(b)) < 0)
      w[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(other++);
  }
  // Here `other` is 139, so Russian letters take 139 to 171 and Latin ones 172 to 197.
  for (int b = 0; b < 256; ++b) {
    const int r = russian_index(static_cast<std::uint8_t>(b));
    const int l = latin_index(static_cast<std::uint8_t>(b));
    if (r >= 0) w[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(other + r);
    if (l >= 0) w[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(other + kRussian + l);
  }
  return w;
}

const std::array<std::uint8_t, 256> kWeights = make_weights();

}  // namespace

std::uint8_t collation_weight(std::uint8_t byte) { return kWeights[byte]; }

// Zero means equal weights, not equal bytes: "А" and "а" compare as 0.
int compare_collated(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int wa = kWeights[static_cast<std::uint8_t>(a[i])], wb = kWeights[static_cast<std::uint8_t>(b[i])];
    if (wa != wb) return wa - wb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Equal keys settle only the first eight bytes. "Б" alone weighs 140 (0x8C) and gives
// 0x8C00000000000000.
std::uint64_t collation_key(std::string_view s) {
  std::uint64_t key = 0;
  if (s.size() >= 8) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
    for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | kWeights[b[i]];
    return key;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (i < s.size()) key |= kWeights[static_cast<std::uint8_t>(s[i])];
  }
  return key;
}

}  // namespace text
