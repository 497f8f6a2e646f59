// Contracts: the matching rules and the running choice of the most preferable contract
// per buyer, the batch conclusion over the whole registers, and the interactive search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/store.h"

namespace contracts {

// The typed request of an interactive search while its contracts are shown. Number 0 in
// the working records then names this record, never a stored buyer or supplier that
// happens to carry number 0 as well. An empty Request is the batch run.
struct Request {
  const store::Buyer* buyer = nullptr;        // the demand of a search for suppliers
  const store::Supplier* supplier = nullptr;  // the offer of a search for buyers
};

// Matching rules.
bool offer_matches(const store::Buyer& demand, const store::Supplier& offer);

// offer_matches() for many pairs while the network stays as it is: the nodes below each
// required producer are found once, and the network is asked only about pairs that
// pass every other condition.
class Matcher {
 public:
  bool matches(const store::Buyer& demand, const store::Supplier& offer);

 private:
  // By the shared text of the required producer: the shared texts of the nodes below it.
  std::unordered_map<const std::string*, std::unordered_set<const std::string*>> below_;
};

// A contract as found: the very buyer and supplier records that matched.
struct Match {
  const store::Buyer* buyer;
  const store::Supplier* supplier;
};
store::ContractValue contract_value(std::int16_t required_lot, double price);
void record_match(std::int16_t buyer_number, std::int16_t supplier_number);
void update_best(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t);
void update_best2(std::int16_t b, std::int16_t s, store::ContractValue v, std::int16_t t);
void revise_best2(std::int16_t b);
// The first best2 record of buyer `b`, or nullptr.
const store::best2* preferred_record(std::int16_t b);

// The revisions of one buyer's page, contract by contract in the order the display takes
// them: update_best, then revise_best2. The page carries what it knows of the buyer's
// leading and preferred records from one contract to the next, so that a page of many
// equal values does not walk all of them again for every contract; the records it leaves
// are the same.
struct PageRevision {
  std::int16_t buyer = 0;
  std::map<store::ContractValue, std::size_t> leading_values;  // value -> leading records
  std::optional<std::int16_t> longest_term;  // of the preferred records; none without any
  // Whether every leading record has been applied to the preferred record since the page
  // began; from then on only a newly leading record can change it.
  bool revised = false;
  // The supplier records behind the leading records the page appended and behind the
  // preferred record it set, where the page was told them: a number may name several
  // suppliers.
  std::unordered_map<const store::best*, const store::Supplier*> offer_of;
  const store::best2* preferred = nullptr;
  const store::Supplier* preferred_offer = nullptr;
};
PageRevision start_page_revision(std::int16_t b);
void revise_page(PageRevision& page, std::int16_t s, store::ContractValue v, std::int16_t t,
                 const store::Supplier* offer = nullptr);
// The supplier of the page's preferred record: the record the page set it from, else the
// supplier its number names; nullptr when there is no preferred record or no such supplier.
const store::Supplier* page_preferred_supplier(const PageRevision& page,
                                               const Request& request);

// Batch conclusion (main-menu choice 4, after best_store and best2_store are emptied):
// one page per buyer record with contracts, in buyer-store order, each found when its
// page comes.
void conclude_contracts();

// The walk of the batch conclusion: buyer by buyer in store order, each buyer's matching
// suppliers in supplier-store order recorded (record_match) and handed to `page` with the
// buyer, for each buyer that has any. `before` is called before each buyer is matched.
using PageFound =
    std::function<void(const store::Buyer&, const std::vector<const store::Supplier*>&)>;
void walk_batch_pages(const PageFound& page, const std::function<void()>& before = {});

// The work of one buyer's page, on the screen or not: the leading and preferred records
// of its number start afresh, then each supplier in order is handed to `row` with the
// contract's value, its contract taken from contract_store and the records revised.
// Gives the page's most preferable supplier, nullptr for a page that ends without one.
using PageRow = std::function<void(const store::Supplier&, store::ContractValue)>;
const store::Supplier* work_buyer_page(const store::Buyer& demand,
                                       const std::vector<const store::Supplier*>& offers,
                                       const Request& request, const PageRow& row);

// The batch conclusion without the screen, page by page as choice 4 shows them (best_store
// and best2_store are emptied first; contract_store is empty afterwards).
struct PageContract {
  const store::Supplier* offer;
  store::ContractValue value;
  std::int16_t term;
};
struct BatchPage {
  const store::Buyer* buyer;
  std::vector<PageContract> contracts;
  const store::Supplier* preferred;  // nullptr: the page ends without one
};
void conclude_contracts_quietly(const std::function<void(const BatchPage&)>& page);
// Every contract of the registers at once into contract_store, buyer by buyer in store
// order, each buyer's in supplier-store order.
void find_all_contracts();


// The buyer or supplier a number in the working records names: the request for number 0
// while a request of that kind is shown, otherwise the first stored record with the number.
const store::Buyer* named_buyer(std::int16_t number, const Request& request = {});
const store::Supplier* named_supplier(std::int16_t number, const Request& request = {});

// The contract display of a search: one page for each buyer record of `matches` (which
// hold each buyer's contracts together, the buyers in store order); empties
// contract_store.
void show_contract_pages(const std::vector<Match>& matches, const Request& request);
// One buyer's page: the buyer record and the supplier records that matched it. The
// leading and preferred records of its number start afresh, one placeholder pair per
// contract. Ends early, without the key wait, when the preferred supplier cannot be found.
// At the key wait the page is browsed; F7 asks `find_later` for a later page holding the
// text (folded), and the answer true ends the page, which then answers true itself.
using FindLater = std::function<bool(std::string_view needle)>;
bool show_buyer_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                     const Request& request, const FindLater& find_later = {});
// The next buyer after `shown` in store order whose firm or number holds the text (folded)
// and that has a contract, or nullptr; the registers stay as they are.
const store::Buyer* find_later_page(const store::Buyer& shown, std::string_view needle);

// The work of one page without the screen: takes the contracts of buyer `b` in
// contract_store order; for each, calls `row` (when given) with the supplier it names,
// removes it and revises the buyer's leading and preferred records with its value.
using RowWriter = void (*)(const store::Supplier&);
void take_firm_contracts(std::int16_t b, const Request& request, RowWriter row = nullptr);
// The supplier named by the preferred record of `b`, or nullptr when there is no such
// record or no such supplier.
const store::Supplier* preferred_supplier(std::int16_t b, const Request& request = {});

// Interactive search (interactive submenu): 1 search_supplier, 2 search_buyer.
void interactive_search(std::int16_t choice);
void search_supplier();
void search_buyer();
// The warning box; the number to keep the request under, or nothing. With the registers
// open for viewing only, Д shows that box instead and nothing is kept.
std::optional<std::int16_t> ask_keep_request();

}  // namespace contracts
