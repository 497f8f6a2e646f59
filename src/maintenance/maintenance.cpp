#include "maintenance/maintenance.h"

// The dispatchers behind the edit and delete submenus. A choice they do not handle
// does nothing.

namespace maintenance {

void edit_entry(std::int16_t choice) {
  switch (choice) {
    case 1: edit_supplier(); break;
    case 2: edit_buyer(); break;
    case 3: add_suppliers(); break;
    case 4: add_buyers(); break;
    default: break;
  }
}

void delete_entry(std::int16_t choice) {
  switch (choice) {
    case 1: delete_supplier(); break;
    case 2: delete_buyer(); break;
    case 3: delete_network_entry(); break;
    default: break;
  }
}

}  // namespace maintenance
