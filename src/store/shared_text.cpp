#include "store/shared_text.h"

#include <deque>

#include "store/flat_map.h"

namespace store {
namespace {

// Every distinct name met in the run. The deque keeps each entry where it was put.
struct TextTable {
  std::deque<SharedText::Entry> entries;
  FlatMap<const SharedText::Entry*> by_bytes;
};

TextTable& table() {
  static TextTable* t = new TextTable;  // lives to the end of the process, past static destructors
  return *t;
}

const SharedText::Entry* entry_of(std::string_view s) {
  TextTable& t = table();
  const std::uint64_t hash = hash_bytes(s);
  const SharedText::Entry*& slot = t.by_bytes.get(s, hash);
  if (slot == nullptr) slot = &t.entries.emplace_back(SharedText::Entry{std::string(s), hash});
  return slot;
}

}  // namespace

const SharedText::Entry* SharedText::empty_entry() {
  static const Entry* empty = entry_of({});
  return empty;
}

SharedText::SharedText(std::string_view s) : entry_(entry_of(s)) {}

}  // namespace store
