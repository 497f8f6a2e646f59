// The tools that only read the registers: the check, the report and the export.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "contracts/contracts.h"
#include "disk/disk.h"
#include "exchange/exchange.h"
#include "exchange/records.h"
#include "store/datafile.h"
#include "text/cp866.h"
#include "text/csv.h"
#include "text/numbers.h"

namespace exchange {
namespace {

using store::Register;

std::string utf8(std::string_view cp866) { return text::to_utf8(cp866); }

// What is made goes out in blocks of this size.
constexpr std::size_t kBlock = 1 << 16;

template <class R>
void write_register(store::RecordStore<R>& s, Register which, const Output& out,
                    const text::CsvDialect& dialect) {
  std::string block;
  if (dialect.byte_order_mark) block += text::kByteOrderMark;
  text::append_csv_row(block, header_of(which), dialect);
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) {
    text::append_csv_row(block, export_fields(*r, which, dialect), dialect);
    if (block.size() >= kBlock) {
      out(block);
      block.clear();
    }
  }
  out(block);
}

// A contract value is a whole number held wide: written with all its digits.
std::string whole_number_text(store::ContractValue v) {
  if (v == 0) return "0";
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 0);
  return std::string(digits, result.ptr);
}

// The report's rows, written straight into a buffer: each row has room for its longest
// form before it is written.
constexpr std::size_t kNumberRoom = 8;    // an integer of 16 bits and its comma
constexpr std::size_t kValueRoom = 400;   // any contract value (whole_number_text())

char* put_number(char* at, std::int16_t v) { return std::to_chars(at, at + kNumberRoom, v).ptr; }

// Text made beforehand, copied in.
char* put_text(char* at, std::string_view text) {
  return static_cast<char*>(std::memcpy(at, text.data(), text.size())) + text.size();
}

// A contract value as whole_number_text() writes it. A whole number of fewer than 16
// digits is exact as a 64-bit integer, whose digits are the same.
char* put_value(char* at, store::ContractValue v) {
  if (v > -1e15 && v < 1e15) return std::to_chars(at, at + kValueRoom, static_cast<long long>(v)).ptr;
  return put_text(at, whole_number_text(v));
}

// The CSV fields of shared names, each made once on a thread: the report writes a goods'
// and a producer's name for every contract, and the registers mostly hold few of them. The
// fields lie one after the other in one text, so that a register of many names costs each
// thread the fields of the names it writes and 16 bytes a name more. A field read stays
// good until the next one is asked for.
class NameFields {
 public:
  std::string_view of(const store::SharedText& name, const CsvFields& fields) {
    const std::uint32_t id = name.id();
    // Every name there is has a number below the count.
    if (id >= made_.size()) made_.resize(std::max<std::size_t>(id + 1, store::SharedText::count()));
    Field& field = made_[id];
    if (field.size == 0 && !name.empty()) {
      const std::size_t at = text_.size();
      text_.resize(at + CsvFields::bound(name.size()));
      char* const start = text_.data() + at;
      const auto size = static_cast<std::size_t>(fields.put(start, name) - start);
      text_.resize(at + size);
      field = Field{at, static_cast<std::uint32_t>(size)};
    }
    return std::string_view(text_).substr(field.at, field.size);
  }

 private:
  struct Field {
    std::size_t at = 0;
    std::uint32_t size = 0;  // 0: not made yet (or the empty name's)
  };
  std::vector<Field> made_;  // by the name's number
  std::string text_;
};

// One page of the report appended to `text`:
// buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred.
// Its numbers are all whole: the dialects differ in the separator and the line end only.
void append_report_page(const contracts::BatchPage& page, std::string& text, const text::CsvDialect& dialect) {
  const char sep = dialect.separator;
  const CsvFields& fields = csv_fields(sep);
  static thread_local NameFields comma_names, semicolon_names;
  NameFields& names = sep == ',' ? comma_names : semicolon_names;
  const bool crlf = dialect.line_end[0] == '\r';
  const char preferred_end[2][5] = {{sep, '1', '\r', '\n', 0}, {sep, '0', '\r', '\n', 0}};
  static thread_local std::string room;
  auto make_room = [&](std::size_t at, std::size_t size) {
    if (room.size() < at + size) room.resize(std::max(2 * room.size(), at + size));
    return room.data() + at;
  };
  // The buyer's two fields begin every row.
  char* end = make_room(0, kNumberRoom + CsvFields::bound(page.buyer->firm.size()) + 1);
  end = put_number(end, page.buyer->number);
  *end++ = sep;
  end = fields.put(end, page.buyer->firm);
  *end++ = sep;
  const std::size_t buyer = static_cast<std::size_t>(end - room.data());
  std::size_t used = buyer;
  for (const contracts::PageContract& c : page.contracts) {
    const store::Supplier& s = *c.offer;
    char* at = make_room(used, buyer + 2 * kNumberRoom + CsvFields::bound(s.firm.size()) +
                                   CsvFields::bound(s.goods.size()) + CsvFields::bound(s.producer.size()) +
                                   kValueRoom + 8);
    std::memcpy(at, room.data(), buyer);
    at += buyer;
    at = put_number(at, s.number);
    *at++ = sep;
    at = fields.put(at, s.firm);
    *at++ = sep;
    at = put_text(at, names.of(s.goods, fields));
    *at++ = sep;
    at = put_text(at, names.of(s.producer, fields));
    *at++ = sep;
    at = put_value(at, c.value);
    *at++ = sep;
    at = put_number(at, c.term);
    if (crlf) {
      std::memcpy(at, preferred_end[c.offer == page.preferred ? 0 : 1], 4);
      used = static_cast<std::size_t>(at + 4 - room.data());
    } else {
      std::memcpy(at, c.offer == page.preferred ? ",1\n" : ",0\n", 3);
      if (sep != ',') *at = sep;
      used = static_cast<std::size_t>(at + 3 - room.data());
    }
  }
  text.append(room.data() + buyer, used - buyer);
}

}  // namespace

ToolResult check_data_files(const Output& out) {
  static const Register kRegisters[] = {Register::suppliers, Register::buyers, Register::network};
  ToolResult result;
  bool valid = true;
  std::string counts = "Записей:";
  disk::SetRead read = disk::check_register_set();
  if (!read.settled) {
    say(result, text::to_utf8(disk::unsettled_reason()) + " Файлы не проверены.");
    result.outcome = Outcome::fault;
    return result;
  }
  for (Register which : kRegisters) {
    const std::string file = file_of(which);
    const store::FileCheck& check = read.checks[index_of(which)];
    std::string text;
    if (!check.present) {
      text += file + ": файла нет\n";
      counts += " " + file + " — нет файла";
    } else if (check.unreadable) {
      text += utf8(store::describe_fault(*check.unreadable)) + "\n";
      counts += " " + file + " — не прочитан";
    } else {
      counts += " " + file + " — " + std::to_string(check.records);
    }
    valid = valid && check.present && !check.unreadable;
    for (const store::CheckNote& note : check.notes) {
      if (note.warning) {
        text += file + ":" + std::to_string(note.line) + ": предупреждение: " + utf8(note.fault.reason) + "\n";
      } else {
        valid = false;
        text += utf8(store::describe_fault(store::FileFault{file, note.line, note.fault.field,
                                                            note.fault.number, note.fault.reason})) +
                "\n";
      }
    }
    if (check.looks_utf8) say_utf8_hint(result, file);
    counts += which == Register::network ? "\n" : ",";
    out(text);
  }
  out(counts);
  if (!valid) result.outcome = Outcome::fault;
  return result;
}

ToolResult report_contracts(const Output& out, const text::CsvDialect& dialect) {
  ToolResult result;
  if (!load_all_registers(result)) return failed(result);
  say_missing({Register::suppliers, Register::buyers, Register::network}, result);
  std::string block;
  if (dialect.byte_order_mark) block += text::kByteOrderMark;
  text::append_csv_row(block, {"buyer", "buyer_firm", "supplier", "supplier_firm", "goods", "producer",
                               "value", "term", "preferred"},
                       dialect);
  out(block);
  // The pages are put into text on every core; the texts go out in page order.
  contracts::conclude_contracts_quietly(
      [&dialect](const contracts::BatchPage& page, std::string& text) { append_report_page(page, text, dialect); },
      [&](std::string& text) { out(text); });
  return result;
}

ToolResult export_register(Register which, const Output& out, const text::CsvDialect& dialect) {
  ToolResult result;
  if (!load_register(which, result)) return failed(result);
  say_missing({which}, result);
  switch (which) {
    case Register::suppliers: write_register(store::supplier_store, which, out, dialect); break;
    case Register::buyers: write_register(store::buyer_store, which, out, dialect); break;
    case Register::network: write_register(store::network_store, which, out, dialect); break;
  }
  return result;
}

}  // namespace exchange
