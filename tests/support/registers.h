// The three registers emptied, for tests that fill them or load them afresh, and the
// records of any store in store order.
#pragma once

#include <vector>

#include "store/store.h"

namespace screen_test {

inline void empty_registers() {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
}

template <class R>
std::vector<R> records_of(store::RecordStore<R>& s) {
  std::vector<R> out;
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) out.push_back(*r);
  return out;
}

}  // namespace screen_test
