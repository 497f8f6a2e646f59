// The rules applied to one page on the buyer's own records: what the pages of the batch
// on screen, the batch without the screen and a search share, inside the contracts room.
#pragma once

#include <vector>

#include "contracts/contracts.h"

namespace contracts {

// How a page's records start: as matching leaves them, one contract and one placeholder
// pair per contract; or, where nothing of the records is left in the working stores, a
// single placeholder pair standing for them all. The placeholders of a buyer are alike
// (value 0, term 0; term 1000): the rules ask only whether there are any and what the
// first says, and the first revision of many makes the first one preferred as it makes
// the single one, the others changing nothing.
enum class Placeholders { per_contract, one };

// One page on the buyer's own records, which start afresh. Each supplier in order is
// handed to `row` with its value.
template <class Row>
void work_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
               BuyerRecords& r, Placeholders placeholders, Row&& row) {
  r.buyer = demand.number;
  r.contracts.clear();
  r.leading.clear();
  r.leading_offers.clear();
  r.preferred.clear();
  r.preferred_offer = nullptr;
  r.revised = 0;
  if (placeholders == Placeholders::per_contract) {
    for (const store::Supplier* offer : offers) record_match(r, offer->number);
  } else {
    r.leading.push_back(store::best{r.buyer, 0, 0, 0});
    r.leading_offers.push_back(nullptr);
    r.preferred.push_back(store::best2{r.buyer, 0, 0, 1000});
  }
  for (const store::Supplier* offer : offers) {
    const store::ContractValue value = contract_value(demand.required_lot, offer->price);
    row(*offer, value);
    update_best(r, offer->number, value, offer->term, offer);
    revise_best2(r);
  }
  // Every contract has been taken.
  r.contracts.clear();
}

}  // namespace contracts
