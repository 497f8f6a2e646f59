#include "maintenance/maintenance.h"

// Editing, adding and deleting: to be built.

namespace maintenance {

void edit_entry(std::int16_t) {}
void edit_supplier() {}
void edit_buyer() {}
void add_suppliers() {}
void add_buyers() {}
void delete_entry(std::int16_t) {}
void delete_supplier() {}
void delete_buyer() {}
void delete_network_entry() {}

}  // namespace maintenance
