// The batch conclusion without the screen gives exactly the pages choice 4 shows: drawn
// from what it gives, the pages are the screens of the display itself, on randomised
// registers with repeated numbers, early-ended pages included.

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
#include "network/tables.h"
#include "store/store.h"
#include "text/cp866.h"

namespace {

using namespace contracts_test;
using store::Supplier;

// The pages drawn from what the quiet conclusion gives: each row, and the most preferable
// supplier's firm where the report marks one. Supplier numbers start at 1: a page whose
// preferred record keeps the placeholder supplier 0 then ends without one.
void draw_pages(const std::vector<contracts::BatchPage>& pages) {
  open_pages_window();
  for (const contracts::BatchPage& page : pages) {
    const Supplier* preferred = nullptr;
    draw_page(
        *page.buyer,
        [&] {
          for (const contracts::PageContract& c : page.contracts) {
            write_row_on_screen(*c.offer);
            if (c.offer == page.preferred) preferred = c.offer;
          }
        },
        [&] { return preferred; });
  }
  console::remove_window();
}

TEST(ReportPages, TheQuietConclusionGivesThePagesOfChoice4) {
  std::mt19937 rng(4);
  int preferred_rows = 0, pages_without = 0;
  for (int round = 0; round < 300; ++round) {
    fill_random(rng, Numbers::repeated);
    std::vector<console::ScreenImage> shown, drawn;
    console::install_backend(std::make_unique<ScreenRecorder>(&shown));
    store::remove_all_records(store::best_store);
    store::remove_all_records(store::best2_store);
    contracts::conclude_contracts();
    const console::ScreenImage shown_end = console::current_view().cells;

    std::vector<contracts::BatchPage> pages;
    contracts::conclude_contracts_quietly([&](const contracts::BatchPage& p) { pages.push_back(p); });
    EXPECT_TRUE(store::contract_store.empty());
    for (const auto& p : pages) {
      ASSERT_FALSE(p.contracts.empty());
      bool marked = false;
      for (const auto& c : p.contracts) {
        EXPECT_EQ(c.value, contracts::contract_value(p.buyer->required_lot, c.offer->price));
        EXPECT_EQ(c.term, c.offer->term);
        marked = marked || c.offer == p.preferred;
      }
      preferred_rows += marked ? 1 : 0;
      pages_without += p.preferred == nullptr ? 1 : 0;
    }
    console::install_backend(std::make_unique<ScreenRecorder>(&drawn));
    draw_pages(pages);
    ASSERT_EQ(drawn.size(), shown.size()) << "round " << round;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      ASSERT_TRUE(drawn[i] == shown[i]) << "round " << round << ", page " << i;
    }
    EXPECT_TRUE(console::current_view().cells == shown_end) << "round " << round;
  }
  // The registers reach both kinds of page.
  EXPECT_GT(preferred_rows, 100);
  EXPECT_GT(pages_without, 10);
  empty_stores();
}

}  // namespace
