#include "store/shared_text.h"

#include <deque>
#include <vector>

#include "store/flat_map.h"

namespace store {
namespace {

// Every distinct name met in the run, found by its bytes through a table of hashes and
// entries kept small (16 bytes a slot), since every record loaded looks up two names.
// The deque keeps each entry where it was put.
class TextTable {
 public:
  const SharedText::Entry* find(std::string_view s, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->text == s) return slot.entry;
    }
  }

  const SharedText::Entry* get(std::string_view s) {
    const std::uint64_t hash = hash_bytes(s);
    if (const SharedText::Entry* e = find(s, hash)) return e;
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const auto id = static_cast<std::uint32_t>(entries_.size());
    const SharedText::Entry* e = &entries_.emplace_back(SharedText::Entry{std::string(s), hash, id});
    place(Slot{hash, e});
    return e;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const SharedText::Entry* entry = nullptr;
  };
  void place(Slot slot) {
    std::size_t i = slot.hash & mask_;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry != nullptr) place(slot);
    }
  }

  std::deque<SharedText::Entry> entries_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

TextTable& table() {
  static TextTable* t = new TextTable;  // lives to the end of the process, past static destructors
  return *t;
}

}  // namespace

const SharedText::Entry* SharedText::empty_entry() {
  static const Entry* empty = table().get({});
  return empty;
}

SharedText::SharedText(std::string_view s) : entry_(table().get(s)) {}

std::int64_t SharedText::id_of(std::string_view s) {
  const Entry* e = table().find(s, hash_bytes(s));
  return e == nullptr ? -1 : e->id;
}

}  // namespace store
