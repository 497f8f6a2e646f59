// What the tools share: the registers loaded as start-up loads them, and the records as
// CSV rows. Only src/exchange and its tests include this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/csv.h"

namespace exchange {

// Register strings leave the system as the standard conversion gives them.
std::string out_text(std::string_view cp866);
// «text» of a CP866 string, for messages.
std::string quoted(std::string_view cp866);

std::size_t index_of(store::Register which);
const char* file_of(store::Register which);

// Loads one register, or all three, from one save's files as start-up does (beside a
// program that saves meanwhile too), recording what the files were; a missing file
// leaves its register empty. False, with the fault in `result`, when one cannot be
// loaded or the files kept changing.
bool load_register(store::Register which, ToolResult& result);
bool load_all_registers(ToolResult& result);
// A register whose file is not there is loaded empty, as start-up loads it, and that is
// no fault; but the output alone would not tell a missing file from an empty one: each
// missing file of `registers` is named, in the check's words.
void say_missing(const std::vector<store::Register>& registers, ToolResult& result);

// Register strings as CSV fields of UTF-8 (out_text(), then text::append_csv_field()),
// written straight into a buffer through a table of every byte's UTF-8 form and whether it
// makes the field quoted: the report writes millions of them.
class CsvFields {
 public:
  // The fields between `separator`s.
  explicit CsvFields(char separator = ',');
  // The most put() writes for a string of `size` bytes: every byte three (a doubled quote
  // two), the quotes, and one byte it may write past its end.
  static constexpr std::size_t bound(std::size_t size) { return 3 * size + 3; }
  // Writes the field of `cp866` at `at`, which has room for bound(cp866.size()) bytes;
  // gives the end of what it wrote.
  char* put(char* at, std::string_view cp866) const;

 private:
  struct Form {
    char bytes[3];
    std::uint8_t size;
  };
  std::array<Form, 256> forms_{};
  std::array<bool, 256> quoted_{};
};
// The one table of each separator, made at first use.
const CsvFields& csv_fields(char separator = ',');

// ---- Columns: the fields of each register in the data file's order ----

enum class FieldType { integer, real, string };

struct Column {
  const char* name;
  FieldType type;
};

const std::vector<Column>& columns_of(store::Register which);
std::vector<std::string> header_of(store::Register which);

// The fields of a record in column order, as the export writes them.
std::vector<std::string> export_fields(const store::Supplier& r);
std::vector<std::string> export_fields(const store::Buyer& r);
std::vector<std::string> export_fields(const store::sup& r);
// The same in a dialect of CSV: its reals as it writes them.
template <class R>
std::vector<std::string> export_fields(const R& r, store::Register which, const text::CsvDialect& dialect) {
  std::vector<std::string> fields = export_fields(r);
  if (dialect.decimal_comma) {
    const std::vector<Column>& columns = columns_of(which);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].type == FieldType::real) fields[c] = text::csv_real(fields[c], dialect);
    }
  }
  return fields;
}

// Before a tool replaces the data files: a save an earlier run left unfinished is
// completed or rolled back, and the unsaved changes of an earlier run waiting in the
// journal refuse it (the save would make their journal one of other files, never to be
// replayed). False, with the reason in `result`, when the files are not to be replaced.
bool ready_to_replace_files(ToolResult& result);

// The message for a data file with faults of its lines that looks like UTF-8: that it
// does, and the command that converts it.
void say_utf8_hint(ToolResult& result, const std::string& file);

// A message of the program, and a failed tool's outcome with it.
inline void say(ToolResult& result, std::string text) { result.messages.push_back(Message{std::move(text), true}); }
// A number of the command line (a generation's, a kept journal's, how many to keep): a
// whole number of decimal digits, not too long to be one.
std::optional<std::size_t> whole_number(const std::string& text);

// An interrupted save completed without keeping its replaced version in the history
// (`reason` CP866): what the tools say of it, in UTF-8.
inline std::string history_recovery_message(const std::string& reason) {
  return "прерванное сохранение завершено, но прежняя версия не сохранена в истории: " + text::to_utf8(reason);
}
// What a tool adds, after a save that failed, of the data files (UTF-8): unchanged; or,
// when the save was decided and stopped after, that the next start completes it.
inline std::string files_after_failed_save(const disk::SaveResult& saved) {
  return saved.decided ? "; сохранение решено и будет завершено при следующем запуске программы или инструмента"
                       : "; файлы данных не изменены";
}
inline void print(ToolResult& result, std::string text) { result.messages.push_back(Message{std::move(text), false}); }
inline ToolResult& failed(ToolResult& result) {
  result.outcome = Outcome::fault;
  return result;
}

}  // namespace exchange
