// The read-only views of the view submenu: the supplier table, the buyer table and
// (network.h) the network listing.
#pragma once

#include <cstdint>

#include "store/store.h"

namespace network {

// 1: supplier table, 2: buyer table, 3: network view; anything else does nothing.
void show_view(std::int16_t choice);
void show_supplier_table();
void show_buyer_table();

// One supplier's row on the cursor's row, as the supplier table and the contract pages
// lay it out: each value whole after its column's bar, the outer bars last, then a newline.
void write_supplier_row(const store::Supplier& s);

}  // namespace network
