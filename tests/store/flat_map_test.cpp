// The flat map under the indexes: growth keeps every entry, and removal (which shifts the
// entries after it back) never loses an entry of a probe run, whatever the order.

#include "store/flat_map.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>
#include <string>

namespace {

// Keys that share long prefixes and collide in the low bits of small tables.
std::string key_of(int i) { return "Товар " + std::to_string(i); }

void expect_same(store::FlatMap<int>& map, const std::map<std::string, int>& model, int range,
                 const char* when) {
  ASSERT_EQ(map.size(), model.size()) << when;
  for (int i = 0; i < range; ++i) {
    const int* v = map.find(key_of(i));
    auto it = model.find(key_of(i));
    if (it == model.end()) {
      EXPECT_EQ(v, nullptr) << when << ": " << i;
    } else {
      ASSERT_NE(v, nullptr) << when << ": " << i;
      EXPECT_EQ(*v, it->second) << when << ": " << i;
    }
  }
}

TEST(FlatMap, GrowthAndRemovalInRandomOrderKeepEveryOtherEntry) {
  std::mt19937 rng(11);
  for (int range : {1, 7, 16, 100, 3000}) {
    store::FlatMap<int> map;
    std::map<std::string, int> model;
    for (int round = 0; round < 4; ++round) {
      for (int n = 0; n < range; ++n) {
        int i = static_cast<int>(rng() % static_cast<unsigned>(range));
        map.get(key_of(i)) = i + round;
        model[key_of(i)] = i + round;
      }
      expect_same(map, model, range, "after insertions");
      for (int n = 0; n < range / 2 + 1; ++n) {
        int i = static_cast<int>(rng() % static_cast<unsigned>(range));
        EXPECT_EQ(map.erase(key_of(i)), model.erase(key_of(i)) == 1) << i;
      }
      expect_same(map, model, range, "after removals");
    }
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(key_of(0)), nullptr);
  }
}

TEST(FlatMap, EmptyKeyAndKeysDifferingOnlyPastEightBytes) {
  store::FlatMap<int> map;
  map.get("") = 1;
  map.get("abcdefgh1") = 2;
  map.get("abcdefgh2") = 3;
  EXPECT_EQ(*map.find(""), 1);
  EXPECT_EQ(*map.find("abcdefgh1"), 2);
  EXPECT_EQ(*map.find("abcdefgh2"), 3);
  EXPECT_EQ(map.find("abcdefgh"), nullptr);
  EXPECT_TRUE(map.erase(""));
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(*map.find("abcdefgh2"), 3);
}

// Keys of one length differ in their hash whenever they differ in any byte, for every
// length the last word is read differently for: two-byte keys (the integer indexes) all of
// them, and for the other short lengths keys that differ in one byte at every place.
TEST(HashBytes, KeysOfOneLengthDifferingInAnyByteHashApart) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 65536; ++i) {
    const char bytes[2] = {static_cast<char>(i >> 8), static_cast<char>(i & 0xFF)};
    seen.insert(store::hash_bytes(std::string_view(bytes, 2)));
  }
  EXPECT_EQ(seen.size(), 65536u);
  for (std::size_t size = 1; size <= 17; ++size) {
    SCOPED_TRACE(size);
    const std::string base(size, 'k');
    std::set<std::uint64_t> hashes{store::hash_bytes(base)};
    for (std::size_t at = 0; at < size; ++at) {
      for (char c : {'\0', 'j', '\xff'}) {
        std::string key = base;
        key[at] = c;
        EXPECT_TRUE(hashes.insert(store::hash_bytes(key)).second) << at << " " << int(c);
      }
    }
  }
}

}  // namespace
