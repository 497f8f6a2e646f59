#include "store/datafile_parse.h"

#include "text/cp866.h"
#include "text/numbers.h"

using namespace text::literals;

namespace store {
namespace {

const std::string& supplier_keyword() {
  static const std::string k = "поставщик"_cp;
  return k;
}
const std::string& buyer_keyword() {
  static const std::string k = "покупатель"_cp;
  return k;
}
const std::string& network_keyword() {
  static const std::string k = "sup";
  return k;
}

// ---- Writing ----

void put_field(std::string& out, std::int16_t v) { out += text::format_integer(v); }
void put_field(std::string& out, double v) { out += text::format_real(v); }

// A quoted string with its three escapes; a CR would break the line, so it goes out as
// a blank.
void put_field(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += ' '; break;
      default: out += c; break;
    }
  }
  out += '"';
}

// The keyword, the fields in record order between "(" and ")" with "," between them,
// and the line end.
template <class... Fields>
void put_record(std::string& out, const std::string& keyword, const Fields&... fields) {
  out += keyword;
  char separator = '(';
  ((out += separator, put_field(out, fields), separator = ','), ...);
  out += ")\r\n";
}

// ---- Parsing ----

// A cursor over one line. Every field reader either takes its field and returns true,
// or records the fault and returns false.
class LineParser {
 public:
  explicit LineParser(std::string_view line) : line_(line) {}

  bool keyword(const std::string& expected) {
    std::size_t end = 0;
    while (end < line_.size() && !ends_keyword(line_[end])) ++end;
    if (line_.substr(0, end) != expected) {
      return fail(1107, "ожидалось слово "_cp + expected);
    }
    pos_ = end;
    if (pos_ >= line_.size() || line_[pos_] != '(') {
      return fail(1108, "после слова "_cp + expected + " нет скобки \"(\""_cp);
    }
    ++pos_;
    return true;
  }

  bool field(std::int16_t& out) {
    ++field_;
    skip_blanks();
    auto scan = text::scan_integer(line_.substr(pos_));
    if (scan.status != text::ScanStatus::ok) {
      return fail(1101, "ожидалось целое число от -32768 до 32767"_cp);
    }
    out = scan.value;
    pos_ += scan.length;
    return true;
  }

  bool field(double& out) {
    ++field_;
    skip_blanks();
    auto scan = text::scan_real(line_.substr(pos_));
    if (scan.status == text::ScanStatus::no_digit) return fail(1102, "ожидалось число"_cp);
    if (scan.status == text::ScanStatus::out_of_range) {
      return fail(1102, "число вне допустимых пределов"_cp);
    }
    out = scan.value;
    pos_ += scan.length;
    return true;
  }

  bool field(std::string& out) {
    ++field_;
    if (pos_ >= line_.size() || line_[pos_] != '"') {
      return fail(1103, "строка должна начинаться с кавычки"_cp);
    }
    out.clear();
    std::size_t i = pos_ + 1;
    while (i < line_.size()) {
      // Plain bytes up to the next quote or backslash go over in one piece.
      std::size_t stop = i;
      while (stop < line_.size() && line_[stop] != '"' && line_[stop] != '\\') ++stop;
      out.append(line_.substr(i, stop - i));
      if (stop >= line_.size()) break;
      if (line_[stop] == '"') {
        pos_ = stop + 1;
        return true;
      }
      char e = stop + 1 < line_.size() ? line_[stop + 1] : '\0';
      if (e == 'n' || e == '"' || e == '\\') {
        out += e == 'n' ? '\n' : e;
        i = stop + 2;
      } else {
        out += '\\';  // a backslash before any other byte stays a backslash
        i = stop + 1;
      }
    }
    // The line ends inside the string: the field never ends.
    return fail(1109, "нет закрывающей кавычки"_cp);
  }

  bool comma() { return expect(',', "ожидалась запятая"); }
  // Whatever follows the closing bracket is not read.
  bool close() { return expect(')', "ожидалась закрывающая скобка \")\""); }

  std::optional<LineFault> fault() { return std::move(fault_); }

 private:
  static bool ends_keyword(char c) { return c == '(' || c == ',' || c == ')' || c == ']'; }
  void skip_blanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  // The reason is UTF-8 and converted only when the line is at fault: the checks run
  // for every field of every line.
  bool expect(char c, const char* reason) {
    if (pos_ < line_.size() && line_[pos_] == c) {
      ++pos_;
      return true;
    }
    return fail(1109, text::to_cp866(reason));
  }
  bool fail(int number, std::string reason) {
    fault_ = LineFault{number, field_, std::move(reason)};
    return false;
  }

  std::string_view line_;
  std::size_t pos_ = 0;
  int field_ = 0;
  std::optional<LineFault> fault_;
};

// The keyword and "(", the fields in record order with "," between them, and ")".
template <class... Fields>
std::optional<LineFault> parse_record(std::string_view line, const std::string& keyword,
                                      Fields&... fields) {
  LineParser p(line);
  bool first = true;
  auto next = [&](auto& field) {
    bool ok = (first || p.comma()) && p.field(field);
    first = false;
    return ok;
  };
  if (p.keyword(keyword) && (next(fields) && ...) && p.close()) return std::nullopt;
  return p.fault();
}

}  // namespace

LoadFault line_fault(const std::string& file, int line, const LineFault& fault) {
  std::string where = "Файл "_cp + file + ", строка "_cp + std::to_string(line);
  if (fault.field > 0) where += ", поле "_cp + std::to_string(fault.field);
  return LoadFault{fault.number, where + ": " + fault.reason};
}

namespace {

template <class R>
std::optional<LoadFault> load_records(std::string_view bytes, const std::string& file,
                                      RecordStore<R>& s) {
  RecordLoader<R> loader(file, s);
  loader.feed(bytes);
  return loader.finish();
}

template <class R>
std::string records_text(RecordStore<R>& s) {
  std::string out;
  StoreWalk<R> walk(s);
  while (const R* r = walk.next()) append_line(out, *r);
  return out;
}

}  // namespace

std::optional<LineFault> parse_line(std::string_view line, Supplier& r) {
  return parse_record(line, supplier_keyword(), r.number, r.firm, r.goods, r.producer, r.min_lot,
                      r.quantity, r.price, r.term);
}

std::optional<LineFault> parse_line(std::string_view line, Buyer& r) {
  return parse_record(line, buyer_keyword(), r.number, r.firm, r.goods, r.producer, r.required_lot,
                      r.price, r.term);
}

std::optional<LineFault> parse_line(std::string_view line, sup& r) {
  return parse_record(line, network_keyword(), r.region, r.object);
}

void append_line(std::string& out, const Supplier& r) {
  put_record(out, supplier_keyword(), r.number, r.firm, r.goods, r.producer, r.min_lot, r.quantity,
             r.price, r.term);
}

void append_line(std::string& out, const Buyer& r) {
  put_record(out, buyer_keyword(), r.number, r.firm, r.goods, r.producer, r.required_lot, r.price,
             r.term);
}

void append_line(std::string& out, const sup& r) {
  put_record(out, network_keyword(), r.region, r.object);
}

std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Supplier>& s) {
  return load_records(bytes, file, s);
}
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Buyer>& s) {
  return load_records(bytes, file, s);
}
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<sup>& s) {
  return load_records(bytes, file, s);
}

std::string store_text(RecordStore<Supplier>& s) { return records_text(s); }
std::string store_text(RecordStore<Buyer>& s) { return records_text(s); }
std::string store_text(RecordStore<sup>& s) { return records_text(s); }

}  // namespace store
