// The seven record types and their global stores, the walks the system uses, and the
// changed and found marks. Records are never changed in place: a change removes the old
// record and appends the new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/record_store.h"

namespace store {

// Goods and producers are names many records share: each is held once (SharedText).
struct Supplier {
  std::int16_t number = 0;
  std::string firm;
  SharedText goods, producer;
  std::int16_t min_lot = 0;
  std::int16_t quantity = 0;
  double price = 0;
  std::int16_t term = 0;
  bool operator==(const Supplier&) const = default;  // prices compare numerically
};

struct Buyer {
  std::int16_t number = 0;
  std::string firm;
  SharedText goods, producer;
  std::int16_t required_lot = 0;
  double price = 0;
  std::int16_t term = 0;
  bool operator==(const Buyer&) const = default;
};

// One link of the classifying network: `object` lies in `region`.
struct sup {
  std::string region, object;
  bool operator==(const sup&) const = default;
};

struct contract {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  bool operator==(const contract&) const = default;
};

// Contract values are whole numbers held wide, so that no value is ever wrapped or cut.
using ContractValue = double;

struct best {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  ContractValue value = 0;
  std::int16_t term = 0;
  bool operator==(const best&) const = default;
};

struct best2 {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  ContractValue value = 0;
  std::int16_t term = 0;
  bool operator==(const best2&) const = default;
};

struct flag {
  std::int16_t value = 0;
  bool operator==(const flag&) const = default;
};

inline constexpr std::int16_t kChangedMark = 1;
inline constexpr std::int16_t kFoundMark = 2;

// Index keys. Integer keys are the two bytes of the value (IntegerKey); walks and
// lookups also take the number itself.
std::string integer_key(std::int16_t value);

// Index positions of each store.
enum SupplierIndex : std::size_t { supplier_by_number, supplier_by_goods };
enum BuyerIndex : std::size_t { buyer_by_number, buyer_by_goods };
enum NetworkIndex : std::size_t { network_by_region, network_by_object };
enum ContractIndex : std::size_t { contract_by_buyer };
enum BestIndex : std::size_t { best_by_buyer };
enum FlagIndex : std::size_t { flag_by_value };

// Persistent stores (saved to kurs1.dat, kurs2.dat, web.dat) and working stores.
extern RecordStore<Supplier> supplier_store;
extern RecordStore<Buyer> buyer_store;
extern RecordStore<sup> network_store;
extern RecordStore<contract> contract_store;
extern RecordStore<best> best_store;
extern RecordStore<best2> best2_store;
extern RecordStore<flag> flag_store;

template <class R>
const R& append_record(RecordStore<R>& s, R record) {
  return s.append(std::move(record));
}
template <class R>
void remove_record(RecordStore<R>& s, const R& record) {
  s.remove(record);
}
template <class R>
void remove_all_records(RecordStore<R>& s) {
  s.remove_all();
}

// Removes the first record in store order equal in every field to `record`
// (found through index `index`, whose chain is in store order). False when none is equal.
template <class R>
bool remove_first_equal(RecordStore<R>& s, std::size_t index, std::string_view key,
                        const R& record) {
  StoreWalk<R> walk(s, index, key);
  while (const R* r = walk.next()) {
    if (*r == record) {
      s.remove(*r);
      return true;
    }
  }
  return false;
}

// The walks of the system.
inline StoreWalk<Supplier> find_supplier(std::int16_t number) {
  return StoreWalk<Supplier>(supplier_store, supplier_by_number, number);
}
inline StoreWalk<Buyer> find_buyer(std::int16_t number) {
  return StoreWalk<Buyer>(buyer_store, buyer_by_number, number);
}
inline StoreWalk<Supplier> suppliers_by_goods(std::string_view goods) {
  return StoreWalk<Supplier>(supplier_store, supplier_by_goods, goods);
}
inline StoreWalk<Buyer> buyers_by_goods(std::string_view goods) {
  return StoreWalk<Buyer>(buyer_store, buyer_by_goods, goods);
}

// The first supplier or buyer with `number`, or nullptr.
const Supplier* first_supplier(std::int16_t number);
const Buyer* first_buyer(std::int16_t number);

// Marks in flag_store.
void set_changed_mark();
bool has_mark(std::int16_t value);
// Removes the first mark with `value`; false when there is none.
bool remove_mark(std::int16_t value);

}  // namespace store
