#include "network/tables.h"

// The table views: to be built.

namespace network {

void show_view(std::int16_t) {}
void show_supplier_table() {}
void show_buyer_table() {}

}  // namespace network
