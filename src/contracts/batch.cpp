// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <array>
#include <string>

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

bool has_contracts(std::int16_t b) {
  return store::contract_store.first_of(store::contract_by_buyer, store::integer_key(b)) !=
         nullptr;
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

void conclude_contracts() {
  find_all_contracts();
  show_all_contracts();
}

// Buyer by buyer in store order, and for one buyer in supplier-store order. Only the
// suppliers of the buyer's goods are looked at: the goods index walks them in store order.
void find_all_contracts() {
  store::StoreWalk<store::Buyer> buyers(store::buyer_store);
  while (const store::Buyer* demand = buyers.next()) {
    auto offers = store::suppliers_by_goods(demand->goods);
    while (const store::Supplier* offer = offers.next()) {
      if (offer_matches(*demand, *offer)) record_match(demand->number, offer->number);
    }
  }
}

void show_all_contracts() { show_all_contracts(Request{}); }

void show_all_contracts(const Request& request) {
  console::open_window(16, 0x1F, 0x1A, "Все возможные контракты"_cp, 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
  store::StoreWalk<store::Buyer> buyers(store::buyer_store);
  while (const store::Buyer* b = buyers.next()) {
    // While a typed demand is shown, buyer number 0 in the contracts is that demand: a
    // stored buyer numbered 0 gets no page of its own.
    if (b->number == 0 && request.buyer != nullptr && b != request.buyer) continue;
    // A page takes all contracts of its number, so a second buyer with the same number
    // finds none left and is not shown again.
    if (has_contracts(b->number)) show_firm_contracts(b->number, b->firm, request);
  }
  store::remove_all_records(store::contract_store);
  console::remove_window();
}

void show_firm_contracts(std::int16_t b, const std::string& firm, const Request& request) {
  console::set_cursor(1, 1);
  console::write_text("Для фирмы: "_cp);
  console::write_text(firm);
  console::write_newline();
  for (const auto& line : table_header()) {
    console::write_text(line);
    console::write_newline();
  }
  take_firm_contracts(b, request, network::write_supplier_row);
  console::write_text(table_bottom());
  console::write_newline();

  // A preferred record still naming the placeholder supplier 0, with no such supplier,
  // ends the page here: no key wait, and the next page is drawn over this one.
  const store::Supplier* preferred = preferred_supplier(b, request);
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

void take_firm_contracts(std::int16_t b, const Request& request, RowWriter row) {
  // The page changes neither the buyer nor the supplier store, so the buyer, whose
  // required lot prices every contract of the page, is looked up once.
  const store::Buyer* demand = named_buyer(b, request);
  PageRevision revision = start_page_revision(b);
  store::StoreWalk<store::contract> walk(store::contract_store, store::contract_by_buyer,
                                         store::integer_key(b));
  while (const store::contract* c = walk.next()) {
    const std::int16_t s = c->supplier_number;
    const store::Supplier* offer = named_supplier(s, request);
    if (offer != nullptr && row != nullptr) row(*offer);
    // Every earlier contract of this buyer is already taken, so this one is the first
    // (b, s) in the store.
    store::remove_record(store::contract_store, *c);
    if (offer == nullptr || demand == nullptr) continue;
    revise_page(revision, s, contract_value(demand->required_lot, offer->price), offer->term);
  }
}

const store::Supplier* preferred_supplier(std::int16_t b, const Request& request) {
  const store::best2* p = preferred_record(b);
  return p == nullptr ? nullptr : named_supplier(p->supplier_number, request);
}

}  // namespace contracts
