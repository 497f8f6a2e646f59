#include "text/csv.h"
#include <optional>

namespace text {

void append_csv_field(std::string& out, std::string_view field) {
  bool plain = true;
  for (char c : field) plain = plain && c != ',' && c != '"' && c != '\n' && c != '\r';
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

void append_csv_row(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_field(out, fields[i]);
  }
  out += '\n';
}

namespace {

class CsvReader {
 public:
  explicit CsvReader(std::string_view bytes) : s_(bytes) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  CsvText read() {
    while (pos_ < s_.size()) {
      if (at_line_end()) {  // an empty line
        skip_line_end();
        continue;
      }
      read_row();
    }
    return std::move(out_);
  }

 private:
  bool at_line_end() const {
    return s_[pos_] == '\n' || (s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n');
  }
  void skip_line_end() {
    if (s_[pos_] == '\r') ++pos_;
    ++pos_;
    ++line_;
  }

  void read_row() {
    CsvRow row{{}, line_};
    std::optional<std::string> fault;
    for (;;) {
      CsvField field{{}, line_};
      fault = pos_ < s_.size() && s_[pos_] == '"' ? read_quoted(field.text) : read_plain(field.text);
      row.fields.push_back(std::move(field));
      if (fault) {
        // The row's quotes cannot be trusted: it ends with its line.
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
        if (pos_ < s_.size()) skip_line_end();
        out_.faults.push_back(CsvFault{fault_line_, *fault});
        return;
      }
      if (pos_ >= s_.size()) break;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      skip_line_end();
      break;
    }
    out_.rows.push_back(std::move(row));
  }

  // Up to the next comma or line end; a quote there is a fault.
  std::optional<std::string> read_plain(std::string& text) {
    const std::size_t from = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && !at_line_end()) {
      if (s_[pos_] == '"') {
        fault_line_ = line_;
        return "кавычка внутри поля без кавычек";
      }
      ++pos_;
    }
    text.assign(s_.substr(from, pos_ - from));
    return std::nullopt;
  }

  std::optional<std::string> read_quoted(std::string& text) {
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
    if (pos_ < s_.size() && s_[pos_] != ',' && !at_line_end()) {
      fault_line_ = line_;
      return "после закрывающей кавычки поля лишние знаки";
    }
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int fault_line_ = 0;
  CsvText out_;
};

}  // namespace

CsvText read_csv(std::string_view bytes) { return CsvReader(bytes).read(); }

}  // namespace text
