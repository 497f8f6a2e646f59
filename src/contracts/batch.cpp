// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "console/console.h"
#include "contracts/contracts.h"
#include "network/tables.h"
#include "text/cp866.h"

using namespace text::literals;

namespace contracts {
namespace {

const std::array<std::string, 4>& table_header() {
  static const std::array<std::string, 4> lines = {
      "╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗"_cp,
      "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
      "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
      "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
  };
  return lines;
}

const std::string& table_bottom() {
  static const std::string s =
      "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp;
  return s;
}

void open_display() {
  console::open_window(16, 0x1F, 0x1A, "Все возможные контракты"_cp, 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
}

void close_display() {
  store::remove_all_records(store::contract_store);
  console::remove_window();
}

}  // namespace

const store::Buyer* named_buyer(std::int16_t number, const Request& request) {
  if (number == 0 && request.buyer != nullptr) return request.buyer;
  return store::first_buyer(number);
}

const store::Supplier* named_supplier(std::int16_t number, const Request& request) {
  if (number == 0 && request.supplier != nullptr) return request.supplier;
  return store::first_supplier(number);
}

namespace {

// While the search for the next page has gone on for more than a second, a line on the
// prompt's row says that work goes on. It is a window of its own, so that taking it away
// before the page is drawn leaves the display exactly as it was.
class WorkNotice {
 public:
  void restart() {
    since_ = std::chrono::steady_clock::now();
  }
  void note_progress() {
    if (shown_ || std::chrono::steady_clock::now() - since_ < std::chrono::seconds(1)) return;
    static const std::string text = "Идёт поиск контрактов..."_cp;
    // One column more than the text, so that writing it does not scroll the window.
    console::open_window(19, 0x1F, 0, "", 23, 27, 1, static_cast<int>(text.size()) + 1);
    console::write_text(text);
    console::show_screen();
    shown_ = true;
  }
  void take_away() {
    if (shown_) console::remove_window();
    shown_ = false;
  }

 private:
  std::chrono::steady_clock::time_point since_;
  bool shown_ = false;
};

}  // namespace

void conclude_contracts() {
  open_display();
  WorkNotice notice;
  notice.restart();
  walk_batch_pages(
      [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
        notice.take_away();
        show_buyer_page(demand, offers, Request{});
        notice.restart();
      },
      [&] { notice.note_progress(); });
  notice.take_away();
  close_display();
}

void show_contract_pages(const std::vector<Match>& matches, const Request& request) {
  open_display();
  std::vector<const store::Supplier*> offers;
  for (std::size_t i = 0; i < matches.size();) {
    const store::Buyer* demand = matches[i].buyer;
    offers.clear();
    for (; i < matches.size() && matches[i].buyer == demand; ++i) {
      offers.push_back(matches[i].supplier);
    }
    show_buyer_page(*demand, offers, request);
  }
  close_display();
}

void show_buyer_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                     const Request& request) {
  console::set_cursor(1, 1);
  console::write_text("Для фирмы: "_cp);
  console::write_text(demand.firm);
  console::write_newline();
  for (const auto& line : table_header()) {
    console::write_text(line);
    console::write_newline();
  }
  const store::Supplier* preferred = work_buyer_page(
      demand, offers, request,
      [](const store::Supplier& offer, store::ContractValue) { network::write_supplier_row(offer); });
  console::write_text(table_bottom());
  console::write_newline();

  // A preferred record still naming the placeholder supplier 0, with no such supplier,
  // ends the page here: no key wait, and the next page is drawn over this one.
  if (preferred == nullptr) return;
  console::write_newline();
  console::write_text("Наиболее предпочтительный"_cp);
  console::write_newline();
  console::write_text("контракт с фирмой: "_cp);
  console::write_text(preferred->firm);
  console::write_newline();
  console::set_cursor(22, 26);
  console::write_text("Нажмите на любую клавишу"_cp);
  console::read_key();
  console::clear_window();
}

}  // namespace contracts
