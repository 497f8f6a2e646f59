#include "cli/tools.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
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

// Loads one register as start-up does, recording what the file was; a missing file
// leaves it empty. False, with the fault on standard error, when it cannot be loaded.
bool take_load(Register which, const store::StoreLoad& loaded) {
  const std::string file = file_of(which);
  store::loaded_files[index_of(which)] = loaded.id;
  if (loaded.fault) {
    std::fprintf(stderr, "%s\n", utf8(store::describe_fault(*loaded.fault)).c_str());
    say("файл " + file + " не загружен");
    return false;
  }
  return true;
}

bool load_register(Register which) {
  const std::string file = file_of(which);
  switch (which) {
    case Register::suppliers: return take_load(which, store::try_load_store(file, store::supplier_store));
    case Register::buyers: return take_load(which, store::try_load_store(file, store::buyer_store));
    case Register::network: break;
  }
  return take_load(which, store::try_load_store(file, store::network_store));
}

// The three side by side; the first that cannot be loaded, in file order, is told.
bool load_all_registers() {
  const std::array<store::StoreLoad, 3> loads = store::try_load_all_stores();
  return take_load(Register::suppliers, loads[0]) && take_load(Register::buyers, loads[1]) &&
         take_load(Register::network, loads[2]);
}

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

// ---- The import ----

struct Fault {
  int line;
  std::string text;  // UTF-8, after "FILE:LINE: "
};

// The rows of the CSV file of an import. A regular file is read block by block, and
// from its start again for each pass over its rows, so that it is never held whole;
// standard input and anything else that cannot be read twice is read whole first.
class CsvInput {
 public:
  ~CsvInput() {
    if (fd_ > 0) ::close(fd_);
  }
  // False with `error` when the file cannot be read.
  bool open(const std::string& path, std::string& error) {
    fd_ = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = errno == ENOENT ? "такого файла нет" : errno == EACCES ? "нет прав" : std::strerror(errno);
      return false;
    }
    struct stat st {};
    rereadable_ = fd_ != 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!rereadable_) {
      while (read_block(whole_)) {
      }
      if (failed_) {
        error = fd_ == 0 ? std::strerror(errno) : "ошибка чтения";
        return false;
      }
    }
    return true;
  }
  // Starts a pass over the rows from the first one.
  bool restart() {
    line_ = 1;
    buffer_.clear();
    if (!rereadable_) {
      reader_ = text::CsvRowReader(whole_);
      return true;
    }
    at_end_ = false;
    reader_ = text::CsvRowReader(buffer_, 1, false);
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }
  // The next row, as read_csv() gives them; false at the end or when a read fails
  // (failed()).
  bool next(text::CsvRow& row, std::vector<text::CsvFault>& faults) {
    for (;;) {
      if (reader_.next(row, faults)) return true;
      if (!rereadable_ || at_end_) return false;
      buffer_.erase(0, reader_.consumed());
      line_ = reader_.line();
      at_end_ = !read_block(buffer_);
      if (failed_) return false;
      reader_ = text::CsvRowReader(buffer_, line_, at_end_);
    }
  }
  bool failed() const { return failed_; }
  void release() {
    std::string().swap(whole_);
    std::string().swap(buffer_);
  }

 private:
  // Appends a block; false at the end of the file or when the read fails.
  bool read_block(std::string& to) {
    char block[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      if (n <= 0) return false;
      to.append(block, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_ = -1;
  bool rereadable_ = false;
  bool failed_ = false;
  bool at_end_ = false;
  std::string whole_, buffer_;
  int line_ = 1;
  text::CsvRowReader reader_{std::string_view()};
};

// What the header of a CSV file for one register says: which column of the file holds
// each field.
struct ImportColumns {
  std::vector<std::optional<std::size_t>> position;
  std::size_t fields = 0;  // in the header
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

// The header row: the columns of every field, faults for the names it gets wrong.
ImportColumns read_import_header(const text::CsvRow& header, Register which,
                                 std::vector<Fault>& faults) {
  const std::vector<Column>& columns = columns_of(which);
  ImportColumns out;
  out.position.resize(columns.size());
  out.fields = header.fields.size();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& name = header.fields[i].text;
    auto known = std::find_if(columns.begin(), columns.end(),
                              [&](const Column& c) { return name == c.name; });
    if (known == columns.end()) {
      faults.push_back(Fault{header.line, "неизвестный столбец «" + name + "»"});
    } else if (!seen.insert(name).second) {
      faults.push_back(Fault{header.line, "столбец «" + name + "» указан дважды"});
    } else {
      out.position[static_cast<std::size_t>(known - columns.begin())] = i;
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!out.position[c]) {
      faults.push_back(Fault{header.line, std::string("нет столбца «") + columns[c].name + "»"});
    }
  }
  return out;
}

// One row after the header into `record`; false, with its faults, when it is none.
template <class R>
bool read_import_row(const text::CsvRow& row, const ImportColumns& header, Register which,
                     R& record, std::vector<Fault>& faults) {
  const std::vector<Column>& columns = columns_of(which);
  if (row.fields.size() != header.fields) {
    faults.push_back(Fault{row.line, "полей в строке " + std::to_string(row.fields.size()) +
                                         ", а столбцов в заголовке " + std::to_string(header.fields)});
    return false;
  }
  record = R{};
  bool whole = true;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!header.position[c]) continue;
    const text::CsvField& field = row.fields[*header.position[c]];
    auto fault = [&](const std::string& reason) {
      faults.push_back(Fault{field.line, std::string("поле ") + columns[c].name + ": " + reason});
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
          bytes.shrink_to_fit();  // the record keeps it: no room beyond its bytes
        } else {
          fault(problem);
        }
        break;
      }
    }
    set_field(record, c, integer, real, std::move(bytes));
  }
  return whole;
}

// Every fault of a CSV file for one register, in the order of its lines, found without
// keeping its records; and how many records it holds.
template <class R>
std::vector<Fault> import_faults(CsvInput& reader, Register which, std::size_t& records) {
  std::vector<Fault> text_faults, faults;
  std::vector<text::CsvFault> csv_faults;
  text::CsvRow row;
  records = 0;
  if (!reader.next(row, csv_faults)) {
    for (const text::CsvFault& f : csv_faults) text_faults.push_back(Fault{f.line, f.reason});
    text_faults.push_back(Fault{1, "нет строки заголовка с именами столбцов"});
    return text_faults;
  }
  const ImportColumns header = read_import_header(row, which, faults);
  R record;
  while (reader.next(row, csv_faults)) {
    if (read_import_row(row, header, which, record, faults)) ++records;
  }
  // The faults of the text itself come first among those of one line.
  for (const text::CsvFault& f : csv_faults) text_faults.push_back(Fault{f.line, f.reason});
  text_faults.insert(text_faults.end(), faults.begin(), faults.end());
  std::stable_sort(text_faults.begin(), text_faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  return text_faults;
}

std::string quoted(std::string_view cp866) { return "«" + out_text(cp866) + "»"; }

// Appends the records of a CSV file without faults, row by row, and lists what the
// operator still has to place in the network.
// False when a row does not read as it did the first time (the file changed meanwhile).
template <class R>
bool append_imported(store::RecordStore<R>& s, CsvInput& reader, Register which,
                     std::vector<Fault>& warnings) {
  std::vector<text::CsvFault> none;
  std::vector<Fault> no_faults;
  text::CsvRow row;
  reader.next(row, none);
  const ImportColumns header = read_import_header(row, which, no_faults);
  std::set<std::string> listed;
  R record;
  while (reader.next(row, none)) {
    if (!read_import_row(row, header, which, record, no_faults)) return false;
    if constexpr (std::is_same_v<R, store::sup>) {
      if (auto region = network::region_of(record.object)) {
        warnings.push_back(Fault{row.line, "предупреждение: у объекта " + quoted(record.object) +
                                               " уже есть регион " + quoted(*region)});
      }
    } else {
      // Suppliers and buyers leave the network as it is: whether a producer is placed is
      // the same before the records are appended as after.
      const std::string producer = record.producer;
      if (!network::region_of(producer) && producer != network::root_name() &&
          listed.insert(producer).second) {
        warnings.push_back(Fault{row.line, "предупреждение: производитель " + quoted(producer) +
                                               " не размещён в классифицирующей сети"});
      }
    }
    store::append_record(s, std::move(record));
  }
  return none.empty() && no_faults.empty() && !reader.failed();
}

// The rows are read twice, first for every fault and then to append them, so that the
// records are held once, in the store.
template <class R>
int import_rows(store::RecordStore<R>& s, Register which, CsvInput& csv,
                const std::string& shown_name) {
  std::size_t records = 0;
  const std::vector<Fault> faults = csv.restart() ? import_faults<R>(csv, which, records)
                                                  : std::vector<Fault>{};
  auto print = [&](const Fault& f) {
    std::fprintf(stderr, "%s:%d: %s\n", shown_name.c_str(), f.line, f.text.c_str());
  };
  if (csv.failed()) {
    say("не удалось прочитать " + shown_name + ": ошибка чтения; реестры не изменены");
    return kStatusFault;
  }
  if (!faults.empty()) {
    for (const Fault& f : faults) print(f);
    say("ошибок в файле " + shown_name + ": " + std::to_string(faults.size()) +
        "; реестры не изменены");
    return kStatusFault;
  }
  std::vector<Fault> warnings;
  const std::size_t before = s.size();
  if (!csv.restart() || !append_imported(s, csv, which, warnings) || s.size() - before != records) {
    say("файл " + shown_name + " изменился, пока его читали; реестры не изменены");
    return kStatusFault;
  }
  csv.release();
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
  say("добавлено записей в " + std::string(file_of(which)) + ": " + std::to_string(records));
  return kStatusNormal;
}

}  // namespace

int check_data_files() {
  static const Register kRegisters[] = {Register::suppliers, Register::buyers, Register::network};
  bool valid = true;
  bool written = true;
  std::string counts = "Записей:";
  for (Register which : kRegisters) {
    const std::string file = file_of(which);
    store::FileCheck check = store::check_file(file, which);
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
  bool written = put_out(out);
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
          text += whole_number_text(c.value);
          text += ',';
          append_csv_number(text, c.term);
          text += c.offer == page.preferred ? ",1\n" : ",0\n";
        }
      },
      [&](std::string& text) { written = put_out(text) && written; });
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
  CsvInput csv;
  if (!csv.open(path, error)) {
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
  switch (which) {
    case Register::suppliers: return import_rows(store::supplier_store, which, csv, shown_name);
    case Register::buyers: return import_rows(store::buyer_store, which, csv, shown_name);
    case Register::network: break;
  }
  return import_rows(store::network_store, which, csv, shown_name);
}

}  // namespace cli
