#include "store/datafile_load.h"
#include "text/byte_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "store/fields.h"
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

// A line is written through a pointer into room made for it beforehand: each field
// says how much room it may take at most (room_for) and writes itself (put), giving the
// end of what it wrote.

// The digits as text::format_integer writes them, without building a string.
std::size_t room_for(std::int16_t) { return 6; }
char* put(char* p, std::int16_t v) {
  unsigned u = static_cast<unsigned>(v < 0 ? -static_cast<int>(v) : v);
  if (v < 0) *p++ = '-';
  return std::to_chars(p, p + 5, u).ptr;
}

std::size_t room_for(double) { return text::kRealRoom; }
char* put(char* p, double v) { return text::write_real(p, v); }

// A quoted string with its three escapes; a CR would break the line, so it goes out as
// a blank.
std::size_t room_for(std::string_view s) { return 2 * s.size() + 2; }

using text::bytes_equal;

// Whether any of the eight bytes of `w` is one the writer escapes or blanks.
bool any_special(std::uint64_t w) {
  return (bytes_equal(w, '\n') | bytes_equal(w, '"') | bytes_equal(w, '\\') | bytes_equal(w, '\r')) != 0;
}

char* put(char* p, std::string_view s) {
  *p++ = '"';
  // Eight plain bytes at a time go over as they are; from the first eight that hold a
  // byte to escape, byte by byte.
  while (s.size() >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data(), 8);
    if (any_special(w)) break;
    std::memcpy(p, &w, 8);
    p += 8;
    s.remove_prefix(8);
  }
  for (char c : s) {
    switch (c) {
      case '\n': *p++ = '\\'; *p++ = 'n'; break;
      case '"': *p++ = '\\'; *p++ = '"'; break;
      case '\\': *p++ = '\\'; *p++ = '\\'; break;
      case '\r': *p++ = ' '; break;
      default: *p++ = c; break;
    }
  }
  *p++ = '"';
  return p;
}
std::size_t room_for(const std::string& s) { return room_for(std::string_view(s)); }
char* put(char* p, const std::string& s) { return put(p, std::string_view(s)); }
std::size_t room_for(const SharedText& s) { return room_for(std::string_view(s)); }
char* put(char* p, const SharedText& s) { return put(p, std::string_view(s)); }

// The most a line of the keyword and fields may take.
template <class... Fields>
std::size_t record_room(const std::string& keyword, const Fields&... fields) {
  return keyword.size() + 3 + ((room_for(fields) + 1) + ...);
}

// The keyword, the fields in record order between "(" and ")" with "," between them,
// and the line end, written at `at`; the end of what was written.
template <class... Fields>
char* put_record(char* at, const std::string& keyword, const Fields&... fields) {
  char* p = std::copy(keyword.begin(), keyword.end(), at);
  char separator = '(';
  ((*p++ = separator, p = put(p, fields), separator = ','), ...);
  *p++ = ')';
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// ---- Parsing ----

// A cursor over one line. Every field reader either takes its field and returns true,
// or records the fault and returns false.
class LineParser {
 public:
  explicit LineParser(std::string_view line, DeferredNames* names = nullptr)
      : line_(line), names_(names) {}

  bool keyword(const std::string& expected) {
    // A keyword holds none of the bytes that end one: a line that starts with it and "("
    // has it.
    const std::size_t n = expected.size();
    if (line_.size() > n && line_[n] == '(' && std::memcmp(line_.data(), expected.data(), n) == 0) {
      pos_ = n + 1;
      return true;
    }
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
    // One to five digits within the range, which no sign or further digit changes.
    std::size_t i = pos_;
    int value = 0;
    while (i < line_.size() && i < pos_ + 5 && is_digit(line_[i])) value = value * 10 + (line_[i++] - '0');
    if (i > pos_ && value <= 32767 && (i == line_.size() || !is_digit(line_[i]))) {
      out = static_cast<std::int16_t>(value);
      pos_ = i;
      return true;
    }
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
    if (simple_decimal(out)) return true;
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
    std::string_view text;
    if (!quoted(text)) return false;
    out.assign(text);
    return true;
  }

  // A text only looked at: a view of the line, or of the parser's own room where the
  // text holds an escape, good until the next field.
  bool field(std::string_view& out) { return quoted(out); }

  bool field(SharedText& out) {
    std::string_view text;
    if (!quoted(text)) return false;
    if (names_ != nullptr) {
      names_->add(out, text);
    } else {
      out = SharedText(text);
    }
    return true;
  }

  bool comma() { return expect(',', "ожидалась запятая"); }
  // Whatever follows the closing bracket is not read.
  bool close() { return expect(')', "ожидалась закрывающая скобка \")\""); }

  std::optional<LineFault> fault() { return std::move(fault_); }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= line_.size(); }

 private:
  // A price as the writer puts it, "[-]digits[.digits]" with at most 15 digits and no
  // exponent, read without the general scanner: the digits as a whole number are exact in
  // a double, and so is the power of ten, so their quotient is the correctly rounded value
  // that text::scan_real gives. False, taking nothing, for any other form.
  bool simple_decimal(double& out) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = pos_;
    const bool negative = i < line_.size() && line_[i] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0, after_point = 0;
    bool point = false;
    const std::size_t first = i;
    for (; i < line_.size(); ++i) {
      const char c = line_[i];
      if (c >= '0' && c <= '9') {
        if (++count > 15) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        after_point += point ? 1 : 0;
      } else if (c == '.' && !point && i > first) {
        point = true;
      } else {
        break;
      }
    }
    if (count == 0 || (i < line_.size() && (line_[i] == 'E' || line_[i] == 'e' || line_[i] == '.'))) {
      return false;
    }
    const double magnitude = static_cast<double>(digits) / kPowers[after_point];
    out = negative ? -magnitude : magnitude;
    pos_ = i;
    return true;
  }

  // The bytes of a quoted string: a view of the line itself where the string has no
  // escape, otherwise built in `scratch_`.
  bool quoted(std::string_view& out) {
    ++field_;
    if (pos_ >= line_.size() || line_[pos_] != '"') {
      return fail(1103, "строка должна начинаться с кавычки"_cp);
    }
    std::size_t i = pos_ + 1;
    std::size_t stop = plain_end(i);
    if (stop < line_.size() && line_[stop] == '"') {
      out = line_.substr(i, stop - i);
      pos_ = stop + 1;
      return true;
    }
    scratch_.clear();
    while (i < line_.size()) {
      // Plain bytes up to the next quote or backslash go over in one piece.
      stop = plain_end(i);
      scratch_.append(line_.substr(i, stop - i));
      if (stop >= line_.size()) break;
      if (line_[stop] == '"') {
        pos_ = stop + 1;
        out = scratch_;
        return true;
      }
      char e = stop + 1 < line_.size() ? line_[stop + 1] : '\0';
      if (e == 'n' || e == '"' || e == '\\') {
        scratch_ += e == 'n' ? '\n' : e;
        i = stop + 2;
      } else {
        scratch_ += '\\';  // a backslash before any other byte stays a backslash
        i = stop + 1;
      }
    }
    // The line ends inside the string: the field never ends.
    return fail(1109, "нет закрывающей кавычки"_cp);
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // Where the bytes from `i` on first hold a quote or a backslash, or the line's end:
  // eight bytes at a time while eight are left.
  std::size_t plain_end(std::size_t i) const {
    for (; i + 8 <= line_.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, line_.data() + i, 8);
      const std::uint64_t found = bytes_equal(w, '"') | bytes_equal(w, '\\');
      if (found != 0) return i + static_cast<std::size_t>(__builtin_ctzll(found) / 8);
    }
    while (i < line_.size() && line_[i] != '"' && line_[i] != '\\') ++i;
    return i;
  }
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
    return fail_utf8(1109, reason);
  }
  [[gnu::cold, gnu::noinline]] bool fail_utf8(int number, const char* reason) {
    return fail(number, text::to_cp866(reason));
  }
  [[gnu::cold, gnu::noinline]] bool fail(int number, std::string reason) {
    fault_ = LineFault{number, field_, std::move(reason)};
    return false;
  }

  std::string_view line_;
  DeferredNames* names_;
  std::size_t pos_ = 0;
  int field_ = 0;
  std::optional<LineFault> fault_;
  std::string scratch_;
};

// The keyword and "(", the fields in record order with "," between them, and ")".
// `rest`, when given, receives what follows the ")" of a record line.
template <class... Fields>
std::optional<LineFault> parse_record(std::string_view line, std::string_view* rest,
                                      DeferredNames* names, const std::string& keyword,
                                      Fields&... fields) {
  LineParser p(line, names);
  bool first = true;
  auto next = [&](auto& field) {
    bool ok = (first || p.comma()) && p.field(field);
    first = false;
    return ok;
  };
  if (p.keyword(keyword) && (next(fields) && ...) && p.close()) {
    if (names != nullptr) names->line_taken();
    if (rest != nullptr) *rest = line.substr(p.position());
    return std::nullopt;
  }
  if (names != nullptr) names->line_dropped();
  return p.fault();
}

// A number field standing alone: the field reader of record lines, then nothing after it.
template <class Number>
std::optional<LineFault> parse_number(std::string_view text, Number& out) {
  LineParser p(text);
  if (!p.field(out)) return p.fault();
  if (!p.at_end()) return LineFault{std::is_same_v<Number, double> ? 1102 : 1101, 1,
                                    "после числа лишние знаки"_cp};
  return std::nullopt;
}

}  // namespace

std::string text_after_record_warning() {
  return "текст после закрывающей скобки не читается, сохранение его потеряет"_cp;
}
std::string lone_cr_warning() {
  return "одиночный CR внутри строки читается как пробел (строки, разделённые только CR, "
         "читаются как одна)"_cp;
}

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

namespace {

// ---- Each record's fields, once ----
//
// The keyword and the fields of each record type in the order of its line: the parser,
// the checker and the writer all take them from here.

template <class R>
const std::string& keyword_of() {
  if constexpr (std::is_same_v<R, Supplier>) {
    return supplier_keyword();
  } else if constexpr (std::is_same_v<R, Buyer>) {
    return buyer_keyword();
  } else {
    static_assert(std::is_same_v<R, sup>);
    return network_keyword();
  }
}

// What the checker reads a field into: a number as the record holds it, a text as a view
// of the line's bytes, so that no record is made and no name looked up.
template <class F>
using checked_t = std::conditional_t<std::is_arithmetic_v<F>, F, std::string_view>;

template <class R>
__attribute__((always_inline)) inline std::optional<LineFault> parse(std::string_view line, R& r,
                                                                     std::string_view* rest,
                                                                     DeferredNames* names) {
  // Inlined as the call it stands for: the parser is the load's inner loop.
  return std::apply(
      [&](auto&... f) __attribute__((always_inline)) { return parse_record(line, rest, names, keyword_of<R>(), f...); },
      fields_of(r));
}

template <class R>
std::optional<LineFault> check(std::string_view line, std::string_view& rest) {
  using Fields = decltype(fields_of(std::declval<R&>()));
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple<checked_t<std::remove_reference_t<std::tuple_element_t<I, Fields>>>...> shadow{};
    return parse_record(line, &rest, nullptr, keyword_of<R>(), std::get<I>(shadow)...);
  }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <class R>
std::size_t room_of(const R& r) {
  return std::apply([&](const auto&... f) { return record_room(keyword_of<R>(), f...); }, fields_of(r));
}

template <class R>
char* write_of(char* at, const R& r) {
  return std::apply([&](const auto&... f) { return put_record(at, keyword_of<R>(), f...); }, fields_of(r));
}

}  // namespace

std::optional<LineFault> parse_line(std::string_view line, Supplier& r, std::string_view* rest) {
  return parse(line, r, rest, nullptr);
}
std::optional<LineFault> parse_line(std::string_view line, Buyer& r, std::string_view* rest) {
  return parse(line, r, rest, nullptr);
}
std::optional<LineFault> parse_line(std::string_view line, sup& r, std::string_view* rest) {
  return parse(line, r, rest, nullptr);
}
std::optional<LineFault> parse_line(std::string_view line, Supplier& r, DeferredNames& names) {
  return parse(line, r, nullptr, &names);
}
std::optional<LineFault> parse_line(std::string_view line, Buyer& r, DeferredNames& names) {
  return parse(line, r, nullptr, &names);
}
std::optional<LineFault> parse_line(std::string_view line, sup& r, DeferredNames& names) {
  return parse(line, r, nullptr, &names);
}

std::optional<LineFault> check_line(std::string_view line, const Supplier*, std::string_view& rest) {
  return check<Supplier>(line, rest);
}
std::optional<LineFault> check_line(std::string_view line, const Buyer*, std::string_view& rest) {
  return check<Buyer>(line, rest);
}
std::optional<LineFault> check_line(std::string_view line, const sup*, std::string_view& rest) {
  return check<sup>(line, rest);
}

std::optional<LineFault> parse_number_text(std::string_view text, std::int16_t& out) {
  return parse_number(text, out);
}
std::optional<LineFault> parse_number_text(std::string_view text, double& out) {
  return parse_number(text, out);
}

std::size_t line_room(const Supplier& r) { return room_of(r); }
std::size_t line_room(const Buyer& r) { return room_of(r); }
std::size_t line_room(const sup& r) { return room_of(r); }

char* write_line(char* at, const Supplier& r) { return write_of(at, r); }
char* write_line(char* at, const Buyer& r) { return write_of(at, r); }
char* write_line(char* at, const sup& r) { return write_of(at, r); }

namespace {

// The room the line may take is made at the end of `out`, the line written into it, and
// what it did not take given back: the string grows by doubling, as appending would grow
// it, and a string used again for the next lines keeps its capacity.
template <class R>
void append(std::string& out, const R& r) {
  const std::size_t room = line_room(r);
  const std::size_t at = out.size();
  if (out.capacity() < at + room) out.reserve(std::max(at + room, 2 * out.capacity()));
  out.resize(at + room);
  char* const start = out.data() + at;
  out.resize(at + static_cast<std::size_t>(write_line(start, r) - start));
}

}  // namespace

void append_line(std::string& out, const Supplier& r) { append(out, r); }
void append_line(std::string& out, const Buyer& r) { append(out, r); }
void append_line(std::string& out, const sup& r) { append(out, r); }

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
