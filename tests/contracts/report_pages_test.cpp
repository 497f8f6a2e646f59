// The batch conclusion without the screen gives exactly the pages choice 4 shows: drawn
// from what it gives, the pages are the screens of the display itself, on randomised
// registers with repeated numbers, early-ended pages included.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "network/tables.h"
#include "store/store.h"
#include "text/cp866.h"

namespace {

using store::Buyer;
using store::Supplier;

// Answers every key wait with a blank and keeps the screen shown at each.
class ScreenRecorder : public console::Backend {
 public:
  std::vector<console::ScreenImage>* screens;
  explicit ScreenRecorder(std::vector<console::ScreenImage>* s) : screens(s) {}
  console::Key wait_key(const console::ScreenView& view) override {
    screens->push_back(view.cells);
    return {' ', false};
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

void write_cp(const char* utf8) { console::write_text(text::to_cp866(utf8)); }

// The pages drawn from what the quiet conclusion gives: each row, and the most preferable
// supplier's firm where the report marks one.
void draw_pages(const std::vector<contracts::BatchPage>& pages) {
  console::open_window(16, 0x1F, 0x1A, text::to_cp866("Все возможные контракты"), 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
  for (const contracts::BatchPage& page : pages) {
    console::set_cursor(1, 1);
    write_cp("Для фирмы: ");
    console::write_text(page.buyer->firm);
    console::write_newline();
    for (const char* line :
         {"╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗",
          "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
          "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
          "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"}) {
      write_cp(line);
      console::write_newline();
    }
    const Supplier* preferred = nullptr;
    for (const contracts::PageContract& c : page.contracts) {
      network::write_supplier_row(*c.offer);
      if (c.offer == page.preferred) preferred = c.offer;
    }
    write_cp("╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
    console::write_newline();
    if (preferred == nullptr) continue;
    console::write_newline();
    write_cp("Наиболее предпочтительный");
    console::write_newline();
    write_cp("контракт с фирмой: ");
    console::write_text(preferred->firm);
    console::write_newline();
    console::set_cursor(22, 26);
    write_cp("Нажмите на любую клавишу");
    console::read_key();
    console::clear_window();
  }
  console::remove_window();
}

void empty_stores() {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
  store::remove_all_records(store::contract_store);
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
}

// Small registers whose numbers repeat (1..4 for suppliers, 0..3 for buyers), few goods,
// narrow ranges of prices, lots and terms (values tie, terms reach 1000), and a network of
// a few nodes whose links may form cycles. Supplier numbers start at 1: a page whose
// preferred record keeps the placeholder supplier 0 then ends without one.
void fill_random(std::mt19937& rng) {
  empty_stores();
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::array<const char*, 6> nodes = {"производитель", "A", "B", "C", "P1", "P2"};
  auto node = [&](int i) { return text::to_cp866(nodes[static_cast<std::size_t>(i)]); };
  for (int i = 0, links = 3 + pick(6); i < links; ++i) {
    store::append_record(store::network_store, store::sup{node(pick(4)), node(1 + pick(5))});
  }
  const std::array<const char*, 3> goods = {"Tea", "Salt", "Rye"};
  const int suppliers = 1 + pick(25), buyers = 1 + pick(20);
  for (int i = 0; i < suppliers; ++i) {
    store::append_record(
        store::supplier_store,
        Supplier{static_cast<std::int16_t>(1 + pick(4)), "S" + std::to_string(i), goods[pick(3)],
                 node(pick(6)), static_cast<std::int16_t>(pick(4)),
                 static_cast<std::int16_t>(2 + pick(8)), pick(4) * 0.5,
                 static_cast<std::int16_t>(pick(3) == 0 ? 1000 + pick(3) : pick(6))});
  }
  for (int i = 0; i < buyers; ++i) {
    store::append_record(
        store::buyer_store,
        Buyer{static_cast<std::int16_t>(pick(4)), "B" + std::to_string(i), goods[pick(3)], node(pick(6)),
              static_cast<std::int16_t>(pick(6)), pick(5) * 0.5,
              static_cast<std::int16_t>(pick(4) == 0 ? 1002 : pick(8))});
  }
}

TEST(ReportPages, TheQuietConclusionGivesThePagesOfChoice4) {
  std::mt19937 rng(4);
  int preferred_rows = 0, pages_without = 0;
  for (int round = 0; round < 300; ++round) {
    fill_random(rng);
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
