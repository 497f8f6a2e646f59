// SharedText: a name that many records carry (goods, producer), held once for the whole
// run however many records carry it. It reads like a const std::string; two shared texts
// are equal exactly when they hold the same bytes, which costs one pointer comparison.
// Shared texts may be made on several threads at once (the files load side by side).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace store {

class SharedText {
 public:
  struct Entry {
    std::string text;
    std::uint64_t hash;
    std::uint32_t id;
  };

  SharedText() = default;  // the empty text
  SharedText(std::string_view s);  // NOLINT: names convert freely, as std::string does
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}
  SharedText(const char* s) : SharedText(std::string_view(s)) {}
  // The name `s` whose hash_bytes() is `hash`.
  SharedText(std::string_view s, std::uint64_t hash);

  // Many names made together: each `*out` becomes the name `text` of hash_bytes() `hash`,
  // as SharedText(text, hash) would make it. Finding a name that exists takes no lock;
  // the names met for the first time are added together, under one lock for all.
  struct Wanted {
    SharedText* out;
    std::string_view text;
    std::uint64_t hash;
  };
  // Sets `out` to the name `s` of hash `hash` when some shared text has held it, without a
  // lock; false, leaving `out`, when it is new.
  static bool find(SharedText& out, std::string_view s, std::uint64_t hash);
  // Makes every name of `wanted`, the new ones under one lock.
  static void make_all(std::span<const Wanted> wanted);
  // Fetches into the cache where the name of hash `hash` is looked up, so that making it
  // a little later does not wait for memory.
  static void prefetch(std::uint64_t hash);

  const std::string& str() const { return entry().text; }
  operator const std::string&() const { return entry().text; }
  operator std::string_view() const { return entry().text; }
  // hash_bytes() of the text, computed once for the name.
  std::uint64_t hash() const { return entry().hash; }
  // The name's number: names are numbered 0, 1, 2 ... in the order they first appear,
  // the empty text first.
  std::uint32_t id() const { return id_; }
  // The number of the name `s`, or -1 when no shared text has ever held it.
  static std::int64_t id_of(std::string_view s);
  // How many names there are: every number given so far is below it.
  static std::uint32_t count();

  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  char operator[](std::size_t i) const { return str()[i]; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.id_ == b.id_; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

  // The entries by number, in segments each made before the first of its numbers is
  // given and never moved, so that any thread reads them without a lock: segment 0 holds
  // the first kFirst numbers, each segment after it as many as all before it.
  static constexpr unsigned kFirstBits = 12;
  static constexpr std::uint32_t kFirst = std::uint32_t{1} << kFirstBits;
  static constexpr std::size_t kSegments = 33 - kFirstBits;
  // The segment of a number, and the number's place in it.
  static constexpr std::size_t segment_of(std::uint32_t id) {
    return id < kFirst ? 0 : static_cast<std::size_t>(std::bit_width(id >> kFirstBits));
  }
  static constexpr std::uint32_t place_of(std::uint32_t id, std::size_t segment) {
    return segment == 0 ? id : id - (kFirst << (segment - 1));
  }

 private:
  const Entry& entry() const {
    const std::size_t segment = segment_of(id_);
    return *segments[segment].load(std::memory_order_acquire)[place_of(id_, segment)];
  }
  friend class TextTableAccess;
  static std::atomic<const Entry**> segments[kSegments];

  // A number, not a pointer: a record carries two names, and half their room is saved on
  // every record of a large register.
  std::uint32_t id_ = 0;
};

}  // namespace store
