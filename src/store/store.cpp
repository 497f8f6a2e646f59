#include "store/store.h"

namespace store {

std::string integer_key(std::int16_t value) { return std::string(IntegerKey(value)); }

RecordStore<Supplier> supplier_store{{&Supplier::number, &Supplier::goods}};
RecordStore<Buyer> buyer_store{{&Buyer::number, &Buyer::goods}};
RecordStore<sup> network_store{{&sup::region, &sup::object}};
RecordStore<contract> contract_store{{&contract::buyer_number}};
RecordStore<best> best_store{{&best::buyer_number}};
RecordStore<best2> best2_store{{&best2::buyer_number}};
RecordStore<flag> flag_store{{&flag::value}};

const Supplier* first_supplier(std::int16_t number) {
  return supplier_store.first_of(supplier_by_number, number);
}

const Buyer* first_buyer(std::int16_t number) {
  return buyer_store.first_of(buyer_by_number, number);
}

void set_changed_mark() { append_record(flag_store, flag{kChangedMark}); }

bool has_mark(std::int16_t value) {
  return flag_store.first_of(flag_by_value, value) != nullptr;
}

bool remove_mark(std::int16_t value) {
  const flag* f = flag_store.first_of(flag_by_value, value);
  if (f == nullptr) return false;
  remove_record(flag_store, *f);
  return true;
}

}  // namespace store
