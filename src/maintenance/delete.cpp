// Deleting a supplier or a buyer by number, and a branch of the classifying network.
// Each deletion acts at once, without a confirmation question, and reports with the
// done box or the error box.

#include <optional>

#include "boxes/boxes.h"
#include "console/console.h"
#include "maintenance/maintenance.h"
#include "network/network.h"
#include "store/store.h"
#include "text/cp866.h"
#include "undo/undo.h"

using namespace text::literals;

namespace maintenance {
namespace {

// The deletion windows: black on cyan, bright cyan frame on brown, the whole screen.
// The prompt stands on interior row 1.
void open_delete_window(const std::string& title, const std::string& prompt) {
  console::open_window(5, 0x30, 0x6B, title, 0, 0, 25, 80);
  console::write_newline();
  console::write_text(prompt);
}

void finish_done() {
  store::set_changed_mark();
  boxes::show_done_box();
  console::remove_window();
}

void finish_failed() {
  boxes::show_error_box();
  console::remove_window();
}

// The record removed is the one the number index names first, so no walk over the
// whole store is needed.
template <class R>
void delete_by_number(const std::string& title, const std::string& prompt,
                      store::RecordStore<R>& records, const R* (*first_with)(std::int16_t),
                      const std::string& operation) {
  open_delete_window(title, prompt);
  auto number = console::read_integer();
  if (!number) return finish_failed();
  console::write_newline();
  const R* found = first_with(*number);
  if (found == nullptr) return finish_failed();
  {
    undo::Change change(undo::record_label(operation, found->number, found->firm));
    store::remove_record(records, *found);
  }
  finish_done();
}

}  // namespace

void delete_supplier() {
  delete_by_number<store::Supplier>("Удаление данных о поставщках"_cp,
                                    "  Введите порядковый номер поставщика : "_cp,
                                    store::supplier_store, store::first_supplier,
                                    "удаление поставщика"_cp);
}

void delete_buyer() {
  delete_by_number<store::Buyer>("Удаление данных о покупателях"_cp,
                                 "  Введите порядковый номер покупателя : "_cp,
                                 store::buyer_store, store::first_buyer,
                                 "удаление покупателя"_cp);
}

// A name that is in no link removes nothing and still counts as a completed deletion.
void delete_network_entry() {
  open_delete_window("Удаление из классифицирующей сети"_cp,
                     "  Введите удаляемого производителя/регеон : "_cp);
  auto name = console::read_line();
  if (!name) return finish_failed();
  console::write_newline();
  {
    // Every link the branch loses is one change to undo.
    undo::Change change("удаление ветви сети\n\""_cp + *name + "\"");
    network::delete_branch(*name);
  }
  finish_done();
}

}  // namespace maintenance
