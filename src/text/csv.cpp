#include "text/csv.h"
#include <optional>
#include <string>

namespace text {

void append_csv_field(std::string& out, std::string_view field, char separator) {
  bool plain = true;
  for (char c : field) plain = plain && c != separator && c != '"' && c != '\n' && c != '\r';
  if (plain) {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields, const CsvDialect& dialect) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += dialect.separator;
    append_csv_field(out, fields[i], dialect.separator);
  }
  out += dialect.line_end;
}

std::string csv_real(std::string_view real_text, const CsvDialect& dialect) {
  std::string out(real_text);
  if (!dialect.decimal_comma) return out;
  const std::size_t e = out.find('E');
  if (e != std::string::npos) {
    // "-d.dddE+XX": the digits and where the point stands after the first of them.
    const bool negative = out[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
      if (out[i] != '.') digits += out[i];
    }
    const int exponent = std::stoi(out.substr(e + 1));
    // Beyond a hundred places the plain digits would be more than a spreadsheet reads as
    // a number: such a real keeps its exponent.
    if (exponent >= -100 && exponent <= 100) {
      std::string fixed = negative ? "-" : "";
      if (exponent >= 0) {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        fixed += digits.substr(0, whole);
        if (digits.size() < whole) fixed.append(whole - digits.size(), '0');
        if (digits.size() > whole) fixed += "." + digits.substr(whole);
      } else {
        fixed += "0.";
        fixed.append(static_cast<std::size_t>(-exponent - 1), '0');
        fixed += digits;
      }
      out = fixed;
    }
  }
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

CsvRowReader::CsvRowReader(std::string_view bytes, int first_line, bool complete, char separator)
    : s_(bytes), line_(first_line), complete_(complete), separator_(separator) {
  if (first_line == 1 && s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool CsvRowReader::at_line_end() const {
  return s_[pos_] == '\n' || (s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n');
}

void CsvRowReader::skip_line_end() {
  if (s_[pos_] == '\r') ++pos_;
  ++pos_;
  ++line_;
}

bool CsvRowReader::next(CsvRow& row, std::vector<CsvFault>& faults) {
  while (pos_ < s_.size()) {
    if (at_line_end()) {  // an empty line
      skip_line_end();
      continue;
    }
    // A row that runs to the end of a text that goes on is taken back, to be read again
    // with the text that follows.
    const std::size_t start = pos_, noted = faults.size();
    const int start_line = line_;
    bool ended_line = false;
    const bool given = read_row(row, faults, ended_line);
    if (!complete_ && !ended_line) {
      pos_ = start;
      line_ = start_line;
      faults.resize(noted);
      return false;
    }
    if (given) return true;
  }
  return false;
}

// One row from a byte that is no line end; false when it is at fault. `ended_line` tells
// whether its line end was taken.
bool CsvRowReader::read_row(CsvRow& row, std::vector<CsvFault>& faults, bool& ended_line) {
  row.fields.clear();
  row.line = line_;
  for (;;) {
    CsvField field{{}, line_};
    std::optional<std::string> fault =
        pos_ < s_.size() && s_[pos_] == '"' ? read_quoted(field.text) : read_plain(field.text);
    row.fields.push_back(std::move(field));
    if (fault) {
      // The row's quotes cannot be trusted: it ends with its line.
      while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      if (pos_ < s_.size()) {
        skip_line_end();
        ended_line = true;
      }
      faults.push_back(CsvFault{fault_line_, *fault});
      return false;
    }
    if (pos_ >= s_.size()) return true;
    if (s_[pos_] == separator_) {
      ++pos_;
      continue;
    }
    skip_line_end();
    ended_line = true;
    return true;
  }
}

// Up to the next separator or line end; a quote there is a fault.
std::optional<std::string> CsvRowReader::read_plain(std::string& text) {
  const std::size_t from = pos_;
  while (pos_ < s_.size() && s_[pos_] != separator_ && !at_line_end()) {
    if (s_[pos_] == '"') {
      fault_line_ = line_;
      return "кавычка внутри поля без кавычек";
    }
    ++pos_;
  }
  text.assign(s_.substr(from, pos_ - from));
  return std::nullopt;
}

std::optional<std::string> CsvRowReader::read_quoted(std::string& text) {
  const int start_line = line_;
  ++pos_;
  for (;;) {
    if (pos_ >= s_.size()) {
      fault_line_ = start_line;
      return "поле в кавычках не закрыто до конца файла";
    }
    const char c = s_[pos_];
    if (c == '"') {
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
        text += '"';
        pos_ += 2;
        continue;
      }
      ++pos_;
      break;
    }
    if (c == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
      text += '\n';
      pos_ += 2;
      ++line_;
      continue;
    }
    if (c == '\n') ++line_;
    text += c;
    ++pos_;
  }
  if (pos_ < s_.size() && s_[pos_] != separator_ && !at_line_end()) {
    fault_line_ = line_;
    return "после закрывающей кавычки поля лишние знаки";
  }
  return std::nullopt;
}

CsvText read_csv(std::string_view bytes) {
  CsvText out;
  CsvRowReader reader(bytes);
  CsvRow row;
  while (reader.next(row, out.faults)) out.rows.push_back(row);
  return out;
}

}  // namespace text
