// CSV as RFC 4180 has it, for registers that leave and enter the system: a header row,
// fields holding a comma, a double quote or a line break between double quotes, a
// double quote inside doubled. Written with LF line ends; read with LF or CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Appends one field, quoted when it must be.
void append_csv_field(std::string& out, std::string_view field);
// Appends a whole row and its LF.
void append_csv_row(std::string& out, const std::vector<std::string>& fields);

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

}  // namespace text
