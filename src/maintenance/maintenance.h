// Record maintenance: editing, adding and deleting suppliers and buyers, and deleting
// branches of the classifying network. Each operation opens its own window and removes
// it before returning.
#pragma once

#include <cstdint>

namespace maintenance {

// Edit submenu: 1 edit a supplier, 2 edit a buyer, 3 add suppliers, 4 add buyers.
void edit_entry(std::int16_t choice);
void edit_supplier();
void edit_buyer();
void add_suppliers();
void add_buyers();

// Delete submenu: 1 a supplier, 2 a buyer, 3 a network entry.
void delete_entry(std::int16_t choice);
void delete_supplier();
void delete_buyer();
void delete_network_entry();

}  // namespace maintenance
