// The import: the rows of a CSV file checked whole, appended to one register, and the
// three files saved as choice 6 saves them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "exchange/records.h"
#include "network/network.h"
#include "parallel/parallel.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "store/fields.h"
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
  bool not_utf8 = false;  // a field that is no UTF-8 (the file is in another encoding)
};

// The separator of a CSV file is told by its header: the names of the register's columns
// split by ";" (a spreadsheet's CSV in a Russian locale) or by ",". A header of neither
// reads with commas, and its faults are told as such.
char separator_of(std::string_view head, Register which) {
  auto known_names = [&](char separator) {
    text::CsvRowReader reader(head, 1, true, separator);
    text::CsvRow row;
    std::vector<text::CsvFault> faults;
    int known = 0;
    if (!reader.next(row, faults)) return known;
    for (const text::CsvField& field : row.fields) {
      for (const Column& c : columns_of(which)) known += field.text == c.name ? 1 : 0;
    }
    return known;
  };
  return known_names(';') > known_names(',') ? ';' : ',';
}

// The rows of the CSV file of an import. A regular file is read block by block, and
// from its start again for each pass over its rows, so that it is never held whole;
// standard input and anything else that cannot be read twice is read whole first.
class CsvInput {
 public:
  ~CsvInput() {
    if (fd_ > 0) ::close(fd_);
  }
  // False with `error` when the file cannot be read. The separator is taken from the
  // header that starts the file.
  bool open(const std::string& path, Register which, std::string& error) {
    fd_ = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = text::system_reason(errno);
      return false;
    }
    struct stat st {};
    rereadable_ = fd_ != 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!rereadable_) {
      while (read_block(whole_)) {
      }
      if (failed_) {
        error = fd_ == 0 ? text::system_reason(errno) : "ошибка чтения";
        return false;
      }
      separator_ = separator_of(std::string_view(whole_).substr(0, header_room(whole_)), which);
      return true;
    }
    std::string head;
    read_block(head);
    if (failed_) {
      error = "ошибка чтения";
      return false;
    }
    separator_ = separator_of(std::string_view(head).substr(0, header_room(head)), which);
    return true;
  }
  // Starts a pass over the rows from the first one.
  bool restart() {
    line_ = 1;
    buffer_.clear();
    if (!rereadable_) {
      reader_ = text::CsvRowReader(whole_, 1, true, separator_);
      return true;
    }
    at_end_ = false;
    reader_ = text::CsvRowReader(buffer_, 1, false, separator_);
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
      reader_ = text::CsvRowReader(buffer_, line_, at_end_, separator_);
    }
  }
  bool failed() const { return failed_; }
  void release() {
    std::string().swap(whole_);
    std::string().swap(buffer_);
  }

 private:
  // The bytes up to the end of the first line that is not empty: where the header is.
  static std::size_t header_room(std::string_view text) {
    const std::size_t start = text.find_first_not_of("\r\n");
    if (start == std::string_view::npos) return text.size();
    const std::size_t end = text.find('\n', start);
    return end == std::string_view::npos ? text.size() : end + 1;
  }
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
  char separator_ = ',';
  text::CsvRowReader reader_{std::string_view()};
};

// What the header of a CSV file for one register says: which column of the file holds
// each field.
struct ImportColumns {
  std::vector<std::optional<std::size_t>> position;
  std::size_t fields = 0;  // in the header
};

// The fields of one row into the record, column by column: the number, real or text
// read for a column of its type.
void set(std::int16_t& f, std::int16_t i, double, std::string&) { f = i; }
void set(double& f, std::int16_t, double d, std::string&) { f = d; }
void set(std::string& f, std::int16_t, double, std::string& s) { f = std::move(s); }
void set(store::SharedText& f, std::int16_t, double, std::string& s) { f = store::SharedText(s); }
template <class R>
void set_field(R& r, std::size_t column, std::int16_t i, double d, std::string s) {
  std::size_t k = 0;
  std::apply([&](auto&... f) { ((k++ == column ? set(f, i, d, s) : void()), ...); }, store::fields_of(r));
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

// One row after the header into `*record`; false, with its faults, when it is none. The
// first pass looks only for the faults (`record` nullptr): nothing is kept of the row.
template <class R>
bool read_import_row(const text::CsvRow& row, const ImportColumns& header, Register which,
                     R* record, std::vector<Fault>& faults) {
  const std::vector<Column>& columns = columns_of(which);
  if (row.fields.size() != header.fields) {
    faults.push_back(Fault{row.line, "полей в строке " + std::to_string(row.fields.size()) +
                                         ", а столбцов в заголовке " + std::to_string(header.fields)});
    return false;
  }
  if (record != nullptr) *record = R{};
  bool whole = true;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!header.position[c]) continue;
    const text::CsvField& field = row.fields[*header.position[c]];
    auto fault = [&](const std::string& reason, int line = 0, bool not_utf8 = false) {
      faults.push_back(Fault{line > 0 ? line : field.line,
                             std::string("поле ") + columns[c].name + ": " + reason, not_utf8});
      whole = false;
    };
    std::int16_t integer = 0;
    double real = 0;
    std::string bytes;
    switch (columns[c].type) {
      case FieldType::integer:
        if (auto f = store::parse_number_text(field.text, integer)) fault(utf8(f->reason));
        break;
      case FieldType::real: {
        // A spreadsheet's decimal comma ("3,5") is the data files' point.
        const std::size_t comma = field.text.find(',');
        if (comma != std::string::npos && field.text.find_first_of(",.", comma + 1) == std::string::npos &&
            field.text.find('.') == std::string::npos) {
          std::string pointed = field.text;
          pointed[comma] = '.';
          if (auto f = store::parse_number_text(pointed, real)) fault(utf8(f->reason));
        } else if (auto f = store::parse_number_text(field.text, real)) {
          fault(utf8(f->reason));
        }
        break;
      }
      case FieldType::string: {
        std::string problem;
        // A CR that is not part of a CR LF line break: the data files write it as a blank,
        // so it would not come back as it was given.
        if (const std::size_t cr = field.text.find('\r'); cr != std::string::npos) {
          const auto breaks = std::count(field.text.begin(), field.text.begin() + static_cast<std::ptrdiff_t>(cr), '\n');
          fault("знак CR (U+000D) не в паре с LF: файлы данных его не хранят", field.line + static_cast<int>(breaks));
        } else if (auto converted = text::from_utf8_interchange(field.text, problem)) {
          bytes = std::move(*converted);
          if (record != nullptr) bytes.shrink_to_fit();  // the record keeps it: no room beyond its bytes
        } else {
          fault(problem, 0, problem.rfind("неверная последовательность UTF-8", 0) == 0);
        }
        break;
      }
    }
    if (record != nullptr) set_field(*record, c, integer, real, std::move(bytes));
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
  while (reader.next(row, csv_faults)) {
    if (read_import_row<R>(row, header, which, nullptr, faults)) ++records;
  }
  // The faults of the text itself come first among those of one line.
  for (const text::CsvFault& f : csv_faults) text_faults.push_back(Fault{f.line, f.reason});
  text_faults.insert(text_faults.end(), faults.begin(), faults.end());
  std::stable_sort(text_faults.begin(), text_faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  return text_faults;
}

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
    if (!read_import_row(row, header, which, &record, no_faults)) return false;
    if constexpr (std::is_same_v<R, store::sup>) {
      if (auto region = network::region_of(record.object)) {
        warnings.push_back(Fault{row.line, "предупреждение: у объекта " + quoted(record.object) +
                                               " уже есть регион " + quoted(*region)});
      }
    } else {
      // Suppliers and buyers leave the network as it is: whether a producer is placed is
      // the same before the records are appended as after.
      const std::string& producer = record.producer;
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

// The first pass over the rows: every fault, and how many records they hold.
struct FirstPass {
  std::vector<Fault> faults;
  std::size_t records = 0;
};

template <class R>
FirstPass first_pass(CsvInput& csv, Register which) {
  FirstPass pass;
  if (csv.restart()) pass.faults = import_faults<R>(csv, which, pass.records);
  return pass;
}

FirstPass first_pass(CsvInput& csv, Register which) {
  switch (which) {
    case Register::suppliers: return first_pass<store::Supplier>(csv, which);
    case Register::buyers: return first_pass<store::Buyer>(csv, which);
    case Register::network: break;
  }
  return first_pass<store::sup>(csv, which);
}

// The rows are read twice, first for every fault (`pass`) and then to append them, so
// that the records are held once, in the store.
template <class R>
ToolResult import_rows(store::RecordStore<R>& s, Register which, CsvInput& csv,
                       const std::string& shown_name, const FirstPass& pass) {
  ToolResult result;
  const std::size_t records = pass.records;
  const std::vector<Fault>& faults = pass.faults;
  auto print_fault = [&](const Fault& f) {
    print(result, shown_name + ":" + std::to_string(f.line) + ": " + f.text);
  };
  if (csv.failed()) {
    say(result, "не удалось прочитать " + shown_name + ": ошибка чтения; реестры не изменены");
    return failed(result);
  }
  if (!faults.empty()) {
    for (const Fault& f : faults) print_fault(f);
    say(result, "ошибок в файле " + shown_name + ": " + std::to_string(faults.size()) +
                    "; реестры не изменены");
    // Mostly a spreadsheet's CSV of an older system, in its ANSI code page.
    if (std::any_of(faults.begin(), faults.end(), [](const Fault& f) { return f.not_utf8; })) {
      const std::string file = shown_name == "<stdin>" ? std::string("ФАЙЛ") : shown_name;
      say(result, "файл " + shown_name + " не в кодировке UTF-8; файл в кодировке Windows-1251 "
                  "перекодируйте так: iconv -f CP1251 -t UTF-8 " + file + " > " + file + ".utf8");
    }
    return failed(result);
  }
  std::vector<Fault> warnings;
  const std::size_t before = s.size();
  if (!csv.restart() || !append_imported(s, csv, which, warnings) || s.size() - before != records) {
    say(result, "файл " + shown_name + " изменился, пока его читали; реестры не изменены");
    return failed(result);
  }
  csv.release();
  disk::SaveResult saved = disk::save_register_set();
  for (const disk::KeptAside& kept : saved.kept_aside) {
    say(result, "файл " + kept.file + " изменился на диске после загрузки; прежний сохранён как " +
                    utf8(kept.aside));
  }
  if (!saved.saved) {
    say(result, "не удалось сохранить " + utf8(saved.file) + ": " + utf8(saved.reason) +
                    files_after_failed_save(saved));
    return failed(result);
  }
  if (!saved.history_failure.empty()) {
    say(result, "прежняя версия файлов данных не сохранена в истории: " + utf8(saved.history_failure));
  }
  for (const Fault& w : warnings) print_fault(w);
  say(result, "добавлено записей в " + std::string(file_of(which)) + ": " + std::to_string(records));
  return result;
}

}  // namespace

ToolResult import_register(Register which, const std::string& path, const std::string& shown_name) {
  ToolResult result;
  std::string error;
  CsvInput csv;
  if (!csv.open(path, which, error)) {
    say(result, "не удалось прочитать " + shown_name + ": " + error);
    return failed(result);
  }
  if (!ready_to_replace_files(result)) return failed(result);
  // The first pass reads nothing of the registers: with a core to spare it runs while they
  // load. Its faults count only once they are loaded, as a fault of theirs comes first.
  FirstPass pass;
  bool passed = false;
  bool loaded = false;
  {
    parallel::Beside first;
    if (parallel::usable_cores() > 1) {
      passed = first.try_run([&] { pass = first_pass(csv, which); });
    }
    loaded = load_all_registers(result);
    first.wait();
  }
  if (!passed && loaded) pass = first_pass(csv, which);
  if (!loaded) return failed(result);
  disk::count_changes();
  switch (which) {
    case Register::suppliers: return import_rows(store::supplier_store, which, csv, shown_name, pass);
    case Register::buyers: return import_rows(store::buyer_store, which, csv, shown_name, pass);
    case Register::network: break;
  }
  return import_rows(store::network_store, which, csv, shown_name, pass);
}

}  // namespace exchange
