// Contracts: the matching rules and the running choice of the most preferable contract
// per buyer, the batch conclusion over the whole registers, and the interactive search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// ---- The matching rules ----

bool offer_matches(const store::Buyer& demand, const store::Supplier& offer);
store::ContractValue contract_value(std::int16_t required_lot, double price);

// offer_matches() for many demands while the registers and the network stay as they are:
// the suppliers of each goods are gathered once, in store order, each with a copy of the
// terms a demand is tested against beside where its record is (so that testing a goods'
// offers reads one short list straight through, and a record only when it matches), and
// the network is asked (same_or_below) once for each pair of a required and an offered
// producer that passes every other condition, within a bounded room for the answers.
class Matcher {
 public:
  // The answers of the network are kept in at most `answer_room` bytes.
  explicit Matcher(std::size_t answer_room = std::size_t{1} << 20);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;
  // Appends to `out` every supplier that matches `demand`, in supplier-store order.
  void find_offers(const store::Buyer& demand, std::vector<const store::Supplier*>& out);
  // Asks for the offers find_offers() will look at for `demand`, so that they are at hand
  // when it comes.
  void look_ahead(const store::Buyer& demand);
  // For each buyer of `buyers` in order that has offers, `page(demand, offers)`. The next
  // buyer's offers are found before a buyer's page is called, so that the records of its
  // matches, which its page reads, are on their way meanwhile.
  template <class Page>
  void pages_of(std::span<const store::Buyer* const> buyers, Page&& page) {
    std::vector<const store::Supplier*> offers, next;
    const std::size_t n = buyers.size();
    if (n > 1) look_ahead(*buyers[1]);
    if (n > 0) find_offers(*buyers[0], next);
    for (std::size_t i = 0; i < n; ++i) {
      offers.swap(next);
      next.clear();
      if (i + 2 < n) look_ahead(*buyers[i + 2]);
      if (i + 1 < n) find_offers(*buyers[i + 1], next);
      if (!offers.empty()) page(*buyers[i], std::as_const(offers));
    }
  }
  // offer_matches() for one pair.
  bool matches(const store::Buyer& demand, const store::Supplier& offer);
  // Gathers the suppliers of every goods in one pass over the store. From then on
  // find_offers() may run on several threads at once.
  void gather_all();
  // Learns, for the producers the buyers name, every answer of the network at once from
  // the nodes below them (as far as the room for answers goes), walking the network: only
  // while no other thread looks at the network.
  void learn_network();

 private:
  struct Below;
  // A supplier as a demand is tested against it: a copy of the fields tested, and the
  // record's place in the supplier store. Made only from a supplier, so that the list of
  // every goods' offers is made without being filled first.
  struct Offer {
    Offer() = default;
    explicit Offer(const store::Supplier& s)
        : price(s.price), place(store::supplier_store.place_of(s)), producer(s.producer.id()),
          min_lot(s.min_lot), quantity(s.quantity), term(s.term) {}
    const store::Supplier& record() const { return store::supplier_store.at_place(place); }
    double price;
    std::uint32_t place;
    std::uint32_t producer;  // the name's number
    std::int16_t min_lot, quantity, term;
  };
  static_assert(sizeof(Offer) == 24 && std::is_trivially_default_constructible_v<Offer>);
  using Offers = std::span<const Offer>;
  Offers suppliers_of(const store::SharedText& goods);
  // What is kept of the answers for a required producer.
  Below* below_of(const store::SharedText& required);
  // Whether the offered producer of name number `offered` satisfies `required`;
  // `offered_name()` gives its name, for the answers asked of the network.
  template <class Name>
  bool producer_matches(const store::SharedText& required, const Below* below, std::uint32_t offered,
                        const Name& offered_name);

  // Before gather_all(): each goods' suppliers gathered at its first demand.
  std::vector<std::vector<Offer>> by_goods_;  // by the goods' name number
  std::vector<bool> gathered_;
  // After: every goods' suppliers in one list, goods after goods, and where the suppliers
  // of each goods begin in it (by the goods' name number, one more at the end).
  std::unique_ptr<Offer[]> all_;
  std::vector<std::uint32_t> first_;
  std::uint32_t names_;  // names known when the matcher was made
  std::vector<Below*> below_;  // by the required producer's name number; made on first use
  std::vector<std::unique_ptr<Below>> owned_;
  std::size_t answer_room_;
  std::size_t answer_bytes_ = 0;  // kept in owned_
  std::mutex mutex_;  // making a Below
};

// A contract as found: the very buyer and supplier records that matched.
struct Match {
  const store::Buyer* buyer;
  const store::Supplier* supplier;
};

// The working records of one buyer number as its page sees them: its contract, best and
// best2 records, each in store order. A page works on records of its own and leaves them
// in the working stores when it is done (work_buyer_page), so that pages may be worked
// side by side. Where the supplier record behind a leading or preferred record is known,
// it is kept beside it: a number may name several suppliers.
struct BuyerRecords {
  std::int16_t buyer = 0;
  std::vector<store::contract> contracts;
  std::vector<store::best> leading;
  std::vector<const store::Supplier*> leading_offers;  // beside `leading`
  std::vector<store::best2> preferred;
  const store::Supplier* preferred_offer = nullptr;
  // How many of the leading records revise_best2 has applied since the leading records
  // last changed by anything but an append.
  std::size_t revised = 0;
};

// The rules on one buyer's records (r.buyer is the buyer number of the rules):
// record_match appends contract(b, s) and both placeholders; update_best revises the
// leading records with one contract; update_best2 the preferred record with one leading
// record; revise_best2 runs update_best2 for every leading record in store order.
void record_match(BuyerRecords& r, std::int16_t supplier_number);
void update_best(BuyerRecords& r, std::int16_t s, store::ContractValue v, std::int16_t t,
                 const store::Supplier* offer = nullptr);
void update_best2(BuyerRecords& r, std::int16_t s, store::ContractValue v, std::int16_t t,
                  const store::Supplier* offer = nullptr);
void revise_best2(BuyerRecords& r);
// The first best2 record, or nullptr.
const store::best2* preferred_record(const BuyerRecords& r);
// The supplier the preferred record names: the record it was set from where known, else
// the one its number names; nullptr when there is no preferred record or no such supplier.
const store::Supplier* preferred_supplier(const BuyerRecords& r, const Request& request);

// record_match on the working stores, for a search that finds its contracts before its
// pages.
void record_match(std::int16_t buyer_number, std::int16_t supplier_number);

// ---- The batch conclusion ----

// Main-menu choice 4, after best_store and best2_store are emptied: one page per buyer
// record with contracts, in buyer-store order, each found when its page comes. F10 at a
// page's key wait ends the display there: the later pages are neither shown nor worked
// (the pages worked ahead with it have left their records).
void conclude_contracts();
// The same with the pages worked on `threads` threads: with more than one, the pages after
// the first are matched, worked and laid out ahead of the one shown, the same screens in
// the same order; with one, each page in turn when it comes.
void conclude_contracts(std::size_t threads);

// The contracts of the registers, buyer by buyer in store order, each buyer's matching
// suppliers in supplier-store order handed to `page` with the buyer, for each buyer that
// has any. `before` is called before each buyer is matched. A page depends on its own
// buyer's contracts alone, so each is found only when its page comes. The walk ends early
// once `ended`, where given, says so after a page.
using PageFound =
    std::function<void(const store::Buyer&, const std::vector<const store::Supplier*>&)>;
void find_all_contracts(const PageFound& page, const std::function<void()>& before = {},
                        const std::function<bool()>& ended = {});

// The work of one buyer's page, on the screen or not: the contracts with `offers`
// recorded on the buyer's own records, then each supplier in order handed to `row` with
// the contract's value, its contract taken and the records revised (update_best, then
// revise_best2). The working stores are left holding the page's final best and best2
// records of the buyer number instead of any it had, and none of its contracts. Gives the
// page's most preferable supplier, nullptr for a page that ends without one.
using PageRow = std::function<void(const store::Supplier&, store::ContractValue)>;
const store::Supplier* work_buyer_page(const store::Buyer& demand,
                                       const std::vector<const store::Supplier*>& offers,
                                       const Request& request, const PageRow& row);

// The batch conclusion without the screen, page by page as choice 4 shows them. The pages
// keep their working records to themselves: the working stores are left empty. No other
// thread may look at the network meanwhile (it is walked before the work begins).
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
// `page` is called on this thread for every page in order.
void conclude_contracts_quietly(const std::function<void(const BatchPage&)>& page);
// The same on as many threads as there are cores: `page` is called on any of them, for
// every page, with the text of the run of pages the page belongs to; `done` on this
// thread with the text of every run, in page order.
using PageText = std::function<void(const BatchPage&, std::string& text)>;
void conclude_contracts_quietly(const PageText& page, const std::function<void(std::string&)>& done);

// The buyer or supplier a number in the working records names: the request for number 0
// while a request of that kind is shown, otherwise the first stored record with the number.
const store::Buyer* named_buyer(std::int16_t number, const Request& request = {});
const store::Supplier* named_supplier(std::int16_t number, const Request& request = {});

// The contract display of a search: one page for each buyer record of `matches` (which
// hold each buyer's contracts together, the buyers in store order), up to a page ended
// with F10; empties contract_store.
void show_contract_pages(const std::vector<Match>& matches, const Request& request);
// How a page of the display ended: by a key that goes on to the next page (or none, for a
// page without a key wait), by a find of a later page, or by F10, which ends the display.
enum class PageEnd { next, found_later, quit };
// One buyer's page: the buyer record and the supplier records that matched it. The
// leading and preferred records of its number start afresh, one placeholder pair per
// contract. Ends early, without the key wait, when the preferred supplier cannot be found.
// At the key wait the page is browsed; F7 asks `find_later` for a later page holding the
// text (folded), and the answer true ends the page as found_later.
using FindLater = std::function<bool(std::string_view needle)>;
PageEnd show_buyer_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                        const Request& request, const FindLater& find_later = {});
// The next buyer after `shown` in store order whose firm or number holds the text (folded)
// and that has a contract, or nullptr; the registers stay as they are.
const store::Buyer* find_later_page(const store::Buyer& shown, std::string_view needle);

// Interactive search (interactive submenu): 1 search_supplier, 2 search_buyer.
void interactive_search(std::int16_t choice);
void search_supplier();
void search_buyer();
// The warning box; the number to keep the request under, or nothing. With the registers
// open for viewing only, Д shows that box instead and nothing is kept.
std::optional<std::int16_t> ask_keep_request();

}  // namespace contracts
