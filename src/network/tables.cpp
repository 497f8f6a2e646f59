#include "network/tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "network/network.h"
#include "pager/pager.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/numbers.h"
#include "views/views.h"

// The supplier and buyer tables: a box-drawn grid, one line per record in store order.
// Every value of a record is placed at its column from the row the record began on,
// without cutting or padding, so a long value shows through until the next column's
// separator and value cover it; the outer borders come last so they stay whole.
// The table is laid out as if written in one go, scrolling; the operator then browses it
// at the key wait (the pager), its last screen coming first. There F2 sorts and F4 filters
// it: the view (views.h) keeps the order, and the table is laid out again from the same
// records in that order, written by the same rules.

namespace network {

using namespace text::literals;

namespace {

struct TableTexts {
  std::string title;
  std::array<std::string, 6> header;
  std::string closing;
};

// The texts are converted once: a table may run to many thousands of rows.
const std::string& separator() {
  static const std::string bar = "║"_cp;
  return bar;
}

const TableTexts& supplier_texts() {
  static const TableTexts texts{
      "Просмотp базы данных по поставщикам"_cp,
      {
          "╔═══════════════════════════════════════════════════════════════════════════╗"_cp,
          "║                             ПОСТАВЩИКИ                                    ║"_cp,
          "╠══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╣"_cp,
          "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
          "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
          "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
      },
      "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp,
  };
  return texts;
}

const TableTexts& buyer_texts() {
  static const TableTexts texts{
      "Просмотp базы данных по покупателям"_cp,
      {
          "╔═══════════════════════════════════════════════════════════════════════════╗"_cp,
          "║                               ПОКУПАТЕЛИ                                  ║"_cp,
          "╠═══╦═══════════════╦═════════════════════╦══════════════╦═════════╦════╦═══╣"_cp,
          "║   ║               ║                     ║              ║Требуемая║    ║   ║"_cp,
          "║ No║     Фирма     ║        Товар        ║Производитель ║  партия ║Цена║ Д ║"_cp,
          "╠═══╬═══════════════╬═════════════════════╬══════════════╬═════════╬════╬═══╣"_cp,
      },
      "╚═══╩═══════════════╩═════════════════════╩══════════════╩═════════╩════╩═══╝"_cp,
  };
  return texts;
}

// A record's values in their text forms, in the order of writing: the number first,
// then one value after each separator.
constexpr std::size_t kMaxValues = 8;
struct RowValues {
  std::array<std::string_view, kMaxValues> text;
  std::size_t count = 0;

  void add(std::string_view s) { text[count++] = s; }
};

// The separator column before each value after the first; the number stands at column 1.
constexpr std::array<int, kMaxValues> kSupplierBars = {0, 3, 16, 36, 50, 59, 68, 73};
constexpr std::array<int, kMaxValues> kBuyerBars = {0, 4, 20, 42, 57, 67, 72, 0};
constexpr int kNumberColumn = 1;
constexpr int kRightBorder = 76;
constexpr int kWidth = 78;

// The text of a price. Registers hold few distinct prices, and the text form of a real
// costs far more than the rest of a row, so the texts met last are kept by the value's bits.
const std::string& price_text(double price) {
  struct Entry {
    std::uint64_t bits = 0;
    bool used = false;
    std::string text;
  };
  // Each thread keeps its own, made at its first price: pages may be laid out on several
  // at once, and the threads that never write a price (those that load files) keep none.
  static thread_local std::unique_ptr<std::array<Entry, 4096>> kept;
  if (!kept) kept = std::make_unique<std::array<Entry, 4096>>();
  std::uint64_t bits = 0;
  std::memcpy(&bits, &price, sizeof bits);
  Entry& e = (*kept)[((bits * 0x9E3779B97F4A7C15ull) >> 52) & 0xFFF];
  if (!e.used || e.bits != bits) {
    e = Entry{bits, true, text::format_real(price)};
  }
  return e.text;
}

// The text of an integer, from a table of all of them made at the first use: a table of
// many rows makes several for each row.
std::string_view integer_text(std::int16_t value) {
  constexpr std::size_t kWidest = 6;  // "-32768"
  struct Texts {
    std::vector<char> bytes = std::vector<char>(65536 * kWidest);
    std::vector<std::uint8_t> sizes = std::vector<std::uint8_t>(65536);
    Texts() {
      for (int i = 0; i < 65536; ++i) {
        const std::string t = text::format_integer(static_cast<std::int16_t>(i - 32768));
        std::copy(t.begin(), t.end(), bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * kWidest));
        sizes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t.size());
      }
    }
  };
  static const Texts texts;
  const auto i = static_cast<std::size_t>(value + 32768);
  return {texts.bytes.data() + i * kWidest, texts.sizes[i]};
}

void values_of(const store::Supplier& s, RowValues& v) {
  v.add(integer_text(s.number));
  v.add(s.firm);
  v.add(s.goods);
  v.add(s.producer);
  v.add(integer_text(s.min_lot));
  v.add(integer_text(s.quantity));
  v.add(price_text(s.price));
  v.add(integer_text(s.term));
}

void values_of(const store::Buyer& b, RowValues& v) {
  v.add(integer_text(b.number));
  v.add(b.firm);
  v.add(b.goods);
  v.add(b.producer);
  v.add(integer_text(b.required_lot));
  v.add(price_text(b.price));
  v.add(integer_text(b.term));
}

void write_row(console::OffscreenWindow& w, const RowValues& v,
               const std::array<int, kMaxValues>& bars) {
  const std::string& bar = separator();
  const int row = w.get_cursor().row;
  w.set_cursor(row, kNumberColumn);
  w.write_text(v.text[0]);
  for (std::size_t i = 1; i < v.count; ++i) {
    w.set_cursor(row, bars[i]);
    w.write_text(bar);
    w.write_text(v.text[i]);
  }
  w.set_cursor(row, 0);
  w.write_text(bar);
  w.set_cursor(row, kRightBorder);
  w.write_text(bar);
  w.write_newline();
}

// On the bottom row every value is written from its own column of that row, so each adds
// a line for every time it passes the last column; the newline ends the last line.
std::optional<std::size_t> count_row(const RowValues& v, const std::array<int, kMaxValues>& bars) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < v.count; ++i) {
    const std::string_view t = v.text[i];
    for (const char c : t) {
      if (c == '\r' || c == '\n' || c == '\t') return std::nullopt;
    }
    const std::size_t start = i == 0 ? kNumberColumn : static_cast<std::size_t>(bars[i] + 1);
    lines += (start + t.size()) / kWidth;
  }
  return lines;
}

// Whether a text could stand in a number's text: digits, signs, the point and the
// exponent's letter.
bool could_be_in_a_number(std::string_view needle) {
  return needle.find_first_not_of("0123456789-+.e") == std::string_view::npos;
}

// The records of a store by their place in it, for a view that makes their lines when
// they come into view: a pointer to every 64th, and the one asked for last.
template <class R>
class RecordsByPlace {
 public:
  explicit RecordsByPlace(const store::RecordStore<R>& s) : store_(s) {
    std::size_t i = 0;
    for (const R* r = s.first(); r != nullptr; r = s.next_of(*r), ++i) {
      if (i % kStep == 0) marks_.push_back(r);
    }
    size_ = i;
  }
  std::size_t size() const { return size_; }
  const R& at(std::size_t i) {
    if (last_ == nullptr || i < last_place_ || i - last_place_ >= kStep) {
      last_place_ = i - i % kStep;
      last_ = marks_[i / kStep];
    }
    for (; last_place_ < i; ++last_place_) last_ = store_.next_of(*last_);
    return *last_;
  }

 private:
  static constexpr std::size_t kStep = 64;
  const store::RecordStore<R>& store_;
  std::vector<const R*> marks_;
  std::size_t size_ = 0;
  const R* last_ = nullptr;
  std::size_t last_place_ = 0;
};

// The records whose rows take more than one line from a blank bottom row, by their places:
// told by the table's layout in store order, so that a layout of the view's order counts
// no record again (a record looked up by its place in another order costs a walk).
class TallPlaces {
 public:
  template <class Measure>
  void take(const pager::Layout& store_order, Measure lines_of_early) {
    tall_.assign(store_order.item_count(), false);
    for (std::size_t p = 0; p < store_order.first_steady_item() && p < store_order.item_count(); ++p) {
      const std::size_t lines = lines_of_early(p);
      if (lines != 1) add(p, lines);
    }
    for (const auto& [place, lines] : store_order.tall_items()) add(place, lines);
    ready_ = true;
  }
  bool ready() const { return ready_; }
  // The tall records of a view, by their items in it.
  std::vector<std::pair<std::size_t, std::size_t>> in_order(const views::View& view) const {
    if (!view.in_use()) return lines_;
    std::vector<std::pair<std::size_t, std::size_t>> items;
    if (lines_.empty()) return items;
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (tall_[view.place(i)]) items.emplace_back(i, lines(view.place(i)));
    }
    return items;
  }
  std::size_t lines(std::size_t place) const {
    if (!tall_[place]) return 1;
    return std::lower_bound(lines_.begin(), lines_.end(), std::pair<std::size_t, std::size_t>(place, 0))->second;
  }

 private:
  void add(std::size_t place, std::size_t lines) {
    tall_[place] = true;
    lines_.emplace_back(place, lines);
  }
  bool ready_ = false;
  std::vector<bool> tall_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // by place
};

// A record's number columns as numbers, by their place in the order of writing.
double number_of(const store::Supplier& s, std::size_t c) {
  switch (c) {
    case 0: return s.number;
    case 4: return s.min_lot;
    case 5: return s.quantity;
    case 6: return s.price;
    default: return s.term;
  }
}

double number_of(const store::Buyer& b, std::size_t c) {
  switch (c) {
    case 0: return b.number;
    case 4: return b.required_lot;
    case 5: return b.price;
    default: return b.term;
  }
}

// The columns as the view knows them: the number, the firm, the goods, the producer, then
// the numbers of the record's kind.
template <class R>
views::Columns columns_of(const store::RecordStore<R>& records, std::size_t count) {
  constexpr bool suppliers = std::is_same_v<R, store::Supplier>;
  views::Columns c;
  c.records = count;
  if constexpr (suppliers) {
    c.names = {"No", "фирма"_cp, "товар"_cp, "производитель"_cp, "партия"_cp, "кол-во"_cp, "цена"_cp, "срок"_cp};
  } else {
    c.names = {"No", "фирма"_cp, "товар"_cp, "производитель"_cp, "партия"_cp, "цена"_cp, "срок"_cp};
  }
  c.kinds.assign(c.names.size(), views::Kind::number);
  for (std::size_t k = 1; k <= 3; ++k) c.kinds[k] = views::Kind::text;
  const store::RecordStore<R>* s = &records;
  c.each_number = [s](std::size_t column, const std::function<void(std::size_t, double)>& f) {
    std::size_t i = 0;
    for (const R* r = s->first(); r != nullptr; r = s->next_of(*r)) f(i++, number_of(*r, column));
  };
  c.each_text = [s](std::size_t column, const std::function<void(std::size_t, std::string_view)>& f) {
    std::size_t i = 0;
    for (const R* r = s->first(); r != nullptr; r = s->next_of(*r)) {
      switch (column) {
        case 1: f(i++, r->firm); break;
        case 2: f(i++, r->goods); break;
        case 3: f(i++, r->producer); break;
        default: {
          RowValues v;
          values_of(*r, v);
          f(i++, v.text[column]);
        }
      }
    }
  };
  c.each_holding = [s](std::string_view needle, const std::function<void(std::size_t)>& f) {
    RecordFind find;
    std::size_t i = 0;
    for (const R* r = s->first(); r != nullptr; r = s->next_of(*r), ++i) {
      if (find.holds(*r, needle)) f(i);
    }
  };
  return c;
}

// The labels of the edit forms, each value beside its own.
const std::vector<std::string>& whole_record_labels(bool suppliers) {
  static const std::vector<std::string> supplier_labels = {
      "  Порядковый номер поставщика  : "_cp, "  Фирма                        : "_cp,
      "  Товар                        : "_cp, "  Производитель                : "_cp,
      "  Минимальная партия           : "_cp, "  Колличество на складе        : "_cp,
      "  Цена за единицу товара       : "_cp, "  Сроки поставки               : "_cp};
  static const std::vector<std::string> buyer_labels = {
      "  Порядковый номер покупателя  : "_cp, "  Фирма                        : "_cp,
      "  Товар                        : "_cp, "  Производитель                : "_cp,
      "  Необходимая партия           : "_cp, "  Цена за единицу товара       : "_cp,
      "  Сроки поставки               : "_cp};
  return suppliers ? supplier_labels : buyer_labels;
}

// A record whole in a box over the table: every value beside its label, a long one
// wrapped under itself; any key closes the box.
template <class R>
void show_whole_record(const R& r) {
  const std::vector<std::string>& labels = whole_record_labels(std::is_same_v<R, store::Supplier>);
  RowValues v;
  values_of(r, v);
  constexpr int kWide = 78;
  const std::size_t indent = labels[0].size(), room = static_cast<std::size_t>(kWide - 1) - indent;
  std::vector<std::string> rows;
  rows.emplace_back();
  for (std::size_t i = 0; i < v.count; ++i) {
    std::string value(v.text[i]);
    // Control characters would move the cursor: they show as blanks.
    for (char& ch : value) {
      if (static_cast<std::uint8_t>(ch) < 32) ch = ' ';
    }
    std::size_t at = 0;
    do {
      rows.push_back((at == 0 ? labels[i] : std::string(indent, ' ')) + value.substr(at, room));
      at += room;
    } while (at < value.size());
  }
  rows.emplace_back();
  rows.push_back(std::string(26, ' ') + "Нажмите на любую клавишу"_cp);
  constexpr int kMostRows = 23;
  const int shown = std::min(static_cast<int>(rows.size()), kMostRows);
  console::open_window(17, 0x1F, 0x1A, "", (25 - (shown + 2)) / 2, 0, shown + 2, 80);
  for (int k = 0; k < shown; ++k) {
    // The prompt stays on the last row when the values need more rows than there are.
    const std::string& row = k + 1 == shown ? rows.back() : rows[static_cast<std::size_t>(k)];
    console::set_cursor(k, 0);
    console::write_text(row);
  }
  console::set_cursor(shown - 1, 50);
  if (console::read_key() == 0) console::read_key();
  console::remove_window();
}

template <class R>
void show_table(const TableTexts& texts, const store::RecordStore<R>& records,
                const std::array<int, kMaxValues>& bars) {
  static const std::string press_key = "Нажмите на любую клавишу"_cp;
  console::open_window(16, 0x1F, 0x1A, texts.title, 0, 0, 25, 80);
  RecordsByPlace<R> places(records);
  // The view of the table: store order until the operator sorts or filters.
  views::View view(columns_of(records, places.size()));
  TallPlaces tall;
  auto record = [&](std::size_t i) -> const R& { return places.at(view.place(i)); };
  auto writing = [&] {
    pager::Writing w;
    w.head = [&](console::OffscreenWindow& win) {
      for (const std::string& line : texts.header) {
        win.write_text(line);
        win.write_newline();
      }
    };
    w.items = view.size();
    w.write_item = [&](std::size_t i, console::OffscreenWindow& win) {
      RowValues v;
      values_of(record(i), v);
      write_row(win, v, bars);
    };
    if (tall.ready()) w.tall_items = [&] { return tall.in_order(view); };
    w.count_item = [&](std::size_t i) {
      RowValues v;
      values_of(record(i), v);
      return count_row(v, bars);
    };
    w.tail = [&](console::OffscreenWindow& win) {
      win.write_text(texts.closing);
      win.write_newline();
      win.set_cursor(win.rows() - 1, 26);
      win.write_text(press_key);
    };
    return w;
  };
  std::optional<pager::Layout> layout;
  layout.emplace(writing());
  layout->show_last_screen();
  const int rows = layout->rows(), cols = layout->cols();

  pager::Find find;
  RecordFind record_find;
  // In another order than the store's, the records a text is found in are told once for
  // the text, walking the store in its order (a record looked up by its place in another
  // order costs a walk): a bit a record while the text is the same.
  std::string holding_needle;
  std::vector<bool> holding;
  find.item_holds = [&](std::size_t i, std::string_view needle) {
    if (!view.in_use()) return record_find.holds(record(i), needle);
    if (holding.empty() || holding_needle != needle) {
      holding_needle.assign(needle);
      holding.assign(places.size(), false);
      std::size_t place = 0;
      for (const R* r = records.first(); r != nullptr; r = records.next_of(*r), ++place) {
        if (record_find.holds(*r, needle)) holding[place] = true;
      }
    }
    return static_cast<bool>(holding[view.place(i)]);
  };
  pager::Extras extras;
  // The same for a number.
  std::optional<std::int16_t> numbered_as;
  std::vector<bool> numbered;
  extras.item_numbered = [&](std::size_t i, std::int16_t number) {
    if (!view.in_use()) return record(i).number == number;
    if (numbered_as != number) {
      numbered_as = number;
      numbered.assign(places.size(), false);
      std::size_t place = 0;
      for (const R* r = records.first(); r != nullptr; r = records.next_of(*r), ++place) {
        if (r->number == number) numbered[place] = true;
      }
    }
    return static_cast<bool>(numbered[view.place(i)]);
  };
  extras.show_item = [&](std::size_t i) { show_whole_record(record(i)); };
  constexpr std::uint8_t kSort = 60, kFilter = 62;  // F2, F4
  extras.handed_back = {kSort, kFilter};
  pager::Standing standing;
  for (;;) {
    extras.in_force = view.in_force();
    extras.whole.reset();
    if (view.in_use()) extras.whole = places.size();
    if (pager::browse(*layout, find, extras, standing) != pager::BrowseEnd::handed_back) break;
    if (!tall.ready()) {
      // Still the layout in store order: the first records, written on the full window,
      // are measured on a row of their own.
      console::OffscreenWindow row(1, cols);
      tall.take(*layout, [&](std::size_t place) {
        row.clear();
        RowValues v;
        values_of(places.at(place), v);
        write_row(row, v, bars);
        return row.scrolled_rows();
      });
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t anchor = standing.first_in_view ? view.place(*standing.first_in_view) : kNone;
    const bool sorting = standing.key == kSort;
    const std::optional<std::string> typed = pager::ask(*layout, sorting ? "Сортировать по: "_cp : "Отобрать: "_cp);
    standing.drawn = true;
    if (!typed) continue;
    bool done = false;
    if (sorting) {
      const std::optional<std::int16_t> column = typed->empty() ? 0 : console::integer_of_entry(*typed);
      done = column && *column >= 0 && view.sort(static_cast<std::size_t>(*column));
    } else {
      done = view.filter(*typed);
    }
    if (!done) {
      console::play_tone(70, 294);  // the error beep
      continue;
    }
    layout.emplace(writing(), console::OffscreenWindow(rows, cols));
    // The slice starts where the record first in view before stands now, when the view
    // still holds it; else the view's last screen.
    standing.top.reset();
    if (anchor != kNone) {
      if (const std::optional<std::size_t> item = view.item_of(anchor)) standing.top = layout->first_line_of(*item);
    }
  }
  console::remove_window();
}

}  // namespace

void show_view(std::int16_t choice) {
  switch (choice) {
    case 1:
      show_supplier_table();
      break;
    case 2:
      show_buyer_table();
      break;
    case 3:
      show_network();
      break;
    default:
      break;
  }
}

void write_supplier_row(console::OffscreenWindow& w, const store::Supplier& s) {
  RowValues v;
  values_of(s, v);
  write_row(w, v, kSupplierBars);
}

std::optional<std::size_t> count_supplier_row(const store::Supplier& s) {
  RowValues v;
  values_of(s, v);
  return count_row(v, kSupplierBars);
}

template <class R>
bool RecordFind::holds(const R& r, std::string_view needle) {
  if (needle != needle_ || !ready_) prepare(needle);
  if (text::contains_folded(r.firm, needle) || name_holds(r.goods) || name_holds(r.producer)) return true;
  if (!numbers_) return false;
  if constexpr (std::is_same_v<R, store::Supplier>) {
    if (integer_holds(r.number) || integer_holds(r.min_lot) || integer_holds(r.quantity)) return true;
  } else {
    if (integer_holds(r.number) || integer_holds(r.required_lot)) return true;
  }
  return integer_holds(r.term) || text::contains_folded(price_text(r.price), needle);
}
bool RecordFind::holds(const store::Supplier& s, std::string_view needle) { return holds<store::Supplier>(s, needle); }
bool RecordFind::holds(const store::Buyer& b, std::string_view needle) { return holds<store::Buyer>(b, needle); }

void RecordFind::prepare(std::string_view needle) {
  needle_.assign(needle);
  ready_ = true;
  numbers_ = could_be_in_a_number(needle);
  names_.assign(store::SharedText::count(), kUnknown);
  integers_.clear();
  if (!numbers_) return;
  integers_.resize(65536);
  for (int v = -32768; v <= 32767; ++v) {
    integers_[static_cast<std::size_t>(v + 32768)] =
        text::contains_folded(integer_text(static_cast<std::int16_t>(v)), needle);
  }
}

bool RecordFind::name_holds(const store::SharedText& name) {
  const std::uint32_t id = name.id();
  if (id >= names_.size()) return text::contains_folded(name, needle_);  // a name made since
  if (names_[id] == kUnknown) names_[id] = text::contains_folded(name, needle_) ? kYes : kNo;
  return names_[id] == kYes;
}

void show_supplier_table() { show_table(supplier_texts(), store::supplier_store, kSupplierBars); }

void show_buyer_table() { show_table(buyer_texts(), store::buyer_store, kBuyerBars); }

}  // namespace network
