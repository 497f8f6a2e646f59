#include "store/shared_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "store/flat_map.h"

namespace store {
namespace {

using Entry = SharedText::Entry;

// The empty text, number 0: a record's names are empty until they are set. It is made
// before any other object of the program that lives as long, so that a default shared
// text made by one of them reads as empty.
const Entry kEmpty __attribute__((init_priority(101))){std::string(), hash_bytes({}), 0};
constinit const Entry* first_segment[SharedText::kFirst] = {&kEmpty};

}  // namespace

constinit std::atomic<const Entry**> SharedText::segments[SharedText::kSegments] = {first_segment};

// Files entries under their numbers, and gives a shared text its number.
class TextTableAccess {
 public:
  static void file(const Entry* e) {
    static std::mutex making;
    const std::size_t s = SharedText::segment_of(e->id);
    const Entry** segment = SharedText::segments[s].load(std::memory_order_acquire);
    if (segment == nullptr) {
      std::lock_guard lock(making);
      segment = SharedText::segments[s].load(std::memory_order_relaxed);
      if (segment == nullptr) {
        // Kept to the end of the process.
        segment = new const Entry*[std::size_t{SharedText::kFirst} << (s - 1)]();
        SharedText::segments[s].store(segment, std::memory_order_release);
      }
    }
    segment[SharedText::place_of(e->id, s)] = e;
  }
  static void set(SharedText& name, std::uint32_t id) { name.id_ = id; }
  // The entry of a number given.
  static const Entry& entry(std::uint32_t id) {
    const std::size_t s = SharedText::segment_of(id);
    return *SharedText::segments[s].load(std::memory_order_acquire)[SharedText::place_of(id, s)];
  }
};

namespace {

// Every distinct name met in the run, in one table that every thread reads without a lock,
// since every record loaded looks up two names, on as many threads as there are cores. A
// slot holds a name's number, its size and its first bytes, so that the lookup of a short
// name reads one slot and nothing else. A slot is filled once and never changed: its number
// is written last, and a reader that sees the number sees the rest. New names are added
// under a lock; a table that grows is copied into one twice its size, and the old one is
// kept, since a reader may still be in it.
// Whether the first `n` (at most 24) bytes of `a` and `b` are the same, read as a few words
// that may overlap rather than through a call that is made for any length.
inline bool same_start(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  const auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  if (n >= 8) {
    return word(a) == word(b) && word(a + n - 8) == word(b + n - 8) &&
           (n <= 16 || word(a + 8) == word(b + 8));
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The high half of a name's hash, all a slot keeps of it.
inline std::uint32_t high_half(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

class NameTable {
 public:
  NameTable() { current_.store(keep(std::make_unique<Table>(kFirstSlots)), std::memory_order_release); }

  // The number of the name `s` (not empty) whose hash_bytes() is `hash`, or 0 when the
  // table does not hold it.
  std::uint32_t find(std::string_view s, std::uint64_t hash) const {
    return current_.load(std::memory_order_acquire)->find(s, hash);
  }

  // The number of `s`, made when the name is new.
  std::uint32_t get(std::string_view s, std::uint64_t hash) {
    if (const std::uint32_t id = find(s, hash)) return id;
    std::lock_guard lock(adding_);
    return add(s, hash);
  }

  // Makes many names, the new ones under one lock.
  void get_all(std::span<const SharedText::Wanted> wanted) {
    std::lock_guard lock(adding_);
    for (const SharedText::Wanted& w : wanted) {
      TextTableAccess::set(*w.out, w.text.empty() ? 0 : add(w.text, w.hash));
    }
  }

  std::uint32_t count() const { return next_id_.load(std::memory_order_acquire); }
  void prefetch(std::uint64_t hash) const {
    const Table* t = current_.load(std::memory_order_acquire);
    __builtin_prefetch(&t->slots[t->home(high_half(hash))]);
  }

 private:
  // The number of `s` (not empty), made when the name is new; the caller holds the lock.
  std::uint32_t add(std::string_view s, std::uint64_t hash) {
    Table* table = current_.load(std::memory_order_relaxed);
    if (const std::uint32_t id = table->find(s, hash)) return id;
    const std::uint32_t id = next_id_.load(std::memory_order_relaxed);
    const Entry& e = entries_.emplace_back(Entry{std::string(s), hash, id});
    // Filed under its number before the number is known to anyone.
    TextTableAccess::file(&e);
    if ((table->used + 1) * 2 > table->size()) {
      auto bigger = std::make_unique<Table>(table->size() * 2);
      for (std::size_t i = 0; i < table->size(); ++i) {
        const Slot& slot = table->slots[i];
        if (const std::uint32_t old = slot.id.load(std::memory_order_relaxed)) {
          bigger->put(old, slot.size, slot.bytes, slot.hash);
        }
      }
      table = keep(std::move(bigger));
    }
    // Counted before any reader can meet it.
    next_id_.store(id + 1, std::memory_order_release);
    table->put(id, static_cast<std::uint32_t>(s.size()), s.data(), high_half(hash));
    current_.store(table, std::memory_order_release);
    return id;
  }

  static constexpr std::size_t kInline = 20;
  static constexpr std::size_t kFirstSlots = 1024;

  struct alignas(32) Slot {  // never across two cache lines
    std::atomic<std::uint32_t> id{0};  // 0: free (the empty text is never looked up here)
    std::uint32_t size = 0;
    // The hash's high half, which places the slot and passes other names without a look at
    // their bytes; a table that grows places every slot anew from it alone.
    std::uint32_t hash = 0;
    char bytes[kInline];     // the name's first bytes
  };
  static_assert(sizeof(Slot) == 32);

  struct Table {
    explicit Table(std::size_t size) : slots(std::make_unique<Slot[]>(size)), mask(size - 1) {}
    std::size_t size() const { return mask + 1; }

    std::uint32_t find(std::string_view s, std::uint64_t hash) const {
      const std::uint32_t high = high_half(hash);
      for (std::size_t i = home(high);; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        const std::uint32_t id = slot.id.load(std::memory_order_acquire);
        if (id == 0) return 0;
        if (slot.hash == high && slot.size == s.size() &&
            same_start(slot.bytes, s.data(), std::min(s.size(), kInline)) &&
            (s.size() <= kInline || TextTableAccess::entry(id).text == s)) {
          return id;
        }
      }
    }
    // Fills a free slot; the caller holds the lock.
    void put(std::uint32_t id, std::uint32_t size, const char* bytes, std::uint32_t high) {
      std::size_t i = home(high);
      while (slots[i].id.load(std::memory_order_relaxed) != 0) i = (i + 1) & mask;
      Slot& slot = slots[i];
      slot.size = size;
      slot.hash = high;
      std::memcpy(slot.bytes, bytes, std::min<std::size_t>(size, kInline));
      slot.id.store(id, std::memory_order_release);
      ++used;
    }
    // The slot a hash's high half starts from.
    std::size_t home(std::uint32_t high) const { return high & mask; }

    std::unique_ptr<Slot[]> slots;
    std::size_t mask;
    std::size_t used = 0;
  };

  Table* keep(std::unique_ptr<Table> table) {
    kept_.push_back(std::move(table));
    return kept_.back().get();
  }

  std::atomic<Table*> current_{nullptr};
  std::mutex adding_;
  std::deque<Entry> entries_;                 // where each entry stays; under adding_
  std::vector<std::unique_ptr<Table>> kept_;  // every table made; under adding_
  std::atomic<std::uint32_t> next_id_{1};     // 0 is the empty text's
};

NameTable& table() {
  static NameTable* t = new NameTable;  // lives to the end of the process, past static destructors
  return *t;
}

}  // namespace

SharedText::SharedText(std::string_view s) : id_(s.empty() ? 0 : table().get(s, hash_bytes(s))) {}

SharedText::SharedText(std::string_view s, std::uint64_t hash) : id_(s.empty() ? 0 : table().get(s, hash)) {}

void SharedText::prefetch(std::uint64_t hash) { table().prefetch(hash); }

bool SharedText::find(SharedText& out, std::string_view s, std::uint64_t hash) {
  if (s.empty()) {
    out.id_ = 0;
    return true;
  }
  const std::uint32_t id = table().find(s, hash);
  if (id == 0) return false;
  out.id_ = id;
  return true;
}

void SharedText::make_all(std::span<const Wanted> wanted) { table().get_all(wanted); }

std::uint32_t SharedText::count() { return table().count(); }

std::int64_t SharedText::id_of(std::string_view s) {
  if (s.empty()) return 0;
  const std::uint32_t id = table().find(s, hash_bytes(s));
  return id == 0 ? -1 : static_cast<std::int64_t>(id);
}

}  // namespace store
