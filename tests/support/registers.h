// The three registers emptied, for tests that fill them or load them afresh.
#pragma once

#include "store/store.h"

namespace screen_test {

inline void empty_registers() {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
}

}  // namespace screen_test
