// The import: the rows of a CSV file checked whole, appended to one register, and the
// three files saved as choice 6 saves them.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "exchange/records.h"
#include "network/network.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "text/cp866.h"
#include "text/csv.h"
#include "text/reasons.h"

namespace exchange {
namespace {

using store::Register;

std::string utf8(std::string_view cp866) { return text::to_utf8(cp866); }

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
        error = text::system_reason(errno);
        return std::nullopt;
      }
      if (n == 0) return bytes;
      bytes.append(block, static_cast<std::size_t>(n));
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = text::system_reason(errno);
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
ToolResult import_rows(store::RecordStore<R>& s, Register which, const text::CsvText& csv,
                       const std::string& shown_name) {
  ToolResult result;
  ImportRows<R> rows = read_import_rows<R>(csv, which);
  auto print_fault = [&](const Fault& f) {
    print(result, shown_name + ":" + std::to_string(f.line) + ": " + f.text);
  };
  if (!rows.faults.empty()) {
    for (const Fault& f : rows.faults) print_fault(f);
    say(result, "ошибок в файле " + shown_name + ": " + std::to_string(rows.faults.size()) +
                    "; реестры не изменены");
    return failed(result);
  }
  std::vector<Fault> warnings;
  append_imported(s, rows, warnings);
  disk::SaveResult saved = disk::save_register_set();
  for (const disk::KeptAside& kept : saved.kept_aside) {
    say(result, "файл " + kept.file + " изменился на диске после загрузки; прежний сохранён как " +
                    utf8(kept.aside));
  }
  if (!saved.saved) {
    say(result, "не удалось сохранить " + utf8(saved.file) + ": " + utf8(saved.reason) +
                    "; файлы данных не изменены");
    return failed(result);
  }
  if (!saved.history_failure.empty()) {
    say(result, "прежняя версия файлов данных не сохранена в истории: " + utf8(saved.history_failure));
  }
  for (const Fault& w : warnings) print_fault(w);
  say(result, "добавлено записей в " + std::string(file_of(which)) + ": " + std::to_string(rows.records.size()));
  return result;
}

}  // namespace

ToolResult import_register(Register which, const std::string& path, const std::string& shown_name) {
  ToolResult result;
  std::string error;
  std::optional<std::string> bytes = read_whole_input(path, error);
  if (!bytes) {
    say(result, "не удалось прочитать " + shown_name + ": " + error);
    return failed(result);
  }
  if (!ready_to_replace_files(result)) return failed(result);
  if (!load_all_registers(result)) return failed(result);
  disk::count_changes();
  const text::CsvText csv = text::read_csv(*bytes);
  switch (which) {
    case Register::suppliers: return import_rows(store::supplier_store, which, csv, shown_name);
    case Register::buyers: return import_rows(store::buyer_store, which, csv, shown_name);
    case Register::network: break;
  }
  return import_rows(store::network_store, which, csv, shown_name);
}

}  // namespace exchange
