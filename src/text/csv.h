// CSV as RFC 4180 has it, for registers that leave and enter the system: a header row,
// fields holding a comma, a double quote or a line break between double quotes, a
// double quote inside doubled. Written with LF line ends; read with LF or CR LF.
// Also the dialect a spreadsheet in a Russian locale opens and saves: ";" between the
// fields, decimal commas, a UTF-8 byte-order mark, CR LF line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// How a CSV text is written: what stands between fields and ends rows, whether it starts
// with a byte-order mark and whether reals have a decimal comma.
struct CsvDialect {
  char separator;
  const char* line_end;
  bool byte_order_mark;
  bool decimal_comma;
};
// RFC 4180: commas, points, LF line ends, no mark.
inline constexpr CsvDialect kStandardCsv{',', "\n", false, false};
// What a spreadsheet in a Russian locale takes for its own CSV: without the mark it would
// read the text as its ANSI code page, and it splits on ";" since the comma is its
// decimal sign.
inline constexpr CsvDialect kSpreadsheetCsv{';', "\r\n", true, true};

inline constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Appends one field, quoted when it must be (it holds the separator, a double quote or a
// line break).
void append_csv_field(std::string& out, std::string_view field, char separator = ',');
// Appends a whole row and its line end.
void append_csv_row(std::string& out, const std::vector<std::string>& fields,
                    const CsvDialect& dialect = kStandardCsv);

// A real in the text form of the data files (format_real()) as the dialect writes it. The
// spreadsheet's reals have a decimal comma and no exponent where the digits stay few (a
// spreadsheet gives a number typed with an exponent a format of three digits, and saves
// it so); the others as they are.
std::string csv_real(std::string_view real_text, const CsvDialect& dialect);

struct CsvField {
  std::string text;
  int line;  // the line of the file it starts on, from 1
};

struct CsvRow {
  std::vector<CsvField> fields;
  int line;  // the line it starts on
};

// A fault of the CSV text itself (UTF-8).
struct CsvFault {
  int line;
  std::string reason;
};

struct CsvText {
  std::vector<CsvRow> rows;
  std::vector<CsvFault> faults;
};

// Splits CSV text into rows and fields. A quoted field's CR LF line breaks read as LF;
// empty lines are no rows; a byte-order mark at the start is skipped. A row with a
// fault of its own (a quote that never closes, text after a closing quote, a quote inside
// an unquoted field) is noted and left out with the rest of its line; reading goes on with
// the next line.
CsvText read_csv(std::string_view bytes);

// The same one row at a time, so that a large file's rows need not all be held at once.
// The text may be the start of a longer one (`complete` false): a row is then given only
// when its line end is in the text, and the rest waits (consumed(), line()) for a text
// that goes on from there, with `first_line` the number of its first line.
class CsvRowReader {
 public:
  explicit CsvRowReader(std::string_view bytes, int first_line = 1, bool complete = true,
                        char separator = ',');
  // The next row, or false at the end of the text (or of its whole rows); a fault of the
  // text met on the way to it is appended to `faults`.
  bool next(CsvRow& row, std::vector<CsvFault>& faults);
  // The bytes taken so far, and the number of the line the rest starts on.
  std::size_t consumed() const { return pos_; }
  int line() const { return line_; }

 private:
  bool read_row(CsvRow& row, std::vector<CsvFault>& faults, bool& ended_line);
  std::optional<std::string> read_plain(std::string& text);
  std::optional<std::string> read_quoted(std::string& text);
  bool at_line_end() const;
  void skip_line_end();

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int fault_line_ = 0;
  bool complete_ = true;
  char separator_ = ',';
};

}  // namespace text
