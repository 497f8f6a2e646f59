// The three registers emptied, for tests that fill them or load them afresh, loaded from
// the files there are as the program loads them, and the records of any store in store
// order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "disk/disk.h"
#include "store/datafile.h"
#include "store/store.h"

namespace screen_test {

inline void empty_registers() {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
}

// Loads the three stores from the files there are through the register set's reading, as
// start-up does without its window, and records what was loaded (a missing file's
// identity not present, its store emptied). A file at fault fails the test.
inline void load_registers() {
  const disk::SetRead read = disk::read_register_set();
  ASSERT_TRUE(read.settled);
  for (std::size_t i = 0; i < read.loads.size(); ++i) {
    ASSERT_FALSE(read.loads[i].fault) << store::describe_fault(*read.loads[i].fault);
    store::loaded_files[i] = read.loads[i].id;
  }
}

template <class R>
std::vector<R> records_of(store::RecordStore<R>& s) {
  std::vector<R> out;
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) out.push_back(*r);
  return out;
}

}  // namespace screen_test
