/*
 * Turns stored register records into UTF-8 text and column descriptions, and guards the loading
 * and replacing of the data files. Loading records in store::loaded_files what each file was, and
 * the messages about absent files read that state afterwards, so a load has to come first. Column
 * names, column types and exported values are all derived from store::fields_of and store::Fields,
 * which keeps header and rows in the same order. Outcomes are told by a bool, with the reason
 * added to the ToolResult.
 */
#include "exchange/records.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "disk/disk.h"
#include "store/datafile.h"
#include "store/fields.h"
#include "text/cp866.h"
#include "text/numbers.h"
#include "text/reasons.h"

namespace exchange {

using store::Register;

std::string out_text(std::string_view cp866) { return text::to_utf8_interchange(cp866); }

std::string quoted(std::string_view cp866) { return "«" + out_text(cp866) + "»"; }

// Converts each of the 256 byte values once through out_text(), so put() gives the same text
// without a conversion per field. A form has to fit the three bytes of Form::bytes.
CsvFields::CsvFields(char separator) {
  for (int b = 0; b < 256; ++b) {
    const std::string form = out_text(std::string(1, static_cast<char>(b)));
    Form& f = forms_[static_cast<std::size_t>(b)];
    f.size = static_cast<std::uint8_t>(form.size());
    std::memcpy(f.bytes, form.data(), form.size());
    // The whole form is compared, so a character of several UTF-8 bytes never causes quoting.
    quoted_[static_cast<std::size_t>(b)] =
        form == std::string(1, separator) || form == "\"" || form == "\n" || form == "\r";
  }
}

// The first pass decides on quoting, because the opening quote has to be written before any
// character. With a comma table, the three bytes a"b become "a""b", six bytes of the twelve that
// bound(3) reserves.
char* CsvFields::put(char* at, std::string_view cp866) const {
  bool quoted = false;
  for (char c : cp866) quoted |= quoted_[static_cast<std::uint8_t>(c)];
  // Four bytes copied whatever the form's size: one store in place of a loop.
  auto put_byte = [&](char c) {
    const Form& f = forms_[static_cast<std::uint8_t>(c)];
    // The copy takes the size byte along too; what lies beyond the form is overwritten by the next
    // write or left past the returned end, which is why the buffer needs the spare room of
    // bound().
    std::memcpy(at, &f, sizeof f);
    at += f.size;
  };
  if (!quoted) {
    for (char c : cp866) put_byte(c);
    return at;
  }
  *at++ = '"';
  for (char c : cp866) {
    if (c == '"') *at++ = '"';
    put_byte(c);
  }
  *at++ = '"';
  return at;
}

// Any separator other than the comma gets the semicolon table.
const CsvFields& csv_fields(char separator) {
  static const CsvFields commas(',');
  if (separator == ',') return commas;
  static const CsvFields semicolons(';');
  return semicolons;
}

std::size_t index_of(Register which) { return static_cast<std::size_t>(which); }
const char* file_of(Register which) { return store::kDataFiles[index_of(which)]; }

void say_utf8_hint(ToolResult& result, const std::string& file) {
  const store::Utf8Hint hint = store::utf8_hint(file);
  say(result, text::to_utf8(hint.says) + "; перевести его: " + hint.command);
}

// `wanted` is indexed by index_of(). The first faulty file in the order of the loop ends it, so
// later registers keep their earlier loaded_files entry.
bool load_registers(std::array<bool, 3> wanted, ToolResult& result) {
  disk::SetRead read = disk::read_register_set(wanted);
  if (!read.settled) {
    say(result, text::to_utf8(disk::unsettled_reason()) + " Реестры не прочитаны.");
    return false;
  }
  for (Register which : {Register::suppliers, Register::buyers, Register::network}) {
    const std::size_t i = index_of(which);
    if (!wanted[i]) continue;
    store::loaded_files[i] = read.loads[i].id;
    if (const auto& fault = read.loads[i].fault) {
      print(result, text::to_utf8(store::describe_fault(*fault)));
      if (fault->looks_utf8) say_utf8_hint(result, fault->file);
      say(result, "файл " + std::string(file_of(which)) + " не загружен");
      return false;
    }
  }
  return true;
}

bool load_register(Register which, ToolResult& result) {
  std::array<bool, 3> wanted{};
  wanted[index_of(which)] = true;
  return load_registers(wanted, result);
}

// Reads what load_registers() recorded, so it is called after a successful load of the same
// registers.
void say_missing(const std::vector<store::Register>& registers, ToolResult& result) {
  for (store::Register which : registers) {
    if (!store::loaded_files[index_of(which)].present) say(result, std::string(file_of(which)) + ": файла нет");
  }
}

std::optional<std::size_t> whole_number(const std::string& text) {
  // Nine digits give at most 999999999, so the sum below cannot overflow even a 32-bit size_t.
  // Signs and spaces are refused, while leading zeros pass: "042" gives 42.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

bool load_all_registers(ToolResult& result) { return load_registers({true, true, true}, result); }

// Recovery runs before the journal is looked at, and a failed recovery ends the check at once. A
// problem with the history alone is only reported.
bool ready_to_replace_files(ToolResult& result) {
  std::string history_problem;
  if (auto problem = disk::recover_interrupted_save(&history_problem)) {
    say(result, text::to_utf8(*problem));
    return false;
  }
  if (!history_problem.empty()) say(result, history_recovery_message(history_problem));
  // A journal that cannot be looked at may be there: the files are not replaced under it.
  struct stat journal {};
  if (disk::system_calls().lstat(disk::kJournal, &journal) == 0) {
    say(result, std::string("в каталоге данных есть несохранённые изменения прошлого сеанса (") +
                    disk::kJournal + "): запустите программу, чтобы вернуть или отклонить их; реестры не изменены");
    return false;
  }
  // Only ENOENT proves that there is no journal. errno is read straight after the failed call,
  // before building a message could change it.
  if (const int error = errno; error != ENOENT) {
    say(result, std::string("не удалось проверить журнал ") + disk::kJournal + ": " + text::system_reason(error) +
                    "; реестры не изменены");
    return false;
  }
  return true;
}

namespace {

template <class F>
constexpr FieldType type_of() {
  using Field = std::remove_cvref_t<F>;
  if constexpr (std::is_same_v<Field, std::int16_t>) {
    return FieldType::integer;
  } else if constexpr (std::is_same_v<Field, double>) {
    return FieldType::real;
  } else {
    return FieldType::string;
  }
}

template <class R>
std::vector<Column> columns_for() {
  using Types = decltype(store::fields_of(std::declval<R&>()));
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<Column>{Column{store::Fields<R>::names[I], type_of<std::tuple_element_t<I, Types>>()}...};
  }(std::make_index_sequence<store::field_count<R>>{});
}

std::string export_field(std::int16_t i) { return text::format_integer(i); }
std::string export_field(double d) { return text::format_real(d); }
std::string export_field(std::string_view s) { return out_text(s); }

// The braced list evaluates its elements from left to right, one overload of export_field() chosen
// by each field's type.
template <class R>
std::vector<std::string> fields_for_export(const R& r) {
  return std::apply([](const auto&... f) { return std::vector<std::string>{export_field(f)...}; },
                    store::fields_of(r));
}

}  // namespace

// The tables are built on the first call and live until the program ends, so the returned
// reference may be kept.
const std::vector<Column>& columns_of(Register which) {
  static const std::vector<Column> suppliers = columns_for<store::Supplier>();
  static const std::vector<Column> buyers = columns_for<store::Buyer>();
  static const std::vector<Column> network = columns_for<store::sup>();
  switch (which) {
    case Register::suppliers: return suppliers;
    case Register::buyers: return buyers;
    case Register::network: break;
  }
  return network;
}

std::vector<std::string> header_of(Register which) {
  std::vector<std::string> names;
  for (const Column& c : columns_of(which)) names.emplace_back(c.name);
  return names;
}

std::vector<std::string> export_fields(const store::Supplier& r) { return fields_for_export(r); }
std::vector<std::string> export_fields(const store::Buyer& r) { return fields_for_export(r); }
std::vector<std::string> export_fields(const store::sup& r) { return fields_for_export(r); }

}  // namespace exchange
