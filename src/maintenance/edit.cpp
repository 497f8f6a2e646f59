// Editing a supplier or a buyer picked by its number: the record is shown, every field
// but the number is typed anew, and the record is replaced by a new one at the end of
// its store.

#include "console/console.h"
#include "maintenance/forms.h"
#include "maintenance/maintenance.h"
#include "network/network.h"
#include "store/store.h"
#include "text/cp866.h"
#include "undo/undo.h"

using namespace text::literals;

namespace maintenance {
namespace {

void write_labelled(const std::string& label, const std::string& value) {
  console::write_text(label);
  console::write_text(value);
  console::write_newline();
}

void write_labelled(const std::string& label, std::int16_t value) {
  console::write_text(label);
  console::write_integer(value);
  console::write_newline();
}

void write_labelled(const std::string& label, double value) {
  console::write_text(label);
  console::write_real(value);
  console::write_newline();
}

// The record as it stands, in a cleared window, with three empty rows before the prompts.
void show_supplier(const store::Supplier& s) {
  console::clear_window();
  console::write_newline();
  write_labelled("  Порядковый номер поставщика  : "_cp, s.number);
  write_labelled("  Фирма                        : "_cp, s.firm);
  write_labelled("  Товар                        : "_cp, s.goods);
  write_labelled("  Производитель                : "_cp, s.producer);
  write_labelled("  Минимальная партия           : "_cp, s.min_lot);
  write_labelled("  Колличество на складе        : "_cp, s.quantity);
  write_labelled("  Цена за единицу товара       : "_cp, s.price);
  write_labelled("  Сроки поставки               : "_cp, s.term);
  for (int i = 0; i < 3; ++i) console::write_newline();
}

void show_buyer(const store::Buyer& b) {
  console::clear_window();
  console::write_newline();
  write_labelled("  Порядковый номер покупателя  : "_cp, b.number);
  write_labelled("  Фирма                        : "_cp, b.firm);
  write_labelled("  Товар                        : "_cp, b.goods);
  write_labelled("  Производитель                : "_cp, b.producer);
  write_labelled("  Необходимая партия           : "_cp, b.required_lot);
  write_labelled("  Цена за единицу товара       : "_cp, b.price);
  write_labelled("  Сроки поставки               : "_cp, b.term);
  for (int i = 0; i < 3; ++i) console::write_newline();
}

// Offers the records with the typed number one after another, in store order: the first
// at once, the next only when the operator abandons one of the new values. The first
// record completed replaces the one shown; nothing changes before all values are read.
template <class R>
void edit_record(const std::string& title, const std::string& number_prompt,
                 store::RecordStore<R>& records, std::size_t by_number,
                 store::StoreWalk<R> (*find)(std::int16_t), void (*show)(const R&),
                 std::optional<R> (*ask)(std::int16_t), const std::string& operation) {
  open_form_window(4, title);
  if (auto number = ask_number(number_prompt)) {
    const std::string key = store::integer_key(*number);
    store::StoreWalk<R> walk = find(*number);
    while (const R* found = walk.next()) {
      const R shown = *found;
      show(shown);
      auto changed = ask(*number);
      if (!changed) continue;
      undo::Change change(undo::record_label(operation, changed->number, changed->firm));
      store::remove_first_equal(records, by_number, key, shown);
      const std::string producer = changed->producer;
      store::append_record(records, std::move(*changed));
      network::place_object(producer);  // an abandoned region leaves the record replaced
      store::set_changed_mark();
      break;
    }
  }
  console::remove_window();
}

}  // namespace

void edit_supplier() {
  edit_record<store::Supplier>("Изменение данных о поставщках"_cp,
                               "  Введите порядковый номер поставщика : "_cp,
                               store::supplier_store, store::supplier_by_number, store::find_supplier,
                               show_supplier, ask_supplier_fields, "изменение поставщика"_cp);
}

void edit_buyer() {
  edit_record<store::Buyer>("Изменение данных о покупателях"_cp,
                            "  Введите порядковый номер покупателя : "_cp, store::buyer_store,
                            store::buyer_by_number, store::find_buyer, show_buyer, ask_buyer_fields,
                            "изменение покупателя"_cp);
}

}  // namespace maintenance
