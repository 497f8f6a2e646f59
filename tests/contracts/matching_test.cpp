// The matching rules: the six conditions of a match, contract values, and the running
// choice of each buyer's leading and preferred records.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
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

// The stores are globals shared by every test here, so a record left behind would count in the
// next test's comparisons. The random page test and the worked orders also call this between their
// own cases, because they reuse buyer number 1.
void empty_all_stores() {
  screen_test::empty_registers();
  store::remove_all_records(store::contract_store);
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  store::remove_all_records(store::flag_store);
}

// Emptying both before and after means a test neither inherits records from an earlier suite nor
// leaves any to a later one, even when an ASSERT ends its body early.
class Contracts : public ::testing::Test {
 protected:
  void SetUp() override { empty_all_stores(); }
  void TearDown() override { empty_all_stores(); }
};

using screen_test::records_of;

// This buyer and the offer below agree exactly in goods, producer, price and term, and the lot of
// 20 lies inside 10 to 500. The pair therefore matches as it stands, and one changed field is
// enough to decide a case.
Buyer demand() { return Buyer{1, "Beta", "Sugar", "Plant 3", 20, 10.0, 5}; }
Supplier offer() { return Supplier{7, "Alpha", "Sugar", "Plant 3", 10, 500, 10.0, 5}; }

// ---- the six conditions -------------------------------------------------------------

struct MatchCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. It takes
  // both records by reference, since some cases set the buyer's lot from the supplier's bounds.
  void (*change)(Buyer&, Supplier&);
  bool matches;
};

// Numeric bounds are tried on both sides: lot 10 against a minimum of 10 matches and 9 does not,
// lot 500 matches and 501 does not. Price and term are inclusive too, so equality matches. Goods
// and producer compare letter for letter, which is why case and a trailing blank count.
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
       // Floating-point comparison treats -0.0 and 0.0 as equal, so the buyer's price still covers
       // the supplier's. A comparison by sign or by bytes would lose this match.
       b.price = -0.0;
       s.price = 0.0;
     },
     true},
    {"buyer allows a longer term", [](Buyer& b, Supplier&) { b.term = 6; }, true},
    {"buyer term 4 against 5", [](Buyer& b, Supplier&) { b.term = 4; }, false},
    {"quantity below the minimal lot",
     [](Buyer& b, Supplier& s) {
       // With a minimum of 30 and a quantity of 20, the lot of 25 lies between the two numbers but
       // fails both bounds: it is below 30 and above 20. A test that merely looked for a lot
       // between the two values would accept it.
       s.min_lot = 30;
       s.quantity = 20;
       b.required_lot = 25;
     },
     false},
};

TEST_F(Contracts, OfferMatchesOnlyWhenAllSixConditionsHold) {
  for (const auto& c : kMatchCases) {
    // Fresh copies for each case keep one change from leaking into the next.
    Buyer b = demand();
    Supplier s = offer();
    c.change(b, s);
    EXPECT_EQ(offer_matches(b, s), c.matches) << c.name;
  }
}

TEST_F(Contracts, ProducerMatchesDownwardThroughTheNetworkOnly) {
  // Plant 3 lies in Town, Town in North, North in the root.
  store::append_record(store::network_store, store::sup{"North", "Town"});
  // In a link the first name is the region and the second is what lies directly in it. The links
  // are appended out of depth order, so the result cannot depend on parents being stored before or
  // after their children.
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
  // Just the producers differ from the matching pair, so the result of each case rests on the
  // network alone. North accepts Plant 3 through Town, while a buyer asking for Plant 3 gets
  // nothing from Town.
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
  // The expected values follow floor(lot * price + 0.5). For example 3 x 0.5 is 1.5 and gives 2, 1
  // x -2.5 gives floor(-2.0) = -2, and 1 x -2.51 gives floor(-2.01) = -3. Rounding halves away
  // from zero would give -3 for -2.5 and fail.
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
    // Exact comparison of doubles is sound here because the expected values are whole numbers far
    // below the limit up to which a double holds integers exactly.
    EXPECT_EQ(contract_value(c.lot, c.price), c.value) << c.lot << " x " << c.price;
  }
}

// ---- record_match and the revisions ----------------------------------------------------

TEST_F(Contracts, RecordMatchAppendsTheContractAndBothPlaceholders) {
  // Two contracts of one buyer leave two identical placeholders in each working store; they are
  // not merged. The leading placeholder has value 0, so a positive value displaces it, and the
  // preferred one has term 1000, so a term below 1000 does.
  contracts::record_match(4, 9);
  contracts::record_match(4, 2);
  EXPECT_EQ(records_of(store::contract_store), (std::vector<contract>{{4, 9}, {4, 2}}));
  EXPECT_EQ(records_of(store::best_store), (std::vector<best>{{4, 0, 0, 0}, {4, 0, 0, 0}}));
  EXPECT_EQ(records_of(store::best2_store),
            (std::vector<best2>{{4, 0, 0, 1000}, {4, 0, 0, 1000}}));
}

// The rules as they stand, on working stores held as plain lists of every buyer's
// records: the reference the page's revisions are checked against.
struct RuleStores {
  std::vector<best> leading;
  std::vector<best2> preferred;

  // A buyer's leading records share one value: placeholders start at 0, an equal value joins them,
  // and a higher one replaces them all. A buyer with no records leaves both flags false and so
  // gains none.
  void update_best(std::int16_t b, std::int16_t s, double v, std::int16_t t) {
    bool equal = false, lower = false;
    for (const best& r : leading) {
      if (r.buyer_number != b) continue;
      equal = equal || r.value == v;
      lower = lower || r.value < v;
    }
    if (equal) {
      leading.push_back(best{b, s, v, t});
    } else if (lower) {
      // The whole group of this buyer goes, not just one record. With two placeholders and a value
      // of 100, a single {b, s, 100, t} remains; other buyers' records are untouched.
      std::erase_if(leading, [&](const best& r) { return r.buyer_number == b; });
      leading.push_back(best{b, s, v, t});
    }
  }
  // The comparison is strict and looks at the term alone. A record of term 7 survives another of
  // term 7 whatever the values, and a missing record leaves the flag false, so nothing is added.
  void update_best2(std::int16_t b, std::int16_t s, double v, std::int16_t t) {
    bool longer = false;
    for (const best2& r : preferred) longer = longer || (r.buyer_number == b && r.term > t);
    if (!longer) return;
    std::erase_if(preferred, [&](const best2& r) { return r.buyer_number == b; });
    preferred.push_back(best2{b, s, v, t});
  }
  // Leading records are offered in their stored order, so among equal terms the earliest wins.
  // Placeholders still leading take part as well: their term 0 is below 1000, so supplier 0
  // becomes the preferred one with term 0.
  void revise_best2(std::int16_t b) {
    std::vector<best> of_b;
    for (const best& r : leading) {
      if (r.buyer_number == b) of_b.push_back(r);
    }
    for (const best& r : of_b) update_best2(b, r.supplier_number, r.value, r.term);
  }
};

// Order is kept, so comparing two results also checks the sequence of the records, which decides
// ties.
template <class R>
std::vector<R> of_buyer(const std::vector<R>& records, std::int16_t b) {
  std::vector<R> out;
  for (const R& r : records) {
    if (r.buyer_number == b) out.push_back(r);
  }
  return out;
}

// Builds the in-memory records of one buyer through record_match, giving one placeholder pair per
// contract. Zero contracts leave both lists empty, the case in which the updates must add nothing.
contracts::BuyerRecords records_with(std::int16_t b, int contracts) {
  contracts::BuyerRecords r;
  r.buyer = b;
  for (int i = 0; i < contracts; ++i) contracts::record_match(r, 0);
  return r;
}

TEST_F(Contracts, UpdateBestJoinsEqualReplacesLowerIgnoresHigher) {
  contracts::BuyerRecords r = records_with(3, 2);
  // The value -4 is neither equal to 0 nor above it, so the record is dropped despite its real
  // supplier.
  contracts::update_best(r, 1, -4, 2);  // below the placeholders: no change
  EXPECT_EQ(r.leading, (std::vector<best>{{3, 0, 0, 0}, {3, 0, 0, 0}}));
  contracts::update_best(r, 1, 0, 2);  // value 0 joins the placeholders
  EXPECT_EQ(r.leading, (std::vector<best>{{3, 0, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 2}}));
  // One call clears all three records of value 0. The value 100000 does not fit in 16 bits, so it
  // also shows that values are stored unwrapped.
  contracts::update_best(r, 2, 100000, 8);  // higher: the others go
  EXPECT_EQ(r.leading, (std::vector<best>{{3, 2, 100000, 8}}));
  contracts::update_best(r, 4, 99999, 1);
  contracts::update_best(r, 6, 100000, 9);
  EXPECT_EQ(r.leading, (std::vector<best>{{3, 2, 100000, 8}, {3, 6, 100000, 9}}));
  contracts::BuyerRecords none = records_with(8, 0);
  contracts::update_best(none, 1, 50, 1);  // a buyer without leading records gets none
  EXPECT_TRUE(none.leading.empty());
}

TEST_F(Contracts, UpdateBest2MovesOnlyToAStrictlyShorterTerm) {
  contracts::BuyerRecords r = records_with(3, 2);
  // Term 7 is below 1000, so both placeholders give way to one record; from here on the list holds
  // a single entry.
  contracts::update_best2(r, 1, 10, 7);
  EXPECT_EQ(r.preferred, (std::vector<best2>{{3, 1, 10, 7}}));
  contracts::update_best2(r, 2, 20, 7);  // an equal term: the first stays
  EXPECT_EQ(r.preferred, (std::vector<best2>{{3, 1, 10, 7}}));
  // The value falls from 10 to 5 and the record still takes over, because 6 is shorter than 7.
  // Weighing values is left to update_best.
  contracts::update_best2(r, 3, 5, 6);
  EXPECT_EQ(r.preferred, (std::vector<best2>{{3, 3, 5, 6}}));
  contracts::BuyerRecords none = records_with(9, 0);
  contracts::update_best2(none, 1, 10, 1);  // a buyer without a preferred record never gets one
  EXPECT_TRUE(none.preferred.empty());
}

// A buyer's page as a search shows it: the contracts found into contract_store first,
// then the page of the listed suppliers, in this order. Gives the preferred supplier.
struct Offer {
  std::int16_t number;
  double price;
  std::int16_t term;
};

// Contracts are recorded directly, without a matching step, under buyer number 1. The buyer's high
// price and term and the suppliers' wide lot range keep the offers within bounds, so a case is
// decided by value and term.
const Supplier* preferred_after(std::int16_t lot, const std::vector<Offer>& offers) {
  const Buyer& b =
      store::append_record(store::buyer_store, Buyer{1, "Beta", "Sugar", "P", lot, 1e9, 30000});
  // The page holds pointers into supplier_store while more suppliers are appended, so it relies on
  // append_record leaving earlier records in place.
  std::vector<const Supplier*> page;
  for (const auto& o : offers) {
    page.push_back(&store::append_record(
        store::supplier_store, Supplier{o.number, "F", "Sugar", "P", 0, 30000, o.price, o.term}));
    contracts::record_match(1, o.number);
  }
  const Supplier* preferred =
      contracts::work_buyer_page(b, page, {}, [](const Supplier&, store::ContractValue) {});
  // Working a page must use up the buyer's contracts; a leftover here would mean the page did not
  // clear what it showed.
  EXPECT_TRUE(store::contract_store.empty());
  return preferred;
}

// Turns the missing supplier of an early-ended page into -1, a number no offer in the table uses,
// so a failure prints a readable number instead of a pointer.
int number_of(const Supplier* s) { return s == nullptr ? -1 : s->number; }

struct OrderCase {
  const char* name;
  std::int16_t lot;
  std::vector<Offer> offers;
  int preferred;                // supplier number, -1 for the early-ended page
  // Zero means that the placeholder's supplier number is still there, even if the record itself
  // was rewritten with term 0.
  std::int16_t best2_supplier;  // what the preferred record names
  std::size_t best2_records = 1;  // placeholders nothing displaced stay side by side
};

// In the first case 100/5 leads and is preferred; 200/10 then takes the lead, but term 10 is not
// below 5. With a first value of 0, the placeholder still leads and its term 0 enters the
// preferred record, so the later 300/1 cannot displace it. Terms of 1000 and 1200 are not below
// 1000, so both placeholders remain. In 16 bits 40000 and 100000 would wrap to negative values and
// neither would lead.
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
    EXPECT_EQ(number_of(preferred_after(c.lot, c.offers)), c.preferred) << c.name;
    const store::best2* p = store::best2_store.first_of(store::best_by_buyer, 1);
    // Preferred records are replaced but not dropped, so the buyer must still have one after the
    // page. The ASSERT stops before a null pointer would be read.
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->supplier_number, c.best2_supplier) << c.name;
    EXPECT_EQ(store::best2_store.size(), c.best2_records) << c.name;
  }
}

TEST_F(Contracts, PlaceholderNamesASupplierNumberedZeroWhenThereIsOne) {
  // This supplier sells Tea while the buyer wants Sugar, and it is not on the page. It is returned
  // all the same, because the preferred record is resolved by number alone.
  store::append_record(store::supplier_store, Supplier{0, "Zero", "Tea", "P", 0, 10, 1, 1});
  const Supplier* preferred = preferred_after(1, {{1, 0, 5}});
  ASSERT_NE(preferred, nullptr);
  EXPECT_EQ(preferred->firm, "Zero");
}

TEST_F(Contracts, LeadingRecordsEndAsTheTiesOfTheHighestValue) {
  // A lot of 2 gives the values 10, 18, 18 and 2. Supplier 1 leads first with term 4; supplier 2
  // takes the lead, but its term 8 is longer; supplier 3 ties at 18 and its term 2 wins. The value
  // 2 of the last changes nothing.
  preferred_after(2, {{1, 5, 4}, {2, 9, 8}, {3, 9, 2}, {4, 1, 1}});
  EXPECT_EQ(records_of(store::best_store), (std::vector<best>{{1, 2, 18, 8}, {1, 3, 18, 2}}));
  EXPECT_EQ(records_of(store::best2_store), (std::vector<best2>{{1, 3, 18, 2}}));
}

// A page leaves exactly the records that the rules give when applied contract by contract
// (update_best, then revise_best2) to the working stores as matching left them, whatever
// mix of ties, values of 0, negative values, values beyond 16 bits and terms of 1000 or
// more it holds; another buyer's records stay as they were. The reference is the rules
// themselves, on plain lists.
TEST_F(Contracts, PageRevisionGivesTheRecordsOfTheRulesCallByCall) {
  // The repeated 1 makes ties frequent, and 0.04 gives value 0 for a lot of 1 but 16 for a lot of
  // 401. The terms 999, 1000 and 1500 lie around the placeholder's 1000.
  const double prices[] = {0, 1, 1, 2, 3, -1, 0.04, 2000};
  const std::int16_t terms[] = {0, 1, 3, 3, 7, 999, 1000, 1500};
  unsigned seed = 12345;
  // The fixed seed repeats the same sequence in every run, and unsigned overflow wraps by
  // definition. The upper bits are used because the low bits of such a generator repeat after
  // short periods.
  auto pick = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int page = 0; page < 1000; ++page) {
    empty_all_stores();
    // Small lots are 1 to 3; the factor 400 gives 401 or 801, which with price 2000 carries values
    // far beyond 16 bits.
    const auto lot = static_cast<std::int16_t>(1 + pick(3) * (pick(4) == 0 ? 400 : 1));
    const Buyer& b =
        store::append_record(store::buyer_store, Buyer{1, "B", "Tea", "P", lot, 1e9, 30000});
    const auto rows = static_cast<std::int16_t>(1 + pick(12));
    RuleStores rules;
    std::vector<const Supplier*> offers;
    for (std::int16_t n = 1; n <= rows; ++n) {
      offers.push_back(&store::append_record(
          store::supplier_store,
          Supplier{n, "F", "Tea", "P", 0, 100, prices[pick(8)], terms[pick(8)]}));
      contracts::record_match(1, n);
      // The reference starts from the same placeholders that record_match has just written to the
      // real stores, in the same order.
      rules.leading.push_back(best{1, 0, 0, 0});
      rules.preferred.push_back(best2{1, 0, 0, 1000});
      // About one supplier in three also gets a contract with buyer 2, so the stores mix two
      // buyers' records and a revision that forgets the buyer number shows up.
      if (pick(3) == 0) {
        contracts::record_match(2, n);
        rules.leading.push_back(best{2, 0, 0, 0});
        rules.preferred.push_back(best2{2, 0, 0, 1000});
      }
    }
    // Taken after matching and before the page is worked, as the state buyer 2 must still have
    // afterwards.
    const auto others_leading = of_buyer(records_of(store::best_store), 2);
    const auto others_preferred = of_buyer(records_of(store::best2_store), 2);

    std::vector<double> values;
    const Supplier* preferred = contracts::work_buyer_page(
        b, offers, {}, [&](const Supplier&, store::ContractValue v) { values.push_back(v); });

    for (const Supplier* s : offers) {
      const double value = std::floor(static_cast<double>(lot) * s->price + 0.5);
      // Suppliers are numbered from 1 in page order, so number - 1 is the position of the value
      // the callback reported.
      ASSERT_EQ(values[static_cast<std::size_t>(s->number - 1)], value) << "page " << page;
      rules.update_best(1, s->number, value, s->term);
      // The revision has to run after every contract, not once at the end. For 100/5 then 200/10,
      // a single final revision would see just the leader 200/10 and prefer supplier 2, where the
      // step-by-step rule keeps supplier 1.
      rules.revise_best2(1);
    }
    ASSERT_EQ(of_buyer(records_of(store::best_store), 1), of_buyer(rules.leading, 1)) << "page " << page;
    ASSERT_EQ(of_buyer(records_of(store::best2_store), 1), of_buyer(rules.preferred, 1))
        << "page " << page;
    EXPECT_EQ(of_buyer(records_of(store::best_store), 2), others_leading) << "page " << page;
    EXPECT_EQ(of_buyer(records_of(store::best2_store), 2), others_preferred) << "page " << page;
    const auto first = of_buyer(rules.preferred, 1);
    // The preferred supplier is the one named by the buyer's first preferred record. A remaining
    // placeholder names number 0, which this register does not hold, so the expected result is
    // then null.
    const Supplier* expected = first.empty() ? nullptr : store::first_supplier(first.front().supplier_number);
    EXPECT_EQ(preferred, expected) << "page " << page;
  }
}

// ---- finding the contracts ---------------------------------------------------------------

using Page = std::pair<std::int16_t, std::vector<std::int16_t>>;

// Reduces what the search reports to numbers, copied inside the callback, so the result does not
// depend on how long the offers vector lives. A buyer for whom the callback is not called has no
// entry.
std::vector<Page> pages_found() {
  std::vector<Page> pages;
  contracts::find_all_contracts([&](const Buyer& b, const std::vector<const Supplier*>& offers) {
    Page p{b.number, {}};
    for (const Supplier* s : offers) p.second.push_back(s->number);
    pages.push_back(p);
  });
  return pages;
}

TEST_F(Contracts, FindAllContractsGoesBuyerByBuyerInSupplierOrder) {
  // The quantity range 1 to 100 holds the lot of 5, and the term 5 equals the buyers' term, so
  // goods and price alone decide these matches.
  auto add_supplier = [](std::int16_t n, const char* goods, double price) {
    store::append_record(store::supplier_store,
                         Supplier{n, "S", goods, "P", 1, 100, price, 5});
  };
  add_supplier(1, "Tea", 3);
  add_supplier(2, "Sugar", 3);
  add_supplier(3, "Tea", 20);  // too dear for buyer 10
  add_supplier(4, "Tea", 1);
  store::append_record(store::buyer_store, Buyer{10, "B", "Tea", "P", 5, 4.0, 5});
  // Coffee has no supplier, so buyer 11 must be skipped and not reported with an empty page.
  store::append_record(store::buyer_store, Buyer{11, "C", "Coffee", "P", 5, 99.0, 5});
  store::append_record(store::buyer_store, Buyer{12, "D", "Tea", "P", 5, 99.0, 5});
  store::append_record(store::buyer_store, Buyer{13, "E", "Sugar", "P", 5, 99.0, 5});
  EXPECT_EQ(pages_found(), (std::vector<Page>{{10, {1, 4}}, {12, {1, 3, 4}}, {13, {2}}}));
  // The search reads the registers and must leave them whole, since the pages refer to their
  // records.
  EXPECT_EQ(store::supplier_store.size(), 4u);
  EXPECT_EQ(store::buyer_store.size(), 4u);
}

// The matcher's short cuts against offer_matches itself, pair by pair, on registers of
// few names where every condition is near its bound and producers lie at every depth.
TEST_F(Contracts, FindAllContractsFindsExactlyThePairsThatMatch) {
  const char* producers[] = {"производитель", "North", "Town", "Plant", "A", "B", "Ghost"};
  const char* goods[] = {"Tea", "Sugar"};
  unsigned seed = 7;
  auto pick = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 50; ++round) {
    screen_test::empty_registers();
    store::append_record(store::network_store, store::sup{"производитель", "North"});
    store::append_record(store::network_store, store::sup{"North", "Town"});
    store::append_record(store::network_store, store::sup{"Town", "Plant"});
    // Plant now lies under North both directly and through Town. A search that walks the network
    // must still list a Plant supplier once for a buyer asking for North.
    store::append_record(store::network_store, store::sup{"North", "Plant"});
    store::append_record(store::network_store, store::sup{"A", "B"});
    // A and B contain each other, so a walk down the network must notice names it has already
    // visited or it would not end.
    store::append_record(store::network_store, store::sup{"B", "A"});
    for (int i = 0; i < 30; ++i) {
      // The small ranges make equal bounds common. A minimal lot of up to 3 against a quantity of
      // 0 to 5 also gives suppliers whose minimum exceeds their quantity, which no lot can match.
      store::append_record(store::supplier_store,
                           Supplier{static_cast<std::int16_t>(i), "S", goods[pick(2)], producers[pick(7)],
                                    static_cast<std::int16_t>(pick(4)), static_cast<std::int16_t>(pick(6)),
                                    static_cast<double>(pick(4)), static_cast<std::int16_t>(pick(4))});
      store::append_record(store::buyer_store,
                           Buyer{static_cast<std::int16_t>(i), "B", goods[pick(2)], producers[pick(7)],
                                 static_cast<std::int16_t>(pick(5)), static_cast<double>(pick(4)),
                                 static_cast<std::int16_t>(pick(4))});
    }
    std::vector<Page> expected;
    store::StoreWalk<Buyer> buyers(store::buyer_store);
    // The reference tries all 900 pairs of a round with offer_matches, in buyer and then supplier
    // store order. Comparing whole vectors therefore catches a missing pair, a doubled one or a
    // changed order.
    while (const Buyer* b = buyers.next()) {
      Page p{b->number, {}};
      store::StoreWalk<Supplier> suppliers(store::supplier_store);
      while (const Supplier* s = suppliers.next()) {
        if (offer_matches(*b, *s)) p.second.push_back(s->number);
      }
      if (!p.second.empty()) expected.push_back(p);
    }
    ASSERT_EQ(pages_found(), expected) << "round " << round;
  }
}

TEST_F(Contracts, APageLeavesTheOtherBuyersContracts) {
  store::append_record(store::supplier_store, Supplier{1, "S", "Tea", "P", 1, 100, 2, 5});
  store::append_record(store::buyer_store, Buyer{10, "B", "Tea", "P", 5, 4.0, 5});
  const Buyer& d = store::append_record(store::buyer_store, Buyer{12, "D", "Tea", "P", 5, 4.0, 5});
  contracts::record_match(10, 1);
  contracts::record_match(12, 1);
  // Buyer 12 is worked while buyer 10's contract stands before it in the store, so removing from
  // the front instead of by number would fail. The value is 5 x 2 = 10, and term 5 displaces the
  // placeholder of 1000.
  contracts::work_buyer_page(d, {store::first_supplier(1)}, {},
                             [](const Supplier&, store::ContractValue) {});
  EXPECT_EQ(records_of(store::contract_store), (std::vector<contract>{{10, 1}}));
  EXPECT_EQ(records_of(store::best2_store),
            (std::vector<best2>{{10, 0, 0, 1000}, {12, 1, 10, 5}}));
}

// ---- the request of an interactive search ------------------------------------------------

TEST_F(Contracts, RequestIsNeverConfusedWithAStoredRecordNumberedZero) {
  // A stored buyer numbered 0 whose lot of 0 would make every value 0, and the request.
  store::append_record(store::buyer_store, Buyer{0, "Stored", "Tea", "P", 0, 9, 9});
  // Both buyers carry number 0 and the stored one comes first, so a lookup by number alone finds
  // the wrong record. The request has to be recognised by its address.
  const Buyer& request =
      store::append_record(store::buyer_store, Buyer{0, "Typed", "Tea", "P", 10, 9, 9});
  store::append_record(store::supplier_store, Supplier{1, "A", "Tea", "P", 1, 99, 2, 5});
  store::append_record(store::supplier_store, Supplier{2, "B", "Tea", "P", 1, 99, 1, 1});
  contracts::record_match(0, 1);
  contracts::record_match(0, 2);
  const contracts::Request shown{&request, nullptr};
  EXPECT_EQ(contracts::named_buyer(0, shown), &request);
  EXPECT_EQ(contracts::named_buyer(0)->firm, "Stored");
  // Values 20 (term 5) then 10 (term 1): the first leads and is preferred.
  const store::Supplier* preferred =
      contracts::work_buyer_page(request, {store::first_supplier(1), store::first_supplier(2)}, shown,
                                 [](const Supplier&, store::ContractValue) {});
  // Had the stored buyer's lot of 0 been used, both values would be 0, the placeholder would stay
  // preferred and this pointer would be null.
  ASSERT_NE(preferred, nullptr);
  EXPECT_EQ(preferred->number, 1);

  const Supplier& offer =
      store::append_record(store::supplier_store, Supplier{0, "Typed", "Tea", "P", 1, 9, 1, 1});
  store::append_record(store::supplier_store, Supplier{0, "Later", "Tea", "P", 1, 9, 1, 1});
  // The removal opens a gap ahead of the typed offer. The record appended next must still come
  // after it in store order, or the lookup without a request would find "Stored" first.
  store::remove_record(store::supplier_store, *store::first_supplier(1));
  store::append_record(store::supplier_store, Supplier{0, "Stored", "Tea", "P", 1, 9, 1, 1});
  // Comparing addresses matters, because three suppliers now share number 0. It also needs the
  // reference to stay valid through the later appends and the removal.
  EXPECT_EQ(contracts::named_supplier(0, {nullptr, &offer}), &offer);
  EXPECT_EQ(contracts::named_supplier(0)->firm, "Typed");
}

}  // namespace
