// The read-only views of the view submenu: the supplier table, the buyer table and
// (network.h) the network listing.
#pragma once

#include <cstdint>

namespace network {

// 1: supplier table, 2: buyer table, 3: network view; anything else does nothing.
void show_view(std::int16_t choice);
void show_supplier_table();
void show_buyer_table();

}  // namespace network
