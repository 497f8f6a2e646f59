// The batch conclusion finds each buyer's contracts only when its page comes. On
// registers with unique numbers it shows exactly the screens of the display that first
// finds every contract of the registers and then shows the pages from contract_store:
// the same pages in the same order, the same rows, the same most preferable contracts,
// the early-ended pages drawn over in the same way.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "contracts/page_screens.h"
#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "network/network.h"
#include "network/tables.h"
#include "store/store.h"
#include "text/cp866.h"

namespace {

using namespace contracts_test;
using store::Buyer;
using store::Supplier;

// The display as it stood when every contract was found first: all contracts into
// contract_store, then a page for each buyer whose number still has contracts.
void reference_display() {
  {
    store::StoreWalk<Buyer> buyers(store::buyer_store);
    while (const Buyer* b = buyers.next()) {
      auto offers = store::suppliers_by_goods(b->goods);
      while (const Supplier* s = offers.next()) {
        if (contracts::offer_matches(*b, *s)) contracts::record_match(b->number, s->number);
      }
    }
  }
  open_pages_window();
  store::StoreWalk<Buyer> buyers(store::buyer_store);
  while (const Buyer* b = buyers.next()) {
    if (store::contract_store.first_of(store::contract_by_buyer, b->number) == nullptr) continue;
    draw_page(
        *b, [&] { contracts::take_firm_contracts(b->number, {}, write_row_on_screen); },
        [&] { return contracts::preferred_supplier(b->number); });
  }
  store::remove_all_records(store::contract_store);
  console::remove_window();
}

TEST(LazyPages, SameScreensAsFindingEveryContractFirst) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    fill_random(rng, Numbers::unique);
    std::vector<console::ScreenImage> expected, actual;
    console::install_backend(std::make_unique<ScreenRecorder>(&expected));
    reference_display();
    const console::ScreenImage expected_end = console::current_view().cells;
    store::remove_all_records(store::best_store);
    store::remove_all_records(store::best2_store);
    console::install_backend(std::make_unique<ScreenRecorder>(&actual));
    contracts::conclude_contracts();
    ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(actual[i] == expected[i]) << "round " << round << ", page " << i;
    }
    EXPECT_TRUE(console::current_view().cells == expected_end) << "round " << round;
    EXPECT_TRUE(store::contract_store.empty());
  }
  empty_stores();
}

}  // namespace
