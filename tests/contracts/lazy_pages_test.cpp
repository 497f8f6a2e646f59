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

#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "network/network.h"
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
  console::open_window(16, 0x1F, 0x1A, text::to_cp866("Все возможные контракты"), 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
  store::StoreWalk<Buyer> buyers(store::buyer_store);
  while (const Buyer* b = buyers.next()) {
    if (store::contract_store.first_of(store::contract_by_buyer, b->number) == nullptr) continue;
    console::set_cursor(1, 1);
    write_cp("Для фирмы: ");
    console::write_text(b->firm);
    console::write_newline();
    for (const char* line :
         {"╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗",
          "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
          "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
          "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"}) {
      write_cp(line);
      console::write_newline();
    }
    contracts::take_firm_contracts(b->number, {}, network::write_supplier_row);
    write_cp("╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
    console::write_newline();
    const Supplier* preferred = contracts::preferred_supplier(b->number);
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
  store::remove_all_records(store::contract_store);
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

// Small registers with unique numbers, few goods, prices, lots and terms drawn from
// narrow ranges (so that values tie, are 0, or terms reach 1000), and a network of a few
// nodes whose links may form cycles.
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
        Supplier{static_cast<std::int16_t>(100 + i), std::string("S").append(std::to_string(i)), goods[pick(3)],
                 node(pick(6)), static_cast<std::int16_t>(pick(4)),
                 static_cast<std::int16_t>(2 + pick(8)), pick(4) * 0.5,
                 static_cast<std::int16_t>(pick(3) == 0 ? 1000 + pick(3) : pick(6))});
  }
  for (int i = 0; i < buyers; ++i) {
    store::append_record(
        store::buyer_store,
        Buyer{static_cast<std::int16_t>(i), std::string("B").append(std::to_string(i)), goods[pick(3)], node(pick(6)),
              static_cast<std::int16_t>(pick(6)), pick(5) * 0.5,
              static_cast<std::int16_t>(pick(4) == 0 ? 1002 : pick(8))});
  }
}

TEST(LazyPages, SameScreensAsFindingEveryContractFirst) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    fill_random(rng);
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
