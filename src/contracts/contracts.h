// Contracts: the matching rules and the running choice of the most preferable contract
// per buyer, the batch conclusion over the whole registers, and the interactive search.
#pragma once

#include <cstdint>
#include <optional>

#include "store/store.h"

namespace contracts {

// Matching rules.
bool offer_matches(const store::Buyer& demand, const store::Supplier& offer);
store::ContractValue contract_value(std::int16_t required_lot, double price);
void record_match(std::int16_t buyer_number, std::int16_t supplier_number);
void update_best(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t);
void update_best2(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t);
void revise_best2(std::int16_t b);
// The first best2 record of buyer `b`, or nullptr.
const store::best2* preferred_record(std::int16_t b);

// Batch conclusion (main-menu choice 4, after best_store and best2_store are emptied).
void conclude_contracts();
void find_all_contracts();
void show_all_contracts();

// Interactive search (interactive submenu): 1 search_supplier, 2 search_buyer.
void interactive_search(std::int16_t choice);
void search_supplier();
void search_buyer();
// The warning box; the number to keep the request under, or nothing.
std::optional<std::int16_t> ask_keep_request();

}  // namespace contracts
