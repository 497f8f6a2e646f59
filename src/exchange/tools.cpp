// The tools that only read the registers: the check, the report and the export.

#include <charconv>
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
void write_register(store::RecordStore<R>& s, Register which, const Output& out) {
  std::string block;
  text::append_csv_row(block, header_of(which));
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) {
    text::append_csv_row(block, export_fields(*r));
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

// One field of the report: a register string as out_text() gives it, or an integer as
// text::format_integer() writes it, as text::append_csv_field() puts it.
void append_csv_text(std::string& out, std::string_view cp866) {
  static thread_local std::string utf8;
  utf8.clear();
  text::append_utf8_interchange(utf8, cp866);
  text::append_csv_field(out, utf8);
}
void append_csv_number(std::string& out, std::int16_t v) {
  char digits[8];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// A contract value as whole_number_text() writes it. A whole number of fewer than 16
// digits is exact as a 64-bit integer, whose digits are the same.
void append_csv_value(std::string& out, store::ContractValue v) {
  if (v > -1e15 && v < 1e15) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<long long>(v)).ptr);
    return;
  }
  out += whole_number_text(v);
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
    counts += which == Register::network ? "\n" : ",";
    out(text);
  }
  out(counts);
  if (!valid) result.outcome = Outcome::fault;
  return result;
}

ToolResult report_contracts(const Output& out) {
  ToolResult result;
  if (!load_all_registers(result)) return failed(result);
  std::string block;
  text::append_csv_row(block, {"buyer", "buyer_firm", "supplier", "supplier_firm", "goods", "producer",
                               "value", "term", "preferred"});
  out(block);
  // The pages are put into text on every core; the texts go out in page order.
  contracts::conclude_contracts_quietly(
      [](const contracts::BatchPage& page, std::string& text) {
        std::string buyer;
        append_csv_number(buyer, page.buyer->number);
        buyer += ',';
        append_csv_text(buyer, page.buyer->firm);
        buyer += ',';
        for (const contracts::PageContract& c : page.contracts) {
          text += buyer;
          append_csv_number(text, c.offer->number);
          text += ',';
          append_csv_text(text, c.offer->firm);
          text += ',';
          append_csv_text(text, c.offer->goods);
          text += ',';
          append_csv_text(text, c.offer->producer);
          text += ',';
          append_csv_value(text, c.value);
          text += ',';
          append_csv_number(text, c.term);
          text += c.offer == page.preferred ? ",1\n" : ",0\n";
        }
      },
      [&](std::string& text) { out(text); });
  return result;
}

ToolResult export_register(Register which, const Output& out) {
  ToolResult result;
  if (!load_register(which, result)) return failed(result);
  switch (which) {
    case Register::suppliers: write_register(store::supplier_store, which, out); break;
    case Register::buyers: write_register(store::buyer_store, which, out); break;
    case Register::network: write_register(store::network_store, which, out); break;
  }
  return result;
}

}  // namespace exchange
