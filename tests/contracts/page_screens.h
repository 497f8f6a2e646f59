// Shared by the tests that compare batch pages with a page display of their own: a
// keyboard that keeps the screen at each key wait, the page as choice 4 draws it, and
// small random registers.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "store/store.h"
#include "support/registers.h"
#include "text/cp866.h"

namespace contracts_test {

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

inline void write_cp(const char* utf8) { console::write_text(text::to_cp866(utf8)); }

inline void open_pages_window() {
  console::open_window(16, 0x1F, 0x1A, text::to_cp866("Все возможные контракты"), 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
}

// A supplier's row written into the window as the rows of the pages are laid down: each
// value whole after its bar on the row the record began on, the outer bars last, then a
// newline. Written here from those rules, independently of the display's own layout.
inline void write_row_on_screen(const store::Supplier& s) {
  const int row = console::get_cursor().row;
  console::set_cursor(row, 1);
  console::write_integer(s.number);
  auto column = [&](int bar) {
    console::set_cursor(row, bar);
    write_cp("║");
  };
  column(3);
  console::write_text(s.firm);
  column(16);
  console::write_text(s.goods);
  column(36);
  console::write_text(s.producer);
  column(50);
  console::write_integer(s.min_lot);
  column(59);
  console::write_integer(s.quantity);
  column(68);
  console::write_real(s.price);
  column(73);
  console::write_integer(s.term);
  column(0);
  column(76);
  console::write_newline();
}

// One page of the display: the buyer's firm, the table with the rows `write_rows` writes,
// and the most preferable supplier with its key wait, when there is one.
inline void draw_page(const store::Buyer& buyer, const std::function<void()>& write_rows,
                      const std::function<const store::Supplier*()>& preferred_after_rows) {
  console::set_cursor(1, 1);
  write_cp("Для фирмы: ");
  console::write_text(buyer.firm);
  console::write_newline();
  for (const char* line :
       {"╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗",
        "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
        "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
        "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"}) {
    write_cp(line);
    console::write_newline();
  }
  write_rows();
  write_cp("╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
  console::write_newline();
  const store::Supplier* preferred = preferred_after_rows();
  if (preferred == nullptr) return;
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

inline void empty_stores() {
  screen_test::empty_registers();
  store::remove_all_records(store::contract_store);
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
}

enum class Numbers {
  unique,    // suppliers from 100, buyers from 0, each its own
  repeated,  // suppliers 1..4, buyers 0..3
};

// Small registers: few goods, prices, lots and terms from narrow ranges (so that values
// tie, are 0, or terms reach 1000), and a network of a few nodes whose links may form
// cycles.
inline void fill_random(std::mt19937& rng, Numbers numbers) {
  empty_stores();
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::array<const char*, 6> nodes = {"производитель", "A", "B", "C", "P1", "P2"};
  auto node = [&](int i) { return text::to_cp866(nodes[static_cast<std::size_t>(i)]); };
  for (int i = 0, links = 3 + pick(6); i < links; ++i) {
    store::append_record(store::network_store, store::sup{node(pick(4)), node(1 + pick(5))});
  }
  const std::array<const char*, 3> goods = {"Tea", "Salt", "Rye"};
  const int suppliers = 1 + pick(25), buyers = 1 + pick(20);
  const bool unique = numbers == Numbers::unique;
  for (int i = 0; i < suppliers; ++i) {
    auto number = static_cast<std::int16_t>(unique ? 100 + i : 1 + pick(4));
    store::append_record(
        store::supplier_store,
        store::Supplier{number, "S" + std::to_string(i), goods[pick(3)], node(pick(6)),
                        static_cast<std::int16_t>(pick(4)), static_cast<std::int16_t>(2 + pick(8)),
                        pick(4) * 0.5,
                        static_cast<std::int16_t>(pick(3) == 0 ? 1000 + pick(3) : pick(6))});
  }
  for (int i = 0; i < buyers; ++i) {
    auto number = static_cast<std::int16_t>(unique ? i : pick(4));
    store::append_record(
        store::buyer_store,
        store::Buyer{number, "B" + std::to_string(i), goods[pick(3)], node(pick(6)),
                     static_cast<std::int16_t>(pick(6)), pick(5) * 0.5,
                     static_cast<std::int16_t>(pick(4) == 0 ? 1002 : pick(8))});
  }
}

}  // namespace contracts_test
