// The matching rules: the six conditions of a match, contract values, and the running
// choice of each buyer's leading and preferred records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/contracts.h"
#include "store/store.h"
#include "support/registers.h"

namespace {

using contracts::contract_value;
using contracts::offer_matches;
using store::best;
using store::best2;
using store::Buyer;
using store::contract;
using store::Supplier;

void empty_all_stores() {
  screen_test::empty_registers();
  store::remove_all_records(store::contract_store);
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  store::remove_all_records(store::flag_store);
}

class Contracts : public ::testing::Test {
 protected:
  void SetUp() override { empty_all_stores(); }
  void TearDown() override { empty_all_stores(); }
};

template <class R>
std::vector<R> records_of(store::RecordStore<R>& s) {
  std::vector<R> out;
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) out.push_back(*r);
  return out;
}

Buyer demand() { return Buyer{1, "Beta", "Sugar", "Plant 3", 20, 10.0, 5}; }
Supplier offer() { return Supplier{7, "Alpha", "Sugar", "Plant 3", 10, 500, 10.0, 5}; }

// ---- the six conditions -------------------------------------------------------------

struct MatchCase {
  const char* name;
  void (*change)(Buyer&, Supplier&);
  bool matches;
};

const MatchCase kMatchCases[] = {
    {"equal in every bound", [](Buyer&, Supplier&) {}, true},
    {"goods in lower case", [](Buyer& b, Supplier&) { b.goods = "sugar"; }, false},
    {"goods with a trailing blank", [](Buyer& b, Supplier&) { b.goods = "Sugar "; }, false},
    {"producer differs by case", [](Buyer& b, Supplier&) { b.producer = "plant 3"; }, false},
    {"other producer, not in the network", [](Buyer&, Supplier& s) { s.producer = "Mill"; }, false},
    {"lot equal to the minimal lot", [](Buyer& b, Supplier& s) { b.required_lot = s.min_lot; }, true},
    {"lot one below the minimal lot",
     [](Buyer& b, Supplier& s) { b.required_lot = static_cast<std::int16_t>(s.min_lot - 1); }, false},
    {"lot equal to the quantity", [](Buyer& b, Supplier& s) { b.required_lot = s.quantity; }, true},
    {"lot one above the quantity",
     [](Buyer& b, Supplier& s) { b.required_lot = static_cast<std::int16_t>(s.quantity + 1); }, false},
    {"buyer pays more", [](Buyer& b, Supplier&) { b.price = 10.5; }, true},
    {"buyer 9.99 against 10.0", [](Buyer& b, Supplier&) { b.price = 9.99; }, false},
    {"minus zero against zero",
     [](Buyer& b, Supplier& s) {
       b.price = -0.0;
       s.price = 0.0;
     },
     true},
    {"buyer allows a longer term", [](Buyer& b, Supplier&) { b.term = 6; }, true},
    {"buyer term 4 against 5", [](Buyer& b, Supplier&) { b.term = 4; }, false},
    {"quantity below the minimal lot",
     [](Buyer& b, Supplier& s) {
       s.min_lot = 30;
       s.quantity = 20;
       b.required_lot = 25;
     },
     false},
};

TEST_F(Contracts, OfferMatchesOnlyWhenAllSixConditionsHold) {
  for (const auto& c : kMatchCases) {
    Buyer b = demand();
    Supplier s = offer();
    c.change(b, s);
    EXPECT_EQ(offer_matches(b, s), c.matches) << c.name;
  }
}

TEST_F(Contracts, ProducerMatchesDownwardThroughTheNetworkOnly) {
  // Plant 3 lies in Town, Town in North, North in the root.
  store::append_record(store::network_store, store::sup{"North", "Town"});
  store::append_record(store::network_store, store::sup{"Town", "Plant 3"});
  store::append_record(store::network_store, store::sup{"производитель", "North"});
  struct Case {
    const char* required;
    const char* offered;
    bool matches;
  } cases[] = {
      {"North", "Plant 3", true},   // two levels below the region asked for
      {"Town", "Plant 3", true},
      {"Plant 3", "Plant 3", true},
      {"Plant 3", "Town", false},   // never widens upward
      {"Town", "North", false},     // the region's own region
      {"Ghost", "Ghost", true},     // equal names, in no link
  };
  for (const auto& c : cases) {
    Buyer b = demand();
    Supplier s = offer();
    b.producer = c.required;
    s.producer = c.offered;
    EXPECT_EQ(offer_matches(b, s), c.matches) << c.required << " <- " << c.offered;
  }
}

// ---- contract values -------------------------------------------------------------------

TEST_F(Contracts, ContractValueIsTheNearestWholeNumberHalvesGoingUp) {
  struct Case {
    std::int16_t lot;
    double price;
    double value;
  } cases[] = {
      {3, 0.5, 2},    {2, 0.74, 1},  {4, 2.5, 10},  {1, 2.5, 3},     {1, 2.49, 2},
      {1, -2.5, -2},  {-1, 1.5, -1}, {1, -2.51, -3}, {0, 12.5, 0},   {5, 0.0, 0},
      {1000, 100.0, 100000},  // beyond 16 bits: exact, not wrapped
      {32767, 32767.0, 1073676289.0},
      {-32768, 32767.5, -1073725440.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contract_value(c.lot, c.price), c.value) << c.lot << " x " << c.price;
  }
}

// ---- record_match and the revisions ----------------------------------------------------

TEST_F(Contracts, RecordMatchAppendsTheContractAndBothPlaceholders) {
  contracts::record_match(4, 9);
  contracts::record_match(4, 2);
  EXPECT_EQ(records_of(store::contract_store), (std::vector<contract>{{4, 9}, {4, 2}}));
  EXPECT_EQ(records_of(store::best_store), (std::vector<best>{{4, 0, 0, 0}, {4, 0, 0, 0}}));
  EXPECT_EQ(records_of(store::best2_store),
            (std::vector<best2>{{4, 0, 0, 1000}, {4, 0, 0, 1000}}));
}

TEST_F(Contracts, UpdateBestJoinsEqualReplacesLowerIgnoresHigher) {
  store::append_record(store::best_store, best{3, 0, 0, 0});
  store::append_record(store::best_store, best{5, 0, 0, 0});  // another buyer, untouched
  store::append_record(store::best_store, best{3, 0, 0, 0});

  contracts::update_best(3, 1, -4, 2);  // below the placeholders: no change
  EXPECT_EQ(records_of(store::best_store),
            (std::vector<best>{{3, 0, 0, 0}, {5, 0, 0, 0}, {3, 0, 0, 0}}));
  contracts::update_best(3, 1, 0, 2);  // value 0 joins the placeholders
  EXPECT_EQ(records_of(store::best_store),
            (std::vector<best>{{3, 0, 0, 0}, {5, 0, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 2}}));
  contracts::update_best(3, 2, 100000, 8);  // higher: the others of buyer 3 go
  EXPECT_EQ(records_of(store::best_store), (std::vector<best>{{5, 0, 0, 0}, {3, 2, 100000, 8}}));
  contracts::update_best(3, 4, 99999, 1);
  contracts::update_best(3, 6, 100000, 9);
  EXPECT_EQ(records_of(store::best_store),
            (std::vector<best>{{5, 0, 0, 0}, {3, 2, 100000, 8}, {3, 6, 100000, 9}}));
  contracts::update_best(8, 1, 50, 1);  // a buyer without leading records gets none
  EXPECT_EQ(store::best_store.size(), 3u);
}

TEST_F(Contracts, UpdateBest2MovesOnlyToAStrictlyShorterTerm) {
  store::append_record(store::best2_store, best2{3, 0, 0, 1000});
  store::append_record(store::best2_store, best2{3, 0, 0, 1000});
  contracts::update_best2(3, 1, 10, 7);
  EXPECT_EQ(records_of(store::best2_store), (std::vector<best2>{{3, 1, 10, 7}}));
  contracts::update_best2(3, 2, 20, 7);  // an equal term: the first stays
  EXPECT_EQ(records_of(store::best2_store), (std::vector<best2>{{3, 1, 10, 7}}));
  contracts::update_best2(3, 3, 5, 6);
  EXPECT_EQ(records_of(store::best2_store), (std::vector<best2>{{3, 3, 5, 6}}));
  contracts::update_best2(9, 1, 10, 1);  // a buyer without a preferred record never gets one
  EXPECT_EQ(store::best2_store.size(), 1u);
}

// A buyer's page as the display works it: the buyer's contracts with the listed suppliers,
// in this order, then the preferred supplier's number (-1 when it cannot be found).
struct Offer {
  std::int16_t number;
  double price;
  std::int16_t term;
};

int preferred_after(std::int16_t lot, const std::vector<Offer>& offers) {
  store::append_record(store::buyer_store, Buyer{1, "Beta", "Sugar", "P", lot, 1e9, 30000});
  for (const auto& o : offers) {
    store::append_record(store::supplier_store,
                         Supplier{o.number, "F", "Sugar", "P", 0, 30000, o.price, o.term});
    contracts::record_match(1, o.number);
  }
  contracts::take_firm_contracts(1, {});
  EXPECT_TRUE(store::contract_store.empty());
  const store::Supplier* s = contracts::preferred_supplier(1);
  return s == nullptr ? -1 : s->number;
}

struct OrderCase {
  const char* name;
  std::int16_t lot;
  std::vector<Offer> offers;
  int preferred;                // supplier number, -1 for the early-ended page
  std::int16_t best2_supplier;  // what the preferred record names
  std::size_t best2_records = 1;  // placeholders nothing displaced stay side by side
};

const OrderCase kOrderCases[] = {
    {"worked order: 100/5 then 200/10 keeps the first", 1, {{1, 100, 5}, {2, 200, 10}}, 1, 1},
    {"200/10 then 100/5: the second never leads", 1, {{1, 200, 10}, {2, 100, 5}}, 1, 1},
    {"equal values, terms 7 and 7: the first stays", 1, {{1, 50, 7}, {2, 50, 7}}, 1, 1},
    {"equal values, the later one shorter", 1, {{1, 50, 7}, {2, 50, 3}}, 2, 2},
    {"a higher value of shorter term takes over", 1, {{1, 100, 5}, {2, 200, 3}}, 2, 2},
    {"first value 0: the placeholder stays preferred", 1, {{1, 0, 5}, {2, 300, 1}}, -1, 0},
    {"a product below 0.5 is value 0", 1, {{1, 0.49, 5}}, -1, 0},
    {"value 0 after a positive one changes nothing", 1, {{1, 10, 5}, {2, 0, 1}}, 1, 1},
    {"all leading terms 1000 or more", 1, {{1, 100, 1000}, {2, 200, 1200}}, -1, 0, 2},
    {"a term of 999 beats the best2 placeholder", 1, {{1, 100, 999}}, 1, 1},
    {"negative values never lead", 1, {{1, -5, 1}, {2, -1, 2}}, -1, 0},
    // Values beyond 16 bits are compared as they are: 50000/3, 100000/5, 40000/1.
    {"values beyond 16 bits", 1000, {{1, 50, 3}, {2, 100, 5}, {3, 40, 1}}, 1, 1},
    {"beyond 16 bits, the dearer of shorter term", 1000, {{1, 40, 5}, {2, 100, 3}}, 2, 2},
};

TEST_F(Contracts, PreferredContractFollowsEveryWorkedOrder) {
  for (const auto& c : kOrderCases) {
    empty_all_stores();
    EXPECT_EQ(preferred_after(c.lot, c.offers), c.preferred) << c.name;
    const store::best2* p = contracts::preferred_record(1);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->supplier_number, c.best2_supplier) << c.name;
    EXPECT_EQ(store::best2_store.size(), c.best2_records) << c.name;
  }
}

TEST_F(Contracts, PlaceholderNamesASupplierNumberedZeroWhenThereIsOne) {
  store::append_record(store::supplier_store, Supplier{0, "Zero", "Tea", "P", 0, 10, 1, 1});
  EXPECT_EQ(preferred_after(1, {{1, 0, 5}}), 0);
  EXPECT_EQ(contracts::preferred_supplier(1)->firm, "Zero");
}

TEST_F(Contracts, LeadingRecordsEndAsTheTiesOfTheHighestValue) {
  preferred_after(2, {{1, 5, 4}, {2, 9, 8}, {3, 9, 2}, {4, 1, 1}});
  EXPECT_EQ(records_of(store::best_store), (std::vector<best>{{1, 2, 18, 8}, {1, 3, 18, 2}}));
  EXPECT_EQ(records_of(store::best2_store), (std::vector<best2>{{1, 3, 18, 2}}));
}

// A page leaves exactly the records that the rules give when applied contract by contract
// (update_best, then revise_best2), whatever mix of ties, values of 0, negative values and
// terms of 1000 or more it holds, and leaves another buyer's records alone.
TEST_F(Contracts, PageRevisionGivesTheRecordsOfTheRulesCallByCall) {
  const double prices[] = {0, 1, 1, 2, 3, -1, 0.04};
  const std::int16_t terms[] = {0, 1, 3, 3, 7, 999, 1000, 1500};
  unsigned seed = 12345;
  auto pick = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int page = 0; page < 300; ++page) {
    empty_all_stores();
    const auto lot = static_cast<std::int16_t>(1 + pick(3));
    store::append_record(store::buyer_store, Buyer{1, "B", "Tea", "P", lot, 1e9, 30000});
    const auto rows = static_cast<std::int16_t>(1 + pick(12));
    for (std::int16_t n = 1; n <= rows; ++n) {
      store::append_record(store::supplier_store,
                           Supplier{n, "F", "Tea", "P", 0, 100, prices[pick(7)], terms[pick(8)]});
      contracts::record_match(1, n);
      if (pick(3) == 0) contracts::record_match(2, n);
    }
    const auto contracts_before = records_of(store::contract_store);
    const auto best_before = records_of(store::best_store);
    const auto best2_before = records_of(store::best2_store);

    contracts::take_firm_contracts(1, {});
    const auto best_after = records_of(store::best_store);
    const auto best2_after = records_of(store::best2_store);

    store::remove_all_records(store::best_store);
    store::remove_all_records(store::best2_store);
    for (const auto& r : best_before) store::append_record(store::best_store, r);
    for (const auto& r : best2_before) store::append_record(store::best2_store, r);
    for (const auto& c : contracts_before) {
      if (c.buyer_number != 1) continue;
      const Supplier* s = store::first_supplier(c.supplier_number);
      contracts::update_best(1, s->number, contract_value(lot, s->price), s->term);
      contracts::revise_best2(1);
    }
    EXPECT_EQ(best_after, records_of(store::best_store)) << "page " << page;
    EXPECT_EQ(best2_after, records_of(store::best2_store)) << "page " << page;
  }
}

// ---- finding the contracts ---------------------------------------------------------------

TEST_F(Contracts, FindAllContractsRecordsBuyerByBuyerInSupplierOrder) {
  auto add_supplier = [](std::int16_t n, const char* goods, double price) {
    store::append_record(store::supplier_store,
                         Supplier{n, "S", goods, "P", 1, 100, price, 5});
  };
  add_supplier(1, "Tea", 3);
  add_supplier(2, "Sugar", 3);
  add_supplier(3, "Tea", 20);  // too dear for buyer 10
  add_supplier(4, "Tea", 1);
  store::append_record(store::buyer_store, Buyer{10, "B", "Tea", "P", 5, 4.0, 5});
  store::append_record(store::buyer_store, Buyer{11, "C", "Coffee", "P", 5, 99.0, 5});
  store::append_record(store::buyer_store, Buyer{12, "D", "Tea", "P", 5, 99.0, 5});
  store::append_record(store::buyer_store, Buyer{13, "E", "Sugar", "P", 5, 99.0, 5});
  contracts::find_all_contracts();
  EXPECT_EQ(records_of(store::contract_store),
            (std::vector<contract>{{10, 1}, {10, 4}, {12, 1}, {12, 3}, {12, 4}, {13, 2}}));
  EXPECT_EQ(store::best_store.size(), 6u);
  EXPECT_EQ(store::best2_store.size(), 6u);
  EXPECT_EQ(store::supplier_store.size(), 4u);
  EXPECT_EQ(store::buyer_store.size(), 4u);
}

TEST_F(Contracts, TakingOnePageLeavesTheOtherBuyersContracts) {
  store::append_record(store::supplier_store, Supplier{1, "S", "Tea", "P", 1, 100, 2, 5});
  store::append_record(store::buyer_store, Buyer{10, "B", "Tea", "P", 5, 4.0, 5});
  store::append_record(store::buyer_store, Buyer{12, "D", "Tea", "P", 5, 4.0, 5});
  contracts::find_all_contracts();
  contracts::take_firm_contracts(12, {});
  EXPECT_EQ(records_of(store::contract_store), (std::vector<contract>{{10, 1}}));
  EXPECT_EQ(records_of(store::best2_store),
            (std::vector<best2>{{10, 0, 0, 1000}, {12, 1, 10, 5}}));
}

// ---- the request of an interactive search ------------------------------------------------

TEST_F(Contracts, RequestIsNeverConfusedWithAStoredRecordNumberedZero) {
  // A stored buyer numbered 0 whose lot of 0 would make every value 0, and the request.
  store::append_record(store::buyer_store, Buyer{0, "Stored", "Tea", "P", 0, 9, 9});
  const Buyer& request =
      store::append_record(store::buyer_store, Buyer{0, "Typed", "Tea", "P", 10, 9, 9});
  store::append_record(store::supplier_store, Supplier{1, "A", "Tea", "P", 1, 99, 2, 5});
  store::append_record(store::supplier_store, Supplier{2, "B", "Tea", "P", 1, 99, 1, 1});
  contracts::record_match(0, 1);
  contracts::record_match(0, 2);
  const contracts::Request shown{&request, nullptr};
  EXPECT_EQ(contracts::named_buyer(0, shown), &request);
  EXPECT_EQ(contracts::named_buyer(0)->firm, "Stored");
  contracts::take_firm_contracts(0, shown);
  // Values 20 (term 5) then 10 (term 1): the first leads and is preferred.
  const store::Supplier* preferred = contracts::preferred_supplier(0, shown);
  ASSERT_NE(preferred, nullptr);
  EXPECT_EQ(preferred->number, 1);

  const Supplier& offer =
      store::append_record(store::supplier_store, Supplier{0, "Typed", "Tea", "P", 1, 9, 1, 1});
  store::append_record(store::supplier_store, Supplier{0, "Later", "Tea", "P", 1, 9, 1, 1});
  store::remove_record(store::supplier_store, *store::first_supplier(1));
  store::append_record(store::supplier_store, Supplier{0, "Stored", "Tea", "P", 1, 9, 1, 1});
  EXPECT_EQ(contracts::named_supplier(0, {nullptr, &offer}), &offer);
  EXPECT_EQ(contracts::named_supplier(0)->firm, "Typed");
}

}  // namespace
