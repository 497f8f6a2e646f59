/*
 * Gives each operation a body with no effect: nothing is read or stored, and those that return
 * something give false, zero, null or an empty optional.
 */
#include "contracts/contracts.h"

// Contracts: to be built.

namespace contracts {

bool offer_matches(const store::Buyer&, const store::Supplier&) { return false; }
store::ContractValue contract_value(std::int16_t, double) { return 0; }
void record_match(std::int16_t, std::int16_t) {}
void update_best(std::int16_t, std::int16_t, store::ContractValue, std::int16_t) {}
void update_best2(std::int16_t, std::int16_t, store::ContractValue, std::int16_t) {}
void revise_best2(std::int16_t) {}
// Null for every buyer number, so test the pointer before reading through it.
const store::best2* preferred_record(std::int16_t) { return nullptr; }
void conclude_contracts() {}
void find_all_contracts() {}
void show_all_contracts() {}
void interactive_search(std::int16_t) {}
void search_supplier() {}
void search_buyer() {}
// Empty rather than 0, because 0 would itself be a number to keep under.
std::optional<std::int16_t> ask_keep_request() { return std::nullopt; }

}  // namespace contracts
