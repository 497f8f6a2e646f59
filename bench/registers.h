// Generated registers for the benchmarks: suppliers, buyers and a classifying network of
// plants under regions under the root, in the shapes the operator's registers take.
#pragma once

#include <cstdint>
#include <string>

#include "store/store.h"

namespace bench {

struct RegisterShape {
  int suppliers = 300000;
  int buyers = 300000;
  int goods = 5000;
  int plants = 2000;
  int regions = 50;
};

// Fills the three persistent stores (emptied first). Numbers run 1, 2, ... and wrap at
// 32767. Buyers name a plant, a region or the root in turn; about one supplier in four of
// a buyer's goods makes a contract with it.
void fill_registers(const RegisterShape& shape);

}  // namespace bench
