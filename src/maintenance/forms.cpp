/*
 * Runs the typed dialogue that builds a complete supplier or buyer record in memory. Small helpers
 * pair a prompt with one console read, and the two record forms chain them, starting with the
 * shared name fields. An empty optional from a read passes straight up to the caller, so a
 * half-typed record is dropped. Nothing here touches a store; the caller must open the window
 * first and save the result.
 */
#include "maintenance/forms.h"

#include "console/console.h"
#include "text/cp866.h"

using namespace text::literals;

namespace maintenance {
namespace {

// Each field: its prompt, then the operator's answer on the same row.
std::optional<std::string> ask_line(const std::string& prompt) {
  console::write_text(prompt);
  return console::read_line();
}

std::optional<std::int16_t> ask_integer(const std::string& prompt) {
  console::write_text(prompt);
  return console::read_integer();
}

std::optional<double> ask_real(const std::string& prompt) {
  console::write_text(prompt);
  return console::read_real();
}

// The three text fields every record has, in the order both forms ask for them.
struct Names {
  std::string firm, goods, producer;
};

// A rejected read discards the names already typed, since the partly filled struct is local.
std::optional<Names> ask_names() {
  static const std::string firm_prompt = "  Введите название фирмы              : "_cp;
  static const std::string goods_prompt = "  Введите название товара             : "_cp;
  static const std::string producer_prompt = "  Введите производителя               : "_cp;
  Names names;
  auto firm = ask_line(firm_prompt);
  if (!firm) return std::nullopt;
  names.firm = std::move(*firm);
  auto goods = ask_line(goods_prompt);
  if (!goods) return std::nullopt;
  names.goods = std::move(*goods);
  auto producer = ask_line(producer_prompt);
  if (!producer) return std::nullopt;
  names.producer = std::move(*producer);
  return names;
}

// Held in a function so that both forms share one text, converted to CP866 at the first call only.
const std::string& price_prompt() {
  static const std::string text = "  Введите цену за единицу товара      : "_cp;
  return text;
}

const std::string& term_prompt() {
  static const std::string text = "  Введите сроки поставки              : "_cp;
  return text;
}

}  // namespace

// In each attribute the high digit is the background and the low one the text: 0x1A is light green
// (A) on blue (1).
void open_form_window(int number, const std::string& title) {
  console::open_window(number, 0x1A, 0x30, title, 0, 0, 25, 80);
}

// The leading newline puts the prompt on interior row 1 of a freshly opened window.
std::optional<std::int16_t> ask_number(const std::string& prompt) {
  console::write_newline();
  auto number = ask_integer(prompt);
  if (number) console::write_newline();
  return number;
}

std::optional<store::Supplier> ask_supplier_fields(std::int16_t number) {
  static const std::string min_lot_prompt = "  Введите минимальную партию          : "_cp;
  static const std::string quantity_prompt = "  Введите колличество на складе       : "_cp;
  auto names = ask_names();
  if (!names) return std::nullopt;
  auto min_lot = ask_integer(min_lot_prompt);
  if (!min_lot) return std::nullopt;
  auto quantity = ask_integer(quantity_prompt);
  // This tests whether a number was read, not its value, so a quantity of 0 is kept.
  if (!quantity) return std::nullopt;
  auto price = ask_real(price_prompt());
  if (!price) return std::nullopt;
  auto term = ask_integer(term_prompt());
  if (!term) return std::nullopt;
  console::write_newline();
  // The values go in by position: swapping the two integers min_lot and quantity would still
  // compile.
  return store::Supplier{number,    std::move(names->firm), std::move(names->goods),
                         std::move(names->producer), *min_lot, *quantity, *price, *term};
}

// Unlike the supplier form, this asks for a single lot and no stock quantity.
std::optional<store::Buyer> ask_buyer_fields(std::int16_t number) {
  static const std::string required_lot_prompt = "  Введите необходимую партию          : "_cp;
  auto names = ask_names();
  if (!names) return std::nullopt;
  auto required_lot = ask_integer(required_lot_prompt);
  if (!required_lot) return std::nullopt;
  auto price = ask_real(price_prompt());
  if (!price) return std::nullopt;
  auto term = ask_integer(term_prompt());
  if (!term) return std::nullopt;
  console::write_newline();
  return store::Buyer{number, std::move(names->firm), std::move(names->goods),
                      std::move(names->producer), *required_lot, *price, *term};
}

}  // namespace maintenance
