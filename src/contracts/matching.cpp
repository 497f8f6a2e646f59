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
  store::StoreWalk<R> walk(s, store::best_by_buyer, b);
  while (const R* r = walk.next()) store::remove_record(s, *r);
}

// The leading records of a buyer hold the highest value seen so far, ties in order of
// arrival: an equal value joins them, a higher one replaces them, a lower one is ignored.
// Gives the record appended, or nullptr. (Contract values are a finite price times a lot,
// never NaN, so they order as the map needs.)
const best* join_leading(PageRevision& p, std::int16_t s, store::ContractValue v,
                         std::int16_t t, const store::Supplier* offer) {
  auto& values = p.leading_values;
  if (auto equal = values.find(v); equal != values.end()) {
    ++equal->second;
  } else if (!values.empty() && values.begin()->first < v) {
    remove_buyer_records(store::best_store, p.buyer);
    values.clear();
    values.emplace(v, 1);
  } else {
    return nullptr;
  }
  const best* joined = &store::append_record(store::best_store, best{p.buyer, s, v, t});
  // A record of this page may take the place of one it removed: the entry is renewed.
  if (offer != nullptr || !p.offer_of.empty()) p.offer_of[joined] = offer;
  return joined;
}

const store::Supplier* offer_of(const PageRevision& p, const best* r) {
  auto it = p.offer_of.find(r);
  return it == p.offer_of.end() ? nullptr : it->second;
}

// The preferred record moves only to a strictly shorter term, so among equal terms the
// one that got there first stays; a buyer without a best2 record never gets one.
void prefer(PageRevision& p, std::int16_t s, store::ContractValue v, std::int16_t t,
            const store::Supplier* offer) {
  if (!p.longest_term || *p.longest_term <= t) return;
  remove_buyer_records(store::best2_store, p.buyer);
  p.preferred = &store::append_record(store::best2_store, best2{p.buyer, s, v, t});
  p.preferred_offer = offer;
  p.longest_term = t;
}

void prefer_each_leading(PageRevision& p) {
  store::StoreWalk<best> walk(store::best_store, store::best_by_buyer,
                              p.buyer);
  while (const best* r = walk.next()) {
    prefer(p, r->supplier_number, r->value, r->term, offer_of(p, r));
  }
}

}  // namespace

namespace {

// The conditions other than the network: a few comparisons.
bool terms_match(const store::Buyer& demand, const store::Supplier& offer) {
  return demand.goods == offer.goods && demand.required_lot >= offer.min_lot &&
         demand.required_lot <= offer.quantity && demand.price >= offer.price &&
         demand.term >= offer.term;
}

}  // namespace

bool offer_matches(const store::Buyer& demand, const store::Supplier& offer) {
  return terms_match(demand, offer) && network::satisfies(demand.producer, offer.producer);
}

bool Matcher::matches(const store::Buyer& demand, const store::Supplier& offer) {
  if (!terms_match(demand, offer)) return false;
  if (demand.producer == offer.producer) return true;
  const std::string* required = &demand.producer.str();
  auto it = below_.find(required);
  if (it == below_.end()) {
    std::unordered_set<const std::string*> nodes;
    for (const std::string& node : network::nodes_below(*required)) {
      nodes.insert(&store::SharedText(node).str());
    }
    it = below_.emplace(required, std::move(nodes)).first;
  }
  return it->second.contains(&offer.producer.str());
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

PageRevision start_page_revision(std::int16_t b) {
  PageRevision p;
  p.buyer = b;
  {
    store::StoreWalk<best> walk(store::best_store, store::best_by_buyer, b);
    while (const best* r = walk.next()) ++p.leading_values[r->value];
  }
  store::StoreWalk<best2> walk(store::best2_store, store::best_by_buyer, b);
  while (const best2* r = walk.next()) {
    if (!p.longest_term || *p.longest_term < r->term) p.longest_term = r->term;
  }
  return p;
}

// After a pass over every leading record the preferred term is no longer than any of
// theirs, and it only ever shortens; so a later pass can change the preferred record only
// through a record that has become leading since, which is the last one.
void revise_page(PageRevision& page, std::int16_t s, store::ContractValue v, std::int16_t t,
                 const store::Supplier* offer) {
  const best* joined = join_leading(page, s, v, t, offer);
  if (!page.revised) {
    prefer_each_leading(page);
    page.revised = true;
  } else if (joined != nullptr) {
    prefer(page, joined->supplier_number, joined->value, joined->term, offer);
  }
}

const store::Supplier* page_preferred_supplier(const PageRevision& page,
                                               const Request& request) {
  const best2* r = preferred_record(page.buyer);
  if (r == nullptr) return nullptr;
  if (r == page.preferred && page.preferred_offer != nullptr) return page.preferred_offer;
  return named_supplier(r->supplier_number, request);
}

void update_best(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t) {
  PageRevision p = start_page_revision(b);
  join_leading(p, s, v, t, nullptr);
}

void update_best2(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t) {
  PageRevision p = start_page_revision(b);
  prefer(p, s, v, t, nullptr);
}

void revise_best2(std::int16_t b) {
  PageRevision p = start_page_revision(b);
  prefer_each_leading(p);
}

const store::best2* preferred_record(std::int16_t b) {
  return store::best2_store.first_of(store::best_by_buyer, b);
}

}  // namespace contracts
