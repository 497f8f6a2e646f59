// The batch without the screen works runs of buyers on every core: on one core, on two and
// on all, both of its forms give exactly the pages that the display's own functions give
// (find_all_contracts, then work_buyer_page for each page), in the same order, on
// registers large enough for many runs, with repeated numbers and terms on either side of
// the placeholders' 0 and 1000.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "contracts/contracts.h"
#include "contracts/page_screens.h"
#include "support/cores.h"
#include "store/store.h"
#include "text/cp866.h"

namespace {

using store::Buyer;
using store::Supplier;

std::string page_text(const Buyer& b, const std::vector<std::pair<const Supplier*, double>>& rows,
                      const Supplier* preferred) {
  std::string text = "page " + std::to_string(reinterpret_cast<std::uintptr_t>(&b)) + ":";
  for (const auto& [s, v] : rows) {
    text += " " + std::to_string(reinterpret_cast<std::uintptr_t>(s)) + "=" + std::to_string(v) + "/" +
            std::to_string(s->term);
  }
  return text + " preferred " + std::to_string(reinterpret_cast<std::uintptr_t>(preferred)) + "\n";
}

std::string text_of(const contracts::BatchPage& p) {
  std::vector<std::pair<const Supplier*, double>> rows;
  for (const auto& c : p.contracts) rows.emplace_back(c.offer, c.value);
  return page_text(*p.buyer, rows, p.preferred);
}

// The pages as the display works them.
std::string display_pages() {
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  std::string text;
  contracts::find_all_contracts([&](const Buyer& b, const std::vector<const Supplier*>& offers) {
    std::vector<std::pair<const Supplier*, double>> rows;
    const Supplier* preferred = contracts::work_buyer_page(
        b, offers, {}, [&](const Supplier& s, store::ContractValue v) { rows.emplace_back(&s, v); });
    text += page_text(b, rows, preferred);
  });
  return text;
}

void fill_large(std::mt19937& rng) {
  contracts_test::empty_stores();
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* nodes[] = {"производитель", "A", "B", "C", "P1", "P2", "P3"};
  auto node = [&](int i) { return text::to_cp866(nodes[i]); };
  for (int i = 0; i < 8; ++i) store::append_record(store::network_store, store::sup{node(pick(4)), node(1 + pick(6))});
  const char* goods[] = {"Tea", "Salt", "Rye", "Oats"};
  for (int i = 0; i < 400; ++i) {
    store::append_record(store::supplier_store,
                         Supplier{static_cast<std::int16_t>(pick(60)), "S" + std::to_string(i), goods[pick(4)],
                                  node(pick(7)), static_cast<std::int16_t>(pick(4)),
                                  static_cast<std::int16_t>(2 + pick(8)), pick(6) * 0.5,
                                  static_cast<std::int16_t>(pick(5) == 0 ? 998 + pick(5) : pick(6) - 1)});
  }
  for (int i = 0; i < 1500; ++i) {
    store::append_record(store::buyer_store,
                         Buyer{static_cast<std::int16_t>(pick(300)), "B" + std::to_string(i), goods[pick(4)],
                               node(pick(7)), static_cast<std::int16_t>(pick(6)), pick(6) * 0.5,
                               static_cast<std::int16_t>(pick(4) == 0 ? 1002 : pick(8))});
  }
}

using test_support::on_cores;

TEST(ReportRuns, EveryCoreCountGivesThePagesOfTheDisplayInOrder) {
  std::mt19937 rng(19);
  for (int round = 0; round < 4; ++round) {
    fill_large(rng);
    const std::string expected = display_pages();
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 300);
    for (std::size_t cores : {1, 2, 0}) {
      on_cores(cores, [&] {
        std::string in_order;
        contracts::conclude_contracts_quietly(
            [&](const contracts::BatchPage& p) { in_order += text_of(p); });
        EXPECT_EQ(in_order, expected) << "round " << round << ", cores " << cores;
        std::string in_runs;
        contracts::conclude_contracts_quietly(
            [](const contracts::BatchPage& p, std::string& text) { text += text_of(p); },
            [&](std::string& text) { in_runs += text; });
        EXPECT_EQ(in_runs, expected) << "round " << round << ", cores " << cores;
        EXPECT_TRUE(store::contract_store.empty());
      });
    }
  }
  contracts_test::empty_stores();
}

// The suppliers of every page, found on every core from the gathered suppliers and the
// nodes gathered below each required producer, are exactly those offer_matches() accepts,
// on random networks with cycles and nodes at every depth; with the few names of these
// registers, and again among thousands of other names. A matcher with room for the
// answers of none, or of only some, of the required producers asks the network for the
// others every time, and matches the same pairs.
TEST(ReportRuns, EveryCoreCountFindsExactlyThePairsThatMatch) {
  std::mt19937 rng(31);
  for (int round = 0; round < 8; ++round) {
    if (round == 4) {
      for (int i = 0; i < 5000; ++i) store::SharedText("other name " + std::to_string(i));
    }
    fill_large(rng);
    std::string expected;
    store::StoreWalk<Buyer> buyers(store::buyer_store);
    while (const Buyer* b = buyers.next()) {
      std::string page;
      store::StoreWalk<Supplier> suppliers(store::supplier_store);
      while (const Supplier* s = suppliers.next()) {
        if (contracts::offer_matches(*b, *s)) page += " " + std::to_string(reinterpret_cast<std::uintptr_t>(s));
      }
      if (!page.empty()) expected += std::to_string(reinterpret_cast<std::uintptr_t>(b)) + ":" + page + "\n";
    }
    for (std::size_t cores : {1, 2, 0}) {
      on_cores(cores, [&] {
        std::string found;
        contracts::conclude_contracts_quietly([&](const contracts::BatchPage& p) {
          found += std::to_string(reinterpret_cast<std::uintptr_t>(p.buyer)) + ":";
          for (const auto& c : p.contracts) found += " " + std::to_string(reinterpret_cast<std::uintptr_t>(c.offer));
          found += "\n";
        });
        EXPECT_EQ(found, expected) << "round " << round << ", cores " << cores;
      });
    }
    for (std::size_t room : {std::size_t{0}, std::size_t{store::SharedText::count()} + 1}) {
      contracts::Matcher matcher(room);
      store::StoreWalk<Buyer> demands(store::buyer_store);
      while (const Buyer* b = demands.next()) {
        store::StoreWalk<Supplier> suppliers(store::supplier_store);
        while (const Supplier* s = suppliers.next()) {
          ASSERT_EQ(matcher.matches(*b, *s), contracts::offer_matches(*b, *s)) << "round " << round << ", room " << room;
        }
      }
    }
  }
  contracts_test::empty_stores();
}

// Registers of no buyer, of a few, and of about one run of them end on every core count
// too: the walk may end in the very take of a thread that works as well as hands over.
TEST(ReportRuns, NoneOrFewBuyersEndOnEveryCoreCount) {
  std::mt19937 rng(23);
  for (std::size_t buyers : {0, 1, 127, 128, 129}) {
    fill_large(rng);
    std::size_t kept = 0;
    store::StoreWalk<Buyer> walk(store::buyer_store);
    while (const Buyer* b = walk.next()) {
      if (++kept > buyers) store::remove_record(store::buyer_store, *b);
    }
    const std::string expected = display_pages();
    for (std::size_t cores : {1, 2, 3, 0}) {
      on_cores(cores, [&] {
        for (int again = 0; again < 20; ++again) {
          std::string in_order, in_runs;
          contracts::conclude_contracts_quietly(
              [&](const contracts::BatchPage& p) { in_order += text_of(p); });
          contracts::conclude_contracts_quietly(
              [](const contracts::BatchPage& p, std::string& text) { text += text_of(p); },
              [&](std::string& text) { in_runs += text; });
          ASSERT_EQ(in_order, expected) << buyers << " buyers, cores " << cores;
          ASSERT_EQ(in_runs, expected) << buyers << " buyers, cores " << cores;
        }
      });
    }
  }
  contracts_test::empty_stores();
}

}  // namespace
