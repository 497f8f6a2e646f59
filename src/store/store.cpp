#include "store/store.h"

#include "store/datafile_parse.h"

namespace store {

std::string integer_key(std::int16_t value) {
  auto u = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
}

RecordStore<Supplier> supplier_store{{
    [](const Supplier& s) { return integer_key(s.number); },
    [](const Supplier& s) { return s.goods; },
}};
RecordStore<Buyer> buyer_store{{
    [](const Buyer& b) { return integer_key(b.number); },
    [](const Buyer& b) { return b.goods; },
}};
RecordStore<sup> network_store{{
    [](const sup& l) { return l.region; },
    [](const sup& l) { return l.object; },
}};
RecordStore<contract> contract_store{{
    [](const contract& c) { return integer_key(c.buyer_number); },
}};
RecordStore<best> best_store{{
    [](const best& b) { return integer_key(b.buyer_number); },
}};
RecordStore<best2> best2_store{{
    [](const best2& b) { return integer_key(b.buyer_number); },
}};
RecordStore<flag> flag_store{{
    [](const flag& f) { return integer_key(f.value); },
}};

const Supplier* first_supplier(std::int16_t number) {
  return supplier_store.first_of(supplier_by_number, integer_key(number));
}

const Buyer* first_buyer(std::int16_t number) {
  return buyer_store.first_of(buyer_by_number, integer_key(number));
}

namespace detail {

ChangeHooks change_hooks;
std::vector<const void*> scratch_records;

bool take_scratch(const void* record) {
  auto it = std::find(scratch_records.begin(), scratch_records.end(), record);
  if (it == scratch_records.end()) return false;
  scratch_records.erase(it);
  return true;
}

template <class R>
std::string line_text(const R& r) {
  std::string line;
  append_line(line, r);
  line.resize(line.size() - 2);  // without its CR LF
  return line;
}
std::string line_of(const Supplier& r) { return line_text(r); }
std::string line_of(const Buyer& r) { return line_text(r); }
std::string line_of(const sup& r) { return line_text(r); }

}  // namespace detail

void set_change_hooks(ChangeHooks hooks) { detail::change_hooks = hooks; }

void set_changed_mark() { append_record(flag_store, flag{kChangedMark}); }

bool has_mark(std::int16_t value) {
  return flag_store.first_of(flag_by_value, integer_key(value)) != nullptr;
}

bool remove_mark(std::int16_t value) {
  const flag* f = flag_store.first_of(flag_by_value, integer_key(value));
  if (f == nullptr) return false;
  remove_record(flag_store, *f);
  return true;
}

}  // namespace store
