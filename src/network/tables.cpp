#include "network/tables.h"

#include <array>
#include <string>

#include "console/console.h"
#include "network/network.h"
#include "store/store.h"
#include "text/cp866.h"

// The supplier and buyer tables: a box-drawn grid, one line per record in store order.
// Every value of a record is placed at its column from the row the record began on,
// without cutting or padding, so a long value shows through until the next column's
// separator and value cover it; the outer borders come last so they stay whole.
// The table is written in one go and scrolls; nothing is paged.

namespace network {

using namespace text::literals;

namespace {

struct TableTexts {
  std::string title;
  std::array<std::string, 6> header;
  std::string closing;
};

// The texts are converted once: a table may run to many thousands of rows.
const std::string& separator() {
  static const std::string bar = "║"_cp;
  return bar;
}

const TableTexts& supplier_texts() {
  static const TableTexts texts{
      "Просмотp базы данных по поставщикам"_cp,
      {
          "╔═══════════════════════════════════════════════════════════════════════════╗"_cp,
          "║                             ПОСТАВЩИКИ                                    ║"_cp,
          "╠══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╣"_cp,
          "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
          "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
          "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
      },
      "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp,
  };
  return texts;
}

const TableTexts& buyer_texts() {
  static const TableTexts texts{
      "Просмотp базы данных по покупателям"_cp,
      {
          "╔═══════════════════════════════════════════════════════════════════════════╗"_cp,
          "║                               ПОКУПАТЕЛИ                                  ║"_cp,
          "╠═══╦═══════════════╦═════════════════════╦══════════════╦═════════╦════╦═══╣"_cp,
          "║   ║               ║                     ║              ║Требуемая║    ║   ║"_cp,
          "║ No║     Фирма     ║        Товар        ║Производитель ║  партия ║Цена║ Д ║"_cp,
          "╠═══╬═══════════════╬═════════════════════╬══════════════╬═════════╬════╬═══╣"_cp,
      },
      "╚═══╩═══════════════╩═════════════════════╩══════════════╩═════════╩════╩═══╝"_cp,
  };
  return texts;
}

// The separator of a column on the record's row; the value follows right after it.
void start_column(int row, int separator_column) {
  console::set_cursor(row, separator_column);
  console::write_text(separator());
}

void end_row(int row) {
  start_column(row, 0);
  start_column(row, 76);
  console::write_newline();
}

void write_buyer_row(const store::Buyer& b) {
  const int row = console::get_cursor().row;
  console::set_cursor(row, 1);
  console::write_integer(b.number);
  start_column(row, 4);
  console::write_text(b.firm);
  start_column(row, 20);
  console::write_text(b.goods);
  start_column(row, 42);
  console::write_text(b.producer);
  start_column(row, 57);
  console::write_integer(b.required_lot);
  start_column(row, 67);
  console::write_real(b.price);
  start_column(row, 72);
  console::write_integer(b.term);
  end_row(row);
}

template <class R>
void show_table(const TableTexts& texts, store::RecordStore<R>& records,
                void (*write_row)(const R&)) {
  static const std::string press_key = "Нажмите на любую клавишу"_cp;
  console::open_window(16, 0x1F, 0x1A, texts.title, 0, 0, 25, 80);
  for (const std::string& line : texts.header) {
    console::write_text(line);
    console::write_newline();
  }
  store::StoreWalk<R> walk(records);
  while (const R* r = walk.next()) write_row(*r);
  console::write_text(texts.closing);
  console::write_newline();
  console::set_cursor(22, 26);
  console::write_text(press_key);
  console::read_key();
  console::remove_window();
}

}  // namespace

void show_view(std::int16_t choice) {
  switch (choice) {
    case 1:
      show_supplier_table();
      break;
    case 2:
      show_buyer_table();
      break;
    case 3:
      show_network();
      break;
    default:
      break;
  }
}

void write_supplier_row(const store::Supplier& s) {
  const int row = console::get_cursor().row;
  console::set_cursor(row, 1);
  console::write_integer(s.number);
  start_column(row, 3);
  console::write_text(s.firm);
  start_column(row, 16);
  console::write_text(s.goods);
  start_column(row, 36);
  console::write_text(s.producer);
  start_column(row, 50);
  console::write_integer(s.min_lot);
  start_column(row, 59);
  console::write_integer(s.quantity);
  start_column(row, 68);
  console::write_real(s.price);
  start_column(row, 73);
  console::write_integer(s.term);
  end_row(row);
}

void show_supplier_table() {
  show_table(supplier_texts(), store::supplier_store, write_supplier_row);
}

void show_buyer_table() { show_table(buyer_texts(), store::buyer_store, write_buyer_row); }

}  // namespace network
