// The interactive search (interactive submenu): a typed demand against the suppliers, or
// a typed offer against the buyers, shown with the contract display; a request that
// finds no partner may be kept as a new buyer or supplier.

#include <string>
#include <type_traits>
#include <vector>

#include "boxes/boxes.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "network/network.h"
#include "text/cp866.h"
#include "undo/undo.h"

using namespace text::literals;

namespace contracts {
namespace {

// One text of the search form after its prompt; false when the form is given up (Esc).
bool ask(const std::string& prompt, std::string& out) {
  console::write_text(prompt);
  auto reply = console::read_line();
  if (!reply) return false;
  out = std::move(*reply);
  return true;
}

bool ask(const std::string& prompt, store::SharedText& out) {
  std::string text;
  if (!ask(prompt, text)) return false;
  out = text;
  return true;
}

// The form fills the whole screen: its interior is 78 columns wide.
constexpr int kFormWidth = 78;
// Where the word that asks for a number again stands on the field's row: clear of a short
// reply, and before the row's last column, so that writing it never scrolls.
constexpr int kHintColumn = 64;

// A number of the form. A reply that is no number (empty, malformed or out of range) is
// asked again where it stands: the error tone, the reply blanked and "введите число" on
// the field's row, which the next reply accepted blanks again. The replies typed before
// stay as they are; false only when the form is given up with Esc.
template <class T, class Parse>
bool ask_number(const std::string& prompt, T& out, Parse&& parse) {
  console::write_text(prompt);
  const int field_col = console::get_cursor().col;
  for (;;) {
    auto reply = console::read_line();
    if (!reply) return false;
    if (auto value = parse(*reply)) {
      out = *value;
      return true;
    }
    // Accepting moved the cursor to the start of the row after the reply's last; a long
    // reply ran over more rows than the field's own.
    const int next_row = console::get_cursor().row;
    const int field_row = next_row - 1 - (field_col + static_cast<int>(reply->size())) / kFormWidth;
    for (int row = field_row + 1; row < next_row; ++row) {
      console::set_cursor(row, 0);
      console::write_newline();
    }
    console::set_cursor(field_row, field_col);
    console::write_newline();
    boxes::sound_error_beep();
    console::set_cursor(field_row, kHintColumn);
    console::write_text("введите число"_cp);
    console::set_cursor(field_row, field_col);
  }
}

bool ask(const std::string& prompt, std::int16_t& out) {
  return ask_number(prompt, out, console::integer_of_entry);
}

bool ask(const std::string& prompt, double& out) {
  return ask_number(prompt, out, console::real_of_entry);
}

struct FormPrompts {
  std::string firm = "  Введите название фирмы              : "_cp;
  std::string goods = "  Введите название товара             : "_cp;
  std::string producer = "  Введите производителя               : "_cp;
  std::string required_lot = "  Введите необходимую партию          : "_cp;
  std::string min_lot = "  Введите минимальную партию          : "_cp;
  std::string quantity = "  Введите имеющуюся партию            : "_cp;
  std::string price = "  Введите цену за единицу товара      : "_cp;
  std::string term = "  Введите сроки поставки              : "_cp;
};

const FormPrompts& prompts() {
  static const FormPrompts p;
  return p;
}

void open_form(const char* title) {
  console::open_window(9, 0x1A, 0x30, text::to_cp866(title), 0, 0, 25, 80);
  console::write_newline();
}

// The demand of a search for suppliers, numbered 0 as the request; nothing when the form
// is given up.
std::optional<store::Buyer> read_demand() {
  const FormPrompts& p = prompts();
  store::Buyer d;
  if (!(ask(p.firm, d.firm) && ask(p.goods, d.goods) && ask(p.producer, d.producer) &&
        ask(p.required_lot, d.required_lot) && ask(p.price, d.price) && ask(p.term, d.term))) {
    return std::nullopt;
  }
  console::write_newline();
  return d;
}

std::optional<store::Supplier> read_offer() {
  const FormPrompts& p = prompts();
  store::Supplier o;
  if (!(ask(p.firm, o.firm) && ask(p.goods, o.goods) && ask(p.producer, o.producer) &&
        ask(p.min_lot, o.min_lot) && ask(p.quantity, o.quantity) && ask(p.price, o.price) &&
        ask(p.term, o.term))) {
    return std::nullopt;
  }
  console::write_newline();
  return o;
}

void note_found() {
  if (!store::has_mark(store::kFoundMark)) {
    store::append_record(store::flag_store, store::flag{store::kFoundMark});
  }
}

// The end of every search: the contracts found are shown, or the operator may keep the
// request under a number of his own. Either way exactly the request record goes, by its
// handle, whatever else its store holds under number 0.
template <class R>
void end_search(store::RecordStore<R>& s, const R& request, const Request& shown,
                const std::vector<Match>& matches) {
  if (store::has_mark(store::kFoundMark)) {
    show_contract_pages(matches, shown);
    store::remove_record(s, request);
    while (store::remove_mark(store::kFoundMark)) {
    }
    return;
  }
  if (auto number = ask_keep_request()) {
    R kept = request;
    kept.number = *number;
    {
      // The request kept, with the links placing its producer, is one change to undo.
      undo::Change change(undo::record_label(std::is_same_v<R, store::Buyer> ? "сохранение запроса покупателя"_cp
                                                                           : "сохранение запроса поставщика"_cp,
                                             kept.number, kept.firm));
      const R& stored = store::append_record(s, std::move(kept));
      // An abandoned region prompt keeps the record and the links given so far; the
      // changed mark still offers to save them.
      network::place_object(stored.producer);
    }
    store::remove_record(s, request);
    store::set_changed_mark();
    return;
  }
  store::remove_record(s, request);
}

}  // namespace

void interactive_search(std::int16_t choice) {
  switch (choice) {
    case 1: search_supplier(); break;
    case 2: search_buyer(); break;
    default: break;
  }
}

void search_supplier() {
  open_form("Поиск поставщика");
  auto demand = read_demand();
  // A form given up leaves no request: the form goes and the search ends, with nothing
  // stored and nothing offered to keep.
  console::remove_window();
  if (!demand) return;
  const store::Buyer& request =
      store::append_scratch_record(store::buyer_store, std::move(*demand));
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  std::vector<Match> matches;
  auto offers = store::suppliers_by_goods(request.goods);
  while (const store::Supplier* offer = offers.next()) {
    if (offer_matches(request, *offer)) {
      note_found();
      record_match(0, offer->number);
      matches.push_back({&request, offer});
    }
  }
  end_search(store::buyer_store, request, Request{&request, nullptr}, matches);
}

void search_buyer() {
  open_form("Поиск покупателя");
  auto offer = read_offer();
  console::remove_window();
  if (!offer) return;
  const store::Supplier& request =
      store::append_scratch_record(store::supplier_store, std::move(*offer));
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  std::vector<Match> matches;
  auto demands = store::buyers_by_goods(request.goods);
  while (const store::Buyer* demand = demands.next()) {
    if (offer_matches(*demand, request)) {
      note_found();
      record_match(demand->number, 0);
      matches.push_back({demand, &request});
    }
  }
  end_search(store::supplier_store, request, Request{nullptr, &request}, matches);
}

std::optional<std::int16_t> ask_keep_request() {
  console::open_window(7, 0x31, 0x71, "Предупреждение"_cp, 5, 10, 12, 60);
  console::play_tone(5, 220);
  console::write_newline();
  console::write_newline();
  console::write_text("     На данный момент заключение контракта невозможно"_cp);
  console::write_newline();
  console::write_text("               Поместить данные в базу данных"_cp);
  console::write_newline();
  console::write_text("                 для последующей обработки?"_cp);
  console::write_newline();
  console::write_newline();
  console::write_text("                        [Д]а/[Н]ет"_cp);
  console::write_newline();
  const std::uint8_t key = console::read_key();
  console::remove_window();
  if (key != 0x84) return std::nullopt;  // only the capital Д keeps the request
  if (store::viewing_only()) {
    boxes::show_view_only_box();
    return std::nullopt;
  }
  // The number is asked in the window current now, normally the submenu's.
  console::write_text("  Введите порядковый номер фирмы    : "_cp);
  auto number = console::read_integer();
  if (!number) return std::nullopt;
  console::write_newline();
  return number;
}

}  // namespace contracts
