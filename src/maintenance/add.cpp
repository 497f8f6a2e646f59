// Adding suppliers or buyers: an input loop in one window, one complete record per pass,
// a continue question after each stored record.

#include "boxes/boxes.h"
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

// A rejected read drops the record being typed and starts the next pass below what is
// on screen; only the continue question ends the loop. A record is stored as soon as
// its last field is read. The changed mark is set once, for the whole loop.
template <class R>
void add_records(const std::string& title, const std::string& number_prompt,
                 store::RecordStore<R>& records, std::optional<R> (*ask)(std::int16_t),
                 const std::string& operation) {
  open_form_window(9, title);
  for (;;) {
    auto number = ask_number(number_prompt);
    if (!number) continue;
    auto record = ask(*number);
    if (!record) continue;
    const std::string producer = record->producer;
    // One record with the links placing its producer is one change to undo.
    bool placed;
    {
      undo::Change change(undo::record_label(operation, record->number, record->firm));
      store::append_record(records, std::move(*record));
      placed = network::place_object(producer);
    }
    // An abandoned region prompt keeps the record and goes straight on to the next one.
    if (!placed) continue;
    if (!boxes::ask_continue_input()) break;
  }
  store::set_changed_mark();
  console::remove_window();
}

}  // namespace

void add_suppliers() {
  add_records<store::Supplier>("Добавление данных о поставщиках"_cp,
                               "  Введите порядковый номер поставщика : "_cp,
                               store::supplier_store, ask_supplier_fields, "добавление поставщика"_cp);
}

void add_buyers() {
  add_records<store::Buyer>("Добавление данных о покупателях"_cp,
                            "  Введите порядковый номер покупателя : "_cp, store::buyer_store,
                            ask_buyer_fields, "добавление покупателя"_cp);
}

}  // namespace maintenance
