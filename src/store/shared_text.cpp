#include "store/shared_text.h"

#include <array>
#include <atomic>
#include <deque>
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

// Files entries under their numbers.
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
};

namespace {

// An index of entries by their bytes: a table of the entries alone, kept small (8 bytes a
// slot), since every record loaded looks up two names and every thread that loads keeps
// one; at most half full, so that a probe seldom meets another name's entry.
class EntryIndex {
 public:
  const Entry* find(std::string_view s, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(hash);; i = (i + 1) & mask_) {
      const Entry* e = slots_[i];
      if (e == nullptr) return nullptr;
      if (e->hash == hash && e->text == s) return e;
    }
  }
  // Adds an entry that find() does not know.
  void add(const Entry* e) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(e);
    ++size_;
  }

 private:
  void place(const Entry* e) {
    std::size_t i = home(e->hash);
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = e;
  }
  void grow() {
    std::vector<const Entry*> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    mask_ = slots_.size() - 1;
    for (const Entry* e : old) {
      if (e != nullptr) place(e);
    }
  }

  // The slot a hash starts from. Hashes are odd, so the lowest bit says nothing.
  std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> 1) & mask_; }

  std::vector<const Entry*> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Every distinct name met in the run. Threads that load files at once share it: each
// thread looks names up in its own index of the entries it has met, and takes a lock only
// for a name new to it, the lock of one of many shards of the table, chosen by the name's
// hash, so that threads meeting new names at once seldom wait for each other. The deques
// keep each entry where it was put.
class TextTable {
 public:
  const Entry* get(std::string_view s, std::uint64_t hash) {
    Shard& shard = shard_of(hash);
    std::lock_guard lock(shard.mutex);
    if (const Entry* e = shard.index.find(s, hash)) return e;
    const auto id = next_id_.fetch_add(1);
    const Entry* e = &shard.entries.emplace_back(Entry{std::string(s), hash, id});
    // Filed under its number before the number is known to anyone.
    TextTableAccess::file(e);
    shard.index.add(e);
    return e;
  }
  TextTable() {
    shard_of(kEmpty.hash).index.add(&kEmpty);
  }
  const Entry* find(std::string_view s, std::uint64_t hash) {
    Shard& shard = shard_of(hash);
    std::lock_guard lock(shard.mutex);
    return shard.index.find(s, hash);
  }
  std::uint32_t count() const { return next_id_.load(); }

 private:
  struct Shard {
    std::mutex mutex;
    std::deque<Entry> entries;
    EntryIndex index;
  };
  Shard& shard_of(std::uint64_t hash) { return shards_[(hash >> 48) % shards_.size()]; }

  std::array<Shard, 64> shards_;
  std::atomic<std::uint32_t> next_id_{1};  // 0 is the empty text's
};

TextTable& table() {
  static TextTable* t = new TextTable;  // lives to the end of the process, past static destructors
  return *t;
}

// The entries this thread has met.
EntryIndex& met() {
  static thread_local EntryIndex index;
  return index;
}

const Entry* entry_of(std::string_view s) {
  const std::uint64_t hash = hash_bytes(s);
  EntryIndex& known = met();
  if (const Entry* e = known.find(s, hash)) return e;
  const Entry* e = table().get(s, hash);
  known.add(e);
  return e;
}

}  // namespace

SharedText::SharedText(std::string_view s) : id_(s.empty() ? 0 : entry_of(s)->id) {}

std::uint32_t SharedText::count() { return table().count(); }

std::int64_t SharedText::id_of(std::string_view s) {
  const std::uint64_t hash = hash_bytes(s);
  const Entry* e = met().find(s, hash);
  if (e == nullptr) e = table().find(s, hash);
  return e == nullptr ? -1 : static_cast<std::int64_t>(e->id);
}

}  // namespace store
