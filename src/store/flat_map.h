// FlatMap: a small open-addressing hash map from byte strings to values, for the store's
// indexes by text. Slots live in one array (linear probing, at most half full); a lookup
// by string_view builds no key; removal shifts the following slots back, so there are no
// tombstones and lookups never slow down after many removals.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store {

// A fast hash of a short byte string (keys are names and two-byte numbers).
inline std::uint64_t hash_bytes(std::string_view s) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = k ^ (s.size() * 0xff51afd7ed558ccdull);
  const char* p = s.data();
  std::size_t n = s.size();
  auto mix = [](std::uint64_t x) {
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ull;
    x ^= x >> 32;
    return x;
  };
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w) * k;
  }
  // The last bytes are read as whole words, never byte by byte: a word put together from
  // single bytes on the stack and then read whole waits for the bytes to get there.
  if (n > 0) {
    std::uint64_t w;
    if (s.size() >= 8) {
      // The last eight bytes, shifted so that only those not yet taken are left.
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      w >>= 8 * (8 - n);
    } else if (n >= 4) {
      // Two words that overlap and cover every byte.
      std::uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      w = first | std::uint64_t{last} << 32;
    } else {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      w = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
    }
    h = mix(h ^ w) * k;
  }
  return mix(h) | 1;  // never 0: 0 marks an empty slot
}

template <class V>
class FlatMap {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of `key`, or nullptr. `hash` is hash_bytes(key).
  V* find(std::string_view key, std::uint64_t hash) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(hash);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) return nullptr;
      if (s.hash == hash && s.key == key) return &s.value;
    }
  }
  V* find(std::string_view key) { return find(key, hash_bytes(key)); }
  const V* find(std::string_view key) const { return const_cast<FlatMap*>(this)->find(key); }

  // The value of `key`, default-constructed when the key is new. The reference holds
  // until the next insertion.
  V& get(std::string_view key, std::uint64_t hash) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = home(hash);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) {
        s.hash = hash;
        s.key.assign(key);
        ++size_;
        return s.value;
      }
      if (s.hash == hash && s.key == key) return s.value;
    }
  }
  V& get(std::string_view key) { return get(key, hash_bytes(key)); }

  // Removes `key`; false when it is not there.
  bool erase(std::string_view key, std::uint64_t hash) {
    if (slots_.empty()) return false;
    std::size_t hole = home(hash);
    for (;; hole = (hole + 1) & mask_) {
      if (slots_[hole].hash == 0) return false;
      if (slots_[hole].hash == hash && slots_[hole].key == key) break;
    }
    // Backward shift: each following slot of the probe run moves into the hole when its
    // home slot lies at or before the hole.
    for (std::size_t i = (hole + 1) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == 0) break;
      std::size_t home = this->home(s.hash);
      if (((i - home) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = std::move(s);
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
  }
  bool erase(std::string_view key) { return erase(key, hash_bytes(key)); }

  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
    size_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string key;
    V value{};
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    std::size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_ = std::vector<Slot>(capacity);
    mask_ = capacity - 1;
    for (Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = home(s.hash);
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  // The slot a hash starts from. Hashes are odd (0 marks an empty slot), so the lowest
  // bit says nothing.
  std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> 1) & mask_; }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace store
