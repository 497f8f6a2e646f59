// The text of the data files without the disk: record lines as the writer produces them,
// the splitting of file bytes into lines, and the parsing of one line into a record.
// datafile.cpp puts these on the disk; tests call them directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace store {

// What is wrong with one line: the fault number (1101-1109), the field at fault (1 for
// the first field; 0 for the keyword and the "(") and a short reason in CP866.
struct LineFault {
  int number;
  int field;
  std::string reason;
};

// Parses one line (without its line end) into `out`. Nothing when the line is a record.
std::optional<LineFault> parse_line(std::string_view line, Supplier& out);
std::optional<LineFault> parse_line(std::string_view line, Buyer& out);
std::optional<LineFault> parse_line(std::string_view line, sup& out);

// Appends the record's line, CR LF included.
void append_line(std::string& out, const Supplier& r);
void append_line(std::string& out, const Buyer& r);
void append_line(std::string& out, const sup& r);

// Splits file bytes into lines: CR LF ends a line like LF, a CR not followed by LF reads
// as a blank. A last line without a line end is a full line; nothing after the last line
// end is no line at all.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}
  // The next line into `line`; false at the end of the bytes.
  bool next(std::string& line);
  // The same without copying: `line` views the bytes themselves, or `scratch` where a
  // blank stands for a CR.
  bool next(std::string_view& line, std::string& scratch);
  // Number of the line last read, counted from 1.
  int number() const { return number_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// A malformed line of a file: the fault number and the report's detail naming the file,
// the line and the cause (CP866).
struct LoadFault {
  int number;
  std::string detail;
};

// Appends every line of `bytes` (the contents of `file`) to the store, in order. Stops at
// the first malformed line, the records before it appended.
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Supplier>& s);
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Buyer>& s);
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<sup>& s);

// The whole text of a file holding the store.
std::string store_text(RecordStore<Supplier>& s);
std::string store_text(RecordStore<Buyer>& s);
std::string store_text(RecordStore<sup>& s);

}  // namespace store
