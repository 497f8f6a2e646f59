// The matching rules: when a demand and an offer make a contract, what the contract is
// worth, and the running choice of each buyer's leading and preferred records.

#include <cmath>

#include "contracts/contracts.h"
#include "network/network.h"

namespace contracts {
namespace {

using store::best;
using store::best2;

// Removes every record of buyer `b` from a working store keyed by buyer.
template <class R>
void remove_buyer_records(store::RecordStore<R>& s, std::int16_t b) {
  store::StoreWalk<R> walk(s, store::best_by_buyer, store::integer_key(b));
  while (const R* r = walk.next()) store::remove_record(s, *r);
}

}  // namespace

bool offer_matches(const store::Buyer& demand, const store::Supplier& offer) {
  return demand.goods == offer.goods && network::satisfies(demand.producer, offer.producer) &&
         demand.required_lot >= offer.min_lot && demand.required_lot <= offer.quantity &&
         demand.price >= offer.price && demand.term >= offer.term;
}

// The nearest whole number, halves going up. Held wide: a lot of 1000 at 100.0 is worth
// 100000, and the choice of the preferred contract compares the true values.
store::ContractValue contract_value(std::int16_t required_lot, double price) {
  return std::floor(static_cast<double>(required_lot) * price + 0.5);
}

// Every match starts its buyer with a best placeholder that loses to any positive value
// and a best2 placeholder that loses to any leading record with a term below 1000.
void record_match(std::int16_t buyer_number, std::int16_t supplier_number) {
  store::append_record(store::contract_store, store::contract{buyer_number, supplier_number});
  store::append_record(store::best_store, best{buyer_number, 0, 0, 0});
  store::append_record(store::best2_store, best2{buyer_number, 0, 0, 1000});
}

// The leading records of a buyer hold the highest value seen so far, ties in order of
// arrival: an equal value joins them, a higher one replaces them, a lower one is ignored.
void update_best(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t) {
  bool equal = false;
  bool lower = false;
  {
    store::StoreWalk<best> walk(store::best_store, store::best_by_buyer, store::integer_key(b));
    while (const best* r = walk.next()) {
      if (r->value == v) {
        equal = true;
        break;
      }
      if (r->value < v) lower = true;
    }
  }
  if (!equal && !lower) return;
  if (!equal) remove_buyer_records(store::best_store, b);
  store::append_record(store::best_store, best{b, s, v, t});
}

// The preferred record moves only to a strictly shorter term, so among equal terms the
// one that got there first stays; a buyer without a best2 record never gets one.
void update_best2(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t) {
  bool longer = false;
  {
    store::StoreWalk<best2> walk(store::best2_store, store::best_by_buyer, store::integer_key(b));
    while (const best2* r = walk.next()) {
      if (r->term > t) {
        longer = true;
        break;
      }
    }
  }
  if (!longer) return;
  remove_buyer_records(store::best2_store, b);
  store::append_record(store::best2_store, best2{b, s, v, t});
}

void revise_best2(std::int16_t b) {
  store::StoreWalk<best> walk(store::best_store, store::best_by_buyer, store::integer_key(b));
  while (const best* r = walk.next()) {
    const best leading = *r;
    update_best2(leading.buyer_number, leading.supplier_number, leading.value, leading.term);
  }
}

const store::best2* preferred_record(std::int16_t b) {
  return store::best2_store.first_of(store::best_by_buyer, store::integer_key(b));
}

}  // namespace contracts
