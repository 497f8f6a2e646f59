#include "cli/tools.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "cli/cli.h"
#include "contracts/contracts.h"
#include "disk/disk.h"
#include "network/network.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "text/cp866.h"
#include "text/csv.h"
#include "text/numbers.h"

namespace cli {
namespace {

using store::Register;

void say(const std::string& message) { std::fprintf(stderr, "tarvel: %s\n", message.c_str()); }

// Standard output, checked at the end: a full disk or a closed pipe is a fault.
bool put_out(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}
int finish_output(bool written) {
  if (std::fflush(stdout) != 0 || !written) {
    say(std::string("не удалось записать результат: ") + std::strerror(errno));
    return kStatusFault;
  }
  return kStatusNormal;
}

std::string utf8(std::string_view cp866) { return text::to_utf8(cp866); }
// Register strings leave the system as the standard conversion gives them.
std::string out_text(std::string_view cp866) { return text::to_utf8_interchange(cp866); }

std::size_t index_of(Register which) { return static_cast<std::size_t>(which); }
const char* file_of(Register which) { return store::kDataFiles[index_of(which)]; }

// The fault of a register that could not be loaded, on standard error.
void tell_load_fault(Register which, const store::FileFault& fault) {
  std::fprintf(stderr, "%s\n", utf8(store::describe_fault(fault)).c_str());
  say("файл " + std::string(file_of(which)) + " не загружен");
}

// Loads the registers `wanted` from one save's files, as start-up does, recording what
// the files were; a missing file leaves its register empty. False, with the fault on
// standard error, when one cannot be loaded or the files kept changing.
bool load_registers(std::array<bool, 3> wanted) {
  disk::SetRead read = disk::read_register_set(wanted);
  if (!read.settled) {
    say(utf8(disk::unsettled_reason()) + " Реестры не прочитаны.");
    return false;
  }
  for (Register which : {Register::suppliers, Register::buyers, Register::network}) {
    const std::size_t i = index_of(which);
    if (!wanted[i]) continue;
    store::loaded_files[i] = read.loads[i].id;
    if (read.loads[i].fault) {
      tell_load_fault(which, *read.loads[i].fault);
      return false;
    }
  }
  return true;
}

bool load_register(Register which) {
  std::array<bool, 3> wanted{};
  wanted[index_of(which)] = true;
  return load_registers(wanted);
}

bool load_all_registers() { return load_registers({true, true, true}); }

// ---- Columns: the fields of each register in the data file's order ----

enum class FieldType { integer, real, string };

struct Column {
  const char* name;
  FieldType type;
};

const std::vector<Column>& columns_of(Register which) {
  static const std::vector<Column> suppliers = {
      {"number", FieldType::integer},   {"firm", FieldType::string},
      {"goods", FieldType::string},     {"producer", FieldType::string},
      {"min_lot", FieldType::integer},  {"quantity", FieldType::integer},
      {"price", FieldType::real},       {"term", FieldType::integer}};
  static const std::vector<Column> buyers = {
      {"number", FieldType::integer},       {"firm", FieldType::string},
      {"goods", FieldType::string},         {"producer", FieldType::string},
      {"required_lot", FieldType::integer}, {"price", FieldType::real},
      {"term", FieldType::integer}};
  static const std::vector<Column> network = {{"region", FieldType::string},
                                              {"object", FieldType::string}};
  switch (which) {
    case Register::suppliers: return suppliers;
    case Register::buyers: return buyers;
    case Register::network: break;
  }
  return network;
}

// The fields of a record in column order, as the export writes them.
std::vector<std::string> export_fields(const store::Supplier& r) {
  return {text::format_integer(r.number), out_text(r.firm),
          out_text(r.goods),              out_text(r.producer),
          text::format_integer(r.min_lot), text::format_integer(r.quantity),
          text::format_real(r.price),     text::format_integer(r.term)};
}
std::vector<std::string> export_fields(const store::Buyer& r) {
  return {text::format_integer(r.number),       out_text(r.firm),
          out_text(r.goods),                    out_text(r.producer),
          text::format_integer(r.required_lot), text::format_real(r.price),
          text::format_integer(r.term)};
}
std::vector<std::string> export_fields(const store::sup& r) {
  return {out_text(r.region), out_text(r.object)};
}

std::vector<std::string> header_of(Register which) {
  std::vector<std::string> names;
  for (const Column& c : columns_of(which)) names.emplace_back(c.name);
  return names;
}

template <class R>
bool write_register(store::RecordStore<R>& s, Register which) {
  std::string out;
  text::append_csv_row(out, header_of(which));
  bool written = true;
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) {
    text::append_csv_row(out, export_fields(*r));
    if (out.size() >= (1 << 16)) {
      written = put_out(out) && written;
      out.clear();
    }
  }
  return put_out(out) && written;
}

// A contract value is a whole number held wide: written with all its digits.
std::string whole_number_text(store::ContractValue v) {
  if (v == 0) return "0";
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 0);
  return std::string(digits, result.ptr);
}

// ---- The import ----

struct Fault {
  int line;
  std::string text;  // UTF-8, after "FILE:LINE: "
};

// The records of a CSV file for one register, or every fault found on the way.
template <class R>
struct ImportRows {
  std::vector<R> records;
  std::vector<int> lines;  // where each record's row starts
  std::vector<Fault> faults;
};

// The fields of one row into the record, column by column.
void set_field(store::Supplier& r, std::size_t column, std::int16_t i, double d, std::string s) {
  switch (column) {
    case 0: r.number = i; break;
    case 1: r.firm = std::move(s); break;
    case 2: r.goods = store::SharedText(s); break;
    case 3: r.producer = store::SharedText(s); break;
    case 4: r.min_lot = i; break;
    case 5: r.quantity = i; break;
    case 6: r.price = d; break;
    default: r.term = i; break;
  }
}
void set_field(store::Buyer& r, std::size_t column, std::int16_t i, double d, std::string s) {
  switch (column) {
    case 0: r.number = i; break;
    case 1: r.firm = std::move(s); break;
    case 2: r.goods = store::SharedText(s); break;
    case 3: r.producer = store::SharedText(s); break;
    case 4: r.required_lot = i; break;
    case 5: r.price = d; break;
    default: r.term = i; break;
  }
}
void set_field(store::sup& r, std::size_t column, std::int16_t, double, std::string s) {
  if (column == 0) {
    r.region = std::move(s);
  } else {
    r.object = std::move(s);
  }
}

template <class R>
ImportRows<R> read_import_rows(const text::CsvText& csv, Register which) {
  ImportRows<R> out;
  for (const text::CsvFault& f : csv.faults) out.faults.push_back(Fault{f.line, f.reason});
  const std::vector<Column>& columns = columns_of(which);
  if (csv.rows.empty()) {
    out.faults.push_back(Fault{1, "нет строки заголовка с именами столбцов"});
    return out;
  }
  // The header: which column of the file holds each field.
  const text::CsvRow& header = csv.rows.front();
  std::vector<std::optional<std::size_t>> position(columns.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& name = header.fields[i].text;
    auto known = std::find_if(columns.begin(), columns.end(),
                              [&](const Column& c) { return name == c.name; });
    if (known == columns.end()) {
      out.faults.push_back(Fault{header.line, "неизвестный столбец «" + name + "»"});
    } else if (!seen.insert(name).second) {
      out.faults.push_back(Fault{header.line, "столбец «" + name + "» указан дважды"});
    } else {
      position[static_cast<std::size_t>(known - columns.begin())] = i;
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!position[c]) {
      out.faults.push_back(Fault{header.line, std::string("нет столбца «") + columns[c].name + "»"});
    }
  }

  for (std::size_t r = 1; r < csv.rows.size(); ++r) {
    const text::CsvRow& row = csv.rows[r];
    if (row.fields.size() != header.fields.size()) {
      out.faults.push_back(Fault{row.line, "полей в строке " + std::to_string(row.fields.size()) +
                                               ", а столбцов в заголовке " +
                                               std::to_string(header.fields.size())});
      continue;
    }
    R record;
    bool whole = true;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!position[c]) continue;
      const text::CsvField& field = row.fields[*position[c]];
      auto fault = [&](const std::string& reason) {
        out.faults.push_back(Fault{field.line, std::string("поле ") + columns[c].name + ": " + reason});
        whole = false;
      };
      std::int16_t integer = 0;
      double real = 0;
      std::string bytes;
      switch (columns[c].type) {
        case FieldType::integer:
          if (auto f = store::parse_number_text(field.text, integer)) fault(utf8(f->reason));
          break;
        case FieldType::real:
          if (auto f = store::parse_number_text(field.text, real)) fault(utf8(f->reason));
          break;
        case FieldType::string: {
          std::string problem;
          if (auto converted = text::from_utf8_interchange(field.text, problem)) {
            bytes = std::move(*converted);
          } else {
            fault(problem);
          }
          break;
        }
      }
      set_field(record, c, integer, real, std::move(bytes));
    }
    if (whole) {
      out.records.push_back(std::move(record));
      out.lines.push_back(row.line);
    }
  }
  std::stable_sort(out.faults.begin(), out.faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  return out;
}

std::optional<std::string> read_whole_input(const std::string& path, std::string& error) {
  if (path == "-") {
    std::string bytes;
    char block[65536];
    for (;;) {
      ssize_t n = ::read(0, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        return std::nullopt;
      }
      if (n == 0) return bytes;
      bytes.append(block, static_cast<std::size_t>(n));
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errno == ENOENT ? "такого файла нет" : errno == EACCES ? "нет прав" : std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    error = "ошибка чтения";
    return std::nullopt;
  }
  return std::move(bytes).str();
}

std::string quoted(std::string_view cp866) { return "«" + out_text(cp866) + "»"; }

// Appends the records and lists what the operator still has to place in the network.
template <class R>
void append_imported(store::RecordStore<R>& s, const ImportRows<R>& rows,
                     std::vector<Fault>& warnings) {
  std::set<std::string> listed;
  for (std::size_t i = 0; i < rows.records.size(); ++i) {
    const R& record = rows.records[i];
    if constexpr (std::is_same_v<R, store::sup>) {
      if (auto region = network::region_of(record.object)) {
        warnings.push_back(Fault{rows.lines[i], "предупреждение: у объекта " + quoted(record.object) +
                                                    " уже есть регион " + quoted(*region)});
      }
    }
    store::append_record(s, record);
  }
  if constexpr (!std::is_same_v<R, store::sup>) {
    for (std::size_t i = 0; i < rows.records.size(); ++i) {
      const std::string producer = rows.records[i].producer;
      if (network::region_of(producer) || producer == network::root_name()) continue;
      if (!listed.insert(producer).second) continue;
      warnings.push_back(Fault{rows.lines[i], "предупреждение: производитель " + quoted(producer) +
                                                  " не размещён в классифицирующей сети"});
    }
  }
}

template <class R>
int import_rows(store::RecordStore<R>& s, Register which, const text::CsvText& csv,
                const std::string& shown_name) {
  ImportRows<R> rows = read_import_rows<R>(csv, which);
  auto print = [&](const Fault& f) {
    std::fprintf(stderr, "%s:%d: %s\n", shown_name.c_str(), f.line, f.text.c_str());
  };
  if (!rows.faults.empty()) {
    for (const Fault& f : rows.faults) print(f);
    say("ошибок в файле " + shown_name + ": " + std::to_string(rows.faults.size()) +
        "; реестры не изменены");
    return kStatusFault;
  }
  std::vector<Fault> warnings;
  append_imported(s, rows, warnings);
  disk::SaveResult saved = disk::save_register_set();
  for (const disk::KeptAside& kept : saved.kept_aside) {
    say("файл " + kept.file + " изменился на диске после загрузки; прежний сохранён как " +
        utf8(kept.aside));
  }
  if (!saved.saved) {
    say("не удалось сохранить " + utf8(saved.file) + ": " + utf8(saved.reason) +
        "; файлы данных не изменены");
    return kStatusFault;
  }
  for (const Fault& w : warnings) print(w);
  say("добавлено записей в " + std::string(file_of(which)) + ": " + std::to_string(rows.records.size()));
  return kStatusNormal;
}

}  // namespace

int check_data_files() {
  static const Register kRegisters[] = {Register::suppliers, Register::buyers, Register::network};
  bool valid = true;
  bool written = true;
  std::string counts = "Записей:";
  disk::SetRead read = disk::check_register_set();
  if (!read.settled) {
    say(utf8(disk::unsettled_reason()) + " Файлы не проверены.");
    return kStatusFault;
  }
  for (Register which : kRegisters) {
    const std::string file = file_of(which);
    const store::FileCheck& check = read.checks[index_of(which)];
    std::string out;
    if (!check.present) {
      out += file + ": файла нет\n";
      counts += " " + file + " — нет файла";
    } else if (check.unreadable) {
      out += utf8(store::describe_fault(*check.unreadable)) + "\n";
      counts += " " + file + " — не прочитан";
    } else {
      counts += " " + file + " — " + std::to_string(check.records);
    }
    valid = valid && check.present && !check.unreadable;
    for (const store::CheckNote& note : check.notes) {
      if (note.warning) {
        out += file + ":" + std::to_string(note.line) + ": предупреждение: " + utf8(note.fault.reason) + "\n";
      } else {
        valid = false;
        out += utf8(store::describe_fault(store::FileFault{file, note.line, note.fault.field,
                                                           note.fault.number, note.fault.reason})) +
               "\n";
      }
    }
    counts += which == Register::network ? "\n" : ",";
    written = put_out(out) && written;
  }
  written = put_out(counts) && written;
  const int status = finish_output(written);
  return status != kStatusNormal ? status : valid ? kStatusNormal : kStatusFault;
}

int report_contracts() {
  if (!load_all_registers()) return kStatusFault;
  std::string out;
  text::append_csv_row(out, {"buyer", "buyer_firm", "supplier", "supplier_firm", "goods", "producer",
                             "value", "term", "preferred"});
  bool written = true;
  contracts::conclude_contracts_quietly([&](const contracts::BatchPage& page) {
    const std::string buyer = text::format_integer(page.buyer->number);
    const std::string buyer_firm = out_text(page.buyer->firm);
    for (const contracts::PageContract& c : page.contracts) {
      text::append_csv_row(out, {buyer, buyer_firm, text::format_integer(c.offer->number),
                                 out_text(c.offer->firm), out_text(c.offer->goods),
                                 out_text(c.offer->producer), whole_number_text(c.value),
                                 text::format_integer(c.term), c.offer == page.preferred ? "1" : "0"});
    }
    if (out.size() >= (1 << 16)) {
      written = put_out(out) && written;
      out.clear();
    }
  });
  written = put_out(out) && written;
  return finish_output(written);
}

int export_register(Register which) {
  if (!load_register(which)) return kStatusFault;
  bool written = false;
  switch (which) {
    case Register::suppliers: written = write_register(store::supplier_store, which); break;
    case Register::buyers: written = write_register(store::buyer_store, which); break;
    case Register::network: written = write_register(store::network_store, which); break;
  }
  return finish_output(written);
}

int import_register(Register which, const std::string& path, const std::string& shown_name) {
  std::string error;
  std::optional<std::string> bytes = read_whole_input(path, error);
  if (!bytes) {
    say("не удалось прочитать " + shown_name + ": " + error);
    return kStatusFault;
  }
  if (auto problem = disk::recover_interrupted_save()) {
    say(utf8(*problem));
    return kStatusFault;
  }
  // Unsaved changes of an earlier run come first: the import would make their journal
  // one of other files, never to be replayed.
  struct stat journal {};
  if (::lstat(disk::kJournal, &journal) == 0) {
    say(std::string("в каталоге данных есть несохранённые изменения прошлого сеанса (") +
        disk::kJournal + "): запустите программу, чтобы вернуть или отклонить их; реестры не изменены");
    return kStatusFault;
  }
  if (!load_all_registers()) return kStatusFault;
  const text::CsvText csv = text::read_csv(*bytes);
  switch (which) {
    case Register::suppliers: return import_rows(store::supplier_store, which, csv, shown_name);
    case Register::buyers: return import_rows(store::buyer_store, which, csv, shown_name);
    case Register::network: break;
  }
  return import_rows(store::network_store, which, csv, shown_name);
}

}  // namespace cli
