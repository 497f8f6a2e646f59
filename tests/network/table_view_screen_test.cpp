// The tables answering questions, through the whole program: a sorted or filtered view is
// the table that would be written from its records in that order (its first and last
// screens alike), the slice after a sort starts at the record that was first in view, the
// whole record over the table, the finds forward and back, going to a number; the stores
// and files stay as they were, and the next opening is store order again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "network/screens.h"
#include "support/screen_run.h"

using screen_test::interior;
using screen_test::run;
using namespace view_test;

// Named: built together with the other view tests, whose helpers live in their files'
// anonymous namespaces.
namespace sorted_views {

struct Sup {
  int number;
  std::string firm, goods, producer;  // UTF-8
  int min_lot, quantity;
  std::string price;  // as written in the file and shown
  int term;

  std::string line() const {
    return "поставщик(" + std::to_string(number) + ",\"" + firm + "\",\"" + goods + "\",\"" + producer + "\"," +
           std::to_string(min_lot) + "," + std::to_string(quantity) + "," + price + "," + std::to_string(term) + ")";
  }
};

const std::string kLongFirm = std::string(70, 'z') + "ДлинноеИмя";  // 80 letters: wraps

// 30 suppliers of a few goods at a few prices; the 12th has a firm of 80 letters, the 20th
// a term of 1000, the 5th and the 23rd both bear the number 17.
std::vector<Sup> suppliers() {
  const std::vector<std::string> goods = {"Сахар", "мука", "Ёлки", "елки", "Sugar", "сахар-песок"};
  const std::vector<std::string> prices = {"12.5", "3", "7.25", "12.5", "100", "3"};
  std::vector<Sup> s;
  for (int i = 1; i <= 30; ++i) {
    s.push_back(Sup{i == 5 || i == 23 ? 17 : i, i == 12 ? kLongFirm : "Фирма " + std::to_string(31 - i),
                    goods[static_cast<std::size_t>(i * 7 % 6)], i % 2 ? "Завод" : "комбинат", 10 + i % 3,
                    100 * (i % 4), prices[static_cast<std::size_t>(i % 6)], i == 20 ? 1000 : i % 9});
  }
  return s;
}

screen_test::Setup setup_of(const std::vector<Sup>& recs) {
  auto setup = with_files({}, {}, {});
  std::vector<std::string> lines;
  for (const Sup& r : recs) lines.push_back(r.line());
  setup.files["kurs1.dat"] = data_file(lines);
  return setup;
}

// The model's order of letters: the Russian alphabet, then the Latin one; others first.
int rank_of(char32_t c) {
  static const std::u32string capitals = U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const std::u32string small = U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz";
  const std::size_t at = std::min(capitals.find(c), small.find(c));
  return at == std::u32string::npos ? static_cast<int>(c) : 100000 + static_cast<int>(at);
}

std::u32string u32(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

bool text_less(const std::string& a, const std::string& b) {
  const std::u32string x = u32(a), y = u32(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [](char32_t p, char32_t q) { return rank_of(p) < rank_of(q); });
}

// A plain stable sort by column c (1 the number ... 8 the term).
void sort_by(std::vector<Sup>& recs, int c, bool descending = false) {
  auto less = [c](const Sup& a, const Sup& b) {
    switch (c) {
      case 1: return a.number < b.number;
      case 2: return text_less(a.firm, b.firm);
      case 3: return text_less(a.goods, b.goods);
      case 4: return text_less(a.producer, b.producer);
      case 5: return a.min_lot < b.min_lot;
      case 6: return a.quantity < b.quantity;
      case 7: return std::stod(a.price) < std::stod(b.price);
      default: return a.term < b.term;
    }
  };
  std::stable_sort(recs.begin(), recs.end(), [&](const Sup& a, const Sup& b) { return descending ? less(b, a) : less(a, b); });
}

// Small letters, and е for ё: the find's folding of the texts of these tables.
std::u32string folded(const std::string& utf8) {
  std::u32string s = u32(utf8);
  for (char32_t& c : s) {
    if (c >= U'A' && c <= U'Z') c += 32;
    if (c >= U'А' && c <= U'Я') c += 32;
    if (c == U'Ё' || c == U'ё') c = U'е';
  }
  return s;
}

std::vector<std::string> texts_of(const Sup& r) {
  return {std::to_string(r.number), r.firm, r.goods, r.producer, std::to_string(r.min_lot),
          std::to_string(r.quantity), r.price, std::to_string(r.term)};
}

// A plain filter: the records with the text in one of their values (column c alone, from 1).
void keep(std::vector<Sup>& recs, const std::string& text, int c = 0) {
  const std::u32string needle = folded(text);
  std::erase_if(recs, [&](const Sup& r) {
    const std::vector<std::string> values = texts_of(r);
    for (int k = 0; k < 8; ++k) {
      if ((c == 0 || c == k + 1) && folded(values[static_cast<std::size_t>(k)]).find(needle) != std::u32string::npos)
        return false;
    }
    return true;
  });
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The first cells of a row that begins with the number n (of at most two digits).
std::string number_cell(int n) {
  const std::string t = std::to_string(n);
  return "║" + t + (t.size() == 1 ? " " : "") + "║";
}

void expect_same_lines(const screen_test::Run& a, const screen_test::Run& b, const std::string& trace) {
  ASSERT_EQ(a.status, 3) << trace << "\n" << a.dump();
  ASSERT_EQ(b.status, 3) << trace << "\n" << b.dump();
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(interior(a, row), interior(b, row)) << trace << ", row " << row << "\n" << a.dump() << b.dump();
  }
}

// The view after `keys` has the first and last screens of the table written from `expected`.
void expect_view(const std::string& keys, const std::vector<Sup>& expected, const std::string& in_force) {
  const auto table = setup_of(suppliers());
  const auto reference = setup_of(expected);
  auto last = run(kSupplierTable + keys + "{End}", table);
  expect_same_lines(last, run(kSupplierTable, reference), keys + " {End}");
  auto first = run(kSupplierTable + keys + "{Home}", table);
  expect_same_lines(first, run(kSupplierTable + "{Home}", reference), keys + " {Home}");
  const std::string prompt = interior(first, 22);
  EXPECT_TRUE(starts(prompt, " " + in_force)) << keys << "\n" << first.dump();
  EXPECT_NE(prompt.find("Нажмите на любую клавишу"), std::string::npos) << keys;
  if (!in_force.empty()) {
    const std::string whole = " (" + std::to_string(suppliers().size()) + ")";
    EXPECT_EQ(prompt.substr(prompt.size() - whole.size()), whole) << keys << "\n" << first.dump();
  }
}

TEST(TableView, ASortedOrFilteredViewIsTheTableOfItsRecordsInThatOrder) {
  struct Case {
    std::string keys;
    std::function<void(std::vector<Sup>&)> model;
    std::string in_force;
  };
  const std::vector<Case> cases = {
      {"{F2}7{Enter}", [](auto& v) { sort_by(v, 7); }, "цена↑"},
      {"{F2}7{Enter}{F2}7{Enter}", [](auto& v) { sort_by(v, 7, true); }, "цена↓"},
      // By price, then by goods: the goods in order, each goods' offers by price.
      {"{F2}7{Enter}{F2}3{Enter}", [](auto& v) { sort_by(v, 7); sort_by(v, 3); }, "товар↑"},
      {"{F2}2{Enter}", [](auto& v) { sort_by(v, 2); }, "фирма↑"},
      {"{F2}1{Enter}{F2} 8 {Enter}", [](auto& v) { sort_by(v, 1); sort_by(v, 8); }, "срок↑"},
      {"{F2}4{Enter}{F2}{Enter}", [](auto&) {}, ""},
      {"{F2}6{Enter}{F2}0{Enter}", [](auto&) {}, ""},
      {"{F4}сахар{Enter}", [](auto& v) { keep(v, "сахар"); }, "\"сахар\""},
      {"{F4}ЁЛКИ{Enter}", [](auto& v) { keep(v, "елки"); }, "\"елки\""},
      {"{F4}12.5{Enter}", [](auto& v) { keep(v, "12.5"); }, "\"12.5\""},
      {"{F4}3:сах{Enter}{F4}комб{Enter}", [](auto& v) { keep(v, "сах", 3); keep(v, "комб"); },
       "3:\"сах\" \"комб\""},
      {"{F4}8:1{Enter}", [](auto& v) { keep(v, "1", 8); }, "8:\"1\""},
      {"{F4}сахар{Enter}{F4}{Enter}", [](auto&) {}, ""},
      {"{F4}мука{Enter}{F2}7{Enter}{F2}7{Enter}", [](auto& v) { keep(v, "мука"); sort_by(v, 7, true); },
       "цена↓ \"мука\""},
      {"{F2}7{Enter}{F4}сахар{Enter}{F4}{Enter}", [](auto& v) { sort_by(v, 7); }, "цена↑"},
      {"{F4}нет такого{Enter}", [](auto& v) { v.clear(); }, "\"нет такого\""},
  };
  for (const Case& c : cases) {
    std::vector<Sup> expected = suppliers();
    c.model(expected);
    expect_view(c.keys, expected, c.in_force);
  }
}

TEST(TableView, TheSliceStartsAtTheRecordFirstInViewWhileTheViewHoldsIt) {
  // From the first screen on, the first record in view is the first one: by price it is
  // among the cheapest (3), far from the end, so the slice starts at it.
  std::vector<Sup> by_price = suppliers();
  sort_by(by_price, 7);
  const auto at = std::find_if(by_price.begin(), by_price.end(), [](const Sup& s) { return s.number == 1; });
  ASSERT_NE(at, by_price.end());
  auto r = run(kSupplierTable + "{Home}{F2}7{Enter}", setup_of(suppliers()));
  ASSERT_EQ(r.status, 3) << r.dump();
  const std::string first_row = interior(r, 0);
  EXPECT_TRUE(starts(first_row, number_cell(1))) << r.dump();
  EXPECT_NE(first_row.find("Фирма 30"), std::string::npos) << r.dump();

  // A record the filter leaves out: the view's last screen.
  auto gone = run(kSupplierTable + "{Home}{F4}мука{Enter}", setup_of(suppliers()));
  std::vector<Sup> flour = suppliers();
  keep(flour, "мука");
  expect_same_lines(gone, run(kSupplierTable, setup_of(flour)), "{Home}{F4}мука");

  // Esc at the question leaves the view as it stood.
  auto kept = run(kSupplierTable + "{Home}{Down}{F2}{Esc}", setup_of(suppliers()));
  expect_same_lines(kept, run(kSupplierTable + "{Home}{Down}", setup_of(suppliers())), "{F2}{Esc}");
  // A column the table has not: the error tone and no change.
  auto wrong = run(kSupplierTable + "{Home}{F2}9{Enter}", setup_of(suppliers()));
  expect_same_lines(wrong, run(kSupplierTable + "{Home}", setup_of(suppliers())), "{F2}9");
  EXPECT_EQ(std::count(wrong.tones.begin(), wrong.tones.end(), "294 70"), 1);
}

// The first line of each record of a table written in that order, and the table's lines.
// The 80 letters of the long firm and a term of four digits pass the last column once: on
// the bottom row of the full window that makes a second line; on a row above it, the next
// record's line is the one they pass into. (The table of these tests has no such record on
// the row just above the bottom one, which would leave that row not blank.)
std::vector<std::size_t> first_lines(const std::vector<Sup>& recs, std::size_t& count) {
  std::vector<std::size_t> starts;
  std::size_t line = 6;
  for (const Sup& r : recs) {
    const bool tall = r.firm == kLongFirm || r.term >= 1000;
    EXPECT_FALSE(tall && line == 21) << "a record that passes the last column just above the bottom row";
    starts.push_back(line);
    line += tall && line >= 22 ? 2 : 1;
  }
  count = line + 1;
  return starts;
}

TEST(TableView, TheSliceAfterASortStartsAtTheRecordFirstInViewOrAsNearAsTheEndAllows) {
  const std::vector<Sup> table = suppliers();
  std::size_t count = 0;
  first_lines(table, count);
  const std::size_t last_top = count - 22;
  ASSERT_EQ(last_top, 16u);  // 38 lines: the long firm is written before the window fills
  struct Sort {
    int column;  // 0: the filter
    bool descending;
    std::string filter = {};
  };
  // Each sort or filter starts its slice from where the one before left it.
  const std::vector<std::vector<Sort>> sorts = {
      {{7, false}}, {{2, false}, {2, true}}, {{8, false}}, {{3, false}, {1, false}, {1, true}},
      {{0, false, "сахар"}}, {{7, false}, {0, false, "завод"}}, {{0, false, "2"}, {2, false}},
  };
  std::string downs;
  for (int i = 0; i < 11; ++i) downs += "{Down}";
  struct Before {
    std::string keys;
    std::size_t top;
  };
  const std::vector<Before> befores = {
      {"{Home}", 0}, {"{Home}{Down}{Down}{Down}", 3}, {"{Home}" + downs, 11}, {"{Home}{PgDn}", last_top},
      {"{PgUp}", 0}, {"{Up}", last_top - 1}, {"", last_top},
  };
  for (const std::vector<Sort>& steps : sorts) {
    for (const Before& before : befores) {
      std::vector<Sup> order = table;
      std::size_t top = before.top;
      std::string keys = before.keys;
      for (const Sort& step : steps) {
        keys += step.column == 0 ? "{F4}" + step.filter + "{Enter}" : "{F2}" + std::to_string(step.column) + "{Enter}";
        // The first record whose first line is in view: past one whose first line is above.
        std::size_t lines = 0;
        const std::vector<std::size_t> starts = first_lines(order, lines);
        std::size_t anchor = 0;
        while (anchor + 1 < order.size() && starts[anchor] < top) ++anchor;
        const std::string firm = order[anchor].firm;
        if (step.column == 0) {
          keep(order, step.filter);
        } else {
          sort_by(order, step.column, step.descending);
        }
        const std::vector<std::size_t> sorted_starts = first_lines(order, lines);
        const std::size_t view_last_top = lines > 22 ? lines - 22 : 0;
        const auto at = std::find_if(order.begin(), order.end(), [&](const Sup& s) { return s.firm == firm; });
        // A record the filter left out: the view's last screen.
        top = at == order.end() ? view_last_top
                                : std::min(sorted_starts[static_cast<std::size_t>(at - order.begin())], view_last_top);
      }
      std::string reference = "{Home}";
      for (std::size_t i = 0; i < top; ++i) reference += "{Down}";
      expect_same_lines(run(kSupplierTable + keys, setup_of(table)), run(kSupplierTable + reference, setup_of(order)),
                        keys);
    }
  }
}

// The row of the interior whose line is marked, -1 for none.
int marked_row(const screen_test::Run& r) {
  int marked = -1;
  for (int row = 0; row < 22; ++row) {
    if (r.attr(row + 1, 10) == 0x71) marked = row;
  }
  return marked;
}

TEST(TableView, FindsGoBackAndForthInTheViewsOrder) {
  // By price, the offers of "сахар" in the view's order; the finds go from one to the
  // next, and round past either end.
  std::vector<Sup> by_price = suppliers();
  sort_by(by_price, 7);
  std::vector<int> sugar;  // numbers of the records holding "сахар", in the view's order
  for (const Sup& s : by_price) {
    if (folded(s.goods).find(folded("сахар")) != std::u32string::npos) sugar.push_back(s.number);
  }
  ASSERT_GE(sugar.size(), 3u);
  const std::size_t n = sugar.size();
  struct Case {
    std::string keys;
    std::size_t found;  // index into sugar
  };
  const std::vector<Case> cases = {
      {"{Home}{F7}сахар{Enter}", 0},
      {"{Home}{F7}сахар{Enter}{Shift-F7}", 1},
      {"{Home}{F7}сахар{Enter}{Shift-F7}{Shift-F7}{Alt-F7}", 1},
      {"{Home}{F7}сахар{Enter}{Alt-F7}", n - 1},
      {"{Home}{F7}сахар{Enter}{Alt-F7}{Alt-F7}", n - 2},
      {"{Home}{F7}сахар{Enter}{Alt-F7}{Shift-F7}", 0},
      {"{Home}{F7}сахар{Enter}{F7}{Enter}{Shift-F7}", 2},
  };
  for (const Case& c : cases) {
    auto r = run(kSupplierTable + "{F2}7{Enter}" + c.keys, setup_of(suppliers()));
    ASSERT_EQ(r.status, 3) << c.keys << "\n" << r.dump();
    const int row = marked_row(r);
    ASSERT_GE(row, 0) << c.keys << "\n" << r.dump();
    EXPECT_TRUE(starts(interior(r, row), number_cell(sugar[c.found]))) << c.keys << " " << sugar[c.found] << "\n" << r.dump();
    EXPECT_EQ(std::count(r.tones.begin(), r.tones.end(), "294 70"), 0) << c.keys;
  }
  // Shift-F7 before any text asks for one, as F7 does.
  auto asked = run(kSupplierTable + "{Shift-F7}", setup_of(suppliers()));
  EXPECT_TRUE(starts(interior(asked, 22), "Найти:")) << asked.dump();
}

TEST(TableView, FiveGoesToANumberAndOnToItsNextRecord) {
  std::vector<Sup> by_term = suppliers();
  sort_by(by_term, 8);
  // The two records numbered 17 in the view's order: their firms.
  std::vector<std::string> firms;
  for (const Sup& s : by_term) {
    if (s.number == 17) firms.push_back(s.firm);
  }
  ASSERT_EQ(firms.size(), 3u);  // the 17th, and the 5th and the 23rd
  struct Case {
    std::string keys;
    std::size_t which;
  };
  const std::vector<Case> cases = {
      {"{F5}17{Enter}", 0}, {"{F5}17{Enter}{F5}{Enter}", 1}, {"{F5}17{Enter}{F5}{Enter}{F5}{Enter}", 2},
      {"{F5}17{Enter}{F5}{Enter}{F5}{Enter}{F5}{Enter}", 0}, {"{F5}17{Enter}{F5}{Enter}{F5}17{Enter}", 0},
  };
  for (const Case& c : cases) {
    auto r = run(kSupplierTable + "{F2}8{Enter}" + c.keys, setup_of(suppliers()));
    ASSERT_EQ(r.status, 3) << c.keys << "\n" << r.dump();
    const int row = marked_row(r);
    ASSERT_GE(row, 0) << c.keys << "\n" << r.dump();
    EXPECT_TRUE(starts(interior(r, row), number_cell(17))) << c.keys << "\n" << r.dump();
    EXPECT_NE(interior(r, row).find(u32(firms[c.which]).size() > 12 ? "zzzz" : firms[c.which]), std::string::npos)
        << c.keys << "\n" << r.dump();
  }
  // At the top unless the end is near: the first record of number 2 in store order.
  auto two = run(kSupplierTable + "{F5}2{Enter}", setup_of(suppliers()));
  EXPECT_EQ(marked_row(two), 0) << two.dump();
  EXPECT_TRUE(starts(interior(two, 0), number_cell(2))) << two.dump();
  for (const std::string missing : {"99", "abc", "", "-"}) {
    auto none = run(kSupplierTable + "{F5}" + missing + "{Enter}", setup_of(suppliers()));
    EXPECT_TRUE(starts(interior(none, 22), " Не найдено")) << missing << "\n" << none.dump();
    EXPECT_EQ(std::count(none.tones.begin(), none.tones.end(), "294 70"), 1) << missing;
  }
}

TEST(TableView, ThreeShowsTheRecordWholeAndLeavesTheViewAsItWas) {
  const std::string keys = kSupplierTable + "{Home}{F7}длинное{Enter}";
  auto box = run(keys + "{F3}", setup_of(suppliers()));
  ASSERT_EQ(box.status, 3) << box.dump();
  std::string all;
  for (int row = 0; row < 25; ++row) all += box.row(row) + "\n";
  const std::string label = "  Фирма                        : ";
  EXPECT_NE(all.find("  Порядковый номер поставщика  : 12"), std::string::npos) << box.dump();
  EXPECT_NE(all.find(label + std::string(44, 'z') + " │"), std::string::npos) << box.dump();
  EXPECT_NE(all.find("│" + std::string(33, ' ') + std::string(26, 'z') + "ДлинноеИмя"), std::string::npos) << box.dump();
  EXPECT_NE(all.find("  Сроки поставки               : 3"), std::string::npos) << box.dump();
  EXPECT_NE(all.find("  Цена за единицу товара       : 12.5"), std::string::npos) << box.dump();
  EXPECT_NE(all.find("  Колличество на складе        : 0"), std::string::npos) << box.dump();

  // Any key closes it: the screen is the one before, the mark of the find included.
  auto before = run(keys, setup_of(suppliers()));
  auto after = run(keys + "{F3}{Esc}", setup_of(suppliers()));
  ASSERT_EQ(after.status, 3) << after.dump();
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(after.row(row), before.row(row)) << row << "\n" << after.dump();
    for (int col = 0; col < 80; ++col) EXPECT_EQ(after.attr(row, col), before.attr(row, col)) << row << " " << col;
  }
  // Without a find, the first record whose first line is in view.
  auto first = run(kSupplierTable + "{Home}{F3}", setup_of(suppliers()));
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += first.row(row) + "\n";
  EXPECT_NE(shown.find("  Фирма                        : Фирма 30"), std::string::npos) << first.dump();
}

TEST(TableView, NothingChangesInTheFilesAndTheNextOpeningIsStoreOrder) {
  const auto table = setup_of(suppliers());
  const std::string kurs1 = table.files.at("kurs1.dat");
  // Sorted and filtered, then left with a key that ends the view, and opened again.
  auto again = run(kSupplierTable + "{F2}7{Enter}{F4}сахар{Enter}{F2}3{Enter}{Esc}1{Enter}", table);
  auto fresh = run(kSupplierTable, table);
  expect_same_lines(again, fresh, "opened again");
  EXPECT_EQ(interior(again, 22), kPressKey) << again.dump();
  EXPECT_EQ(again.file("kurs1.dat"), kurs1);
  // And through the end of the program, which saves the registers.
  auto ended = run(kSupplierTable + "{F2}2{Enter}{F4}завод{Enter}{F10}4{Enter}5{Enter}", table);
  EXPECT_EQ(ended.file("kurs1.dat"), kurs1) << ended.dump();
}

TEST(TableView, TheBuyerTableSortsByItsSevenColumns) {
  // Buyers by price, the dearest first: column 6 is the price here, and there is no 8th.
  std::vector<std::string> buyers, by_price;
  const int prices[] = {5, 9, 1, 9, 3};
  for (int i = 0; i < 5; ++i) {
    buyers.push_back("покупатель(" + std::to_string(i + 1) + ",\"Покупатель " + std::to_string(i + 1) +
                     "\",\"Сахар\",\"Завод\",10," + std::to_string(prices[i]) + ",7)");
  }
  for (int i : {1, 3, 0, 4, 2}) by_price.push_back(buyers[static_cast<std::size_t>(i)]);
  auto sorted = run(kBuyerTable + "{F2}6{Enter}{F2}6{Enter}", with_files({}, buyers, {}));
  expect_same_lines(sorted, run(kBuyerTable, with_files({}, by_price, {})), "buyers by price");
  EXPECT_TRUE(starts(interior(sorted, 22), " цена↓")) << sorted.dump();
  auto eighth = run(kBuyerTable + "{F2}8{Enter}", with_files({}, buyers, {}));
  expect_same_lines(eighth, run(kBuyerTable, with_files({}, buyers, {})), "buyers by an 8th column");
  EXPECT_EQ(std::count(eighth.tones.begin(), eighth.tones.end(), "294 70"), 1);
}

// Random tables and random keys, against the model: the view's first and last screens and
// its count after every run.
TEST(TableView, RandomRunsAgreeWithThePlainSortAndFilter) {
  std::mt19937 random(104);
  const std::vector<std::string> goods = {"Сахар", "сахар-песок", "Мука", "ёлки", "Елки", "Sugar"};
  const std::vector<std::string> texts = {"сах", "ел", "3", "2:фирма 1", "5", "zz"};
  for (int round = 0; round < 12; ++round) {
    std::vector<Sup> table;
    const int count = 5 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      std::string firm = "Фирма " + std::to_string(random() % 20);
      if (random() % 8 == 0) firm += std::string(70, 'x');
      table.push_back(Sup{static_cast<int>(random() % 12), firm, goods[random() % goods.size()],
                          random() % 2 ? "Завод" : "комбинат", static_cast<int>(random() % 3),
                          static_cast<int>(random() % 3), std::to_string(random() % 4), static_cast<int>(random() % 5)});
    }
    std::vector<Sup> whole = table;  // as the sorts left the whole
    std::vector<std::pair<std::string, int>> filters;
    int last = 0;
    bool down = false;
    std::string keys;
    for (int step = 0; step < 8; ++step) {
      const unsigned what = random() % 8;
      if (what < 4) {
        const int c = static_cast<int>(random() % 9);
        keys += "{F2}" + (c == 0 ? std::string() : std::to_string(c)) + "{Enter}";
        if (c == 0) {
          whole = table;
          last = 0;
        } else {
          down = c == last ? !down : false;
          last = c;
          sort_by(whole, c, down);
        }
      } else if (what < 6) {
        const std::string t = texts[random() % texts.size()];
        keys += "{F4}" + t + "{Enter}";
        const std::size_t colon = t.find(':');
        filters.push_back(colon == std::string::npos ? std::pair(t, 0) : std::pair(t.substr(colon + 1), std::stoi(t)));
      } else if (what < 7) {
        keys += "{F4}{Enter}";
        filters.clear();
      } else {
        // (Shift-F7 and Alt-F7 before any text would ask for one.)
        const std::vector<std::string> moves = {"{PgUp}", "{Home}", "{Down}", "{End}", "{F7}сах{Enter}",
                                                "{F7}сах{Enter}{Alt-F7}", "{F7}ел{Enter}{Shift-F7}{Shift-F7}",
                                                "{F5}3{Enter}", "{F5}{Enter}", "{F3}{Esc}"};
        keys += moves[random() % moves.size()];
      }
    }
    std::vector<Sup> expected = whole;
    for (const auto& [t, c] : filters) keep(expected, t, c);
    const auto setup = setup_of(table), reference = setup_of(expected);
    const std::string trace = "round " + std::to_string(round) + ": " + keys;
    expect_same_lines(run(kSupplierTable + keys + "{End}", setup), run(kSupplierTable, reference), trace + "{End}");
    auto home = run(kSupplierTable + keys + "{Home}", setup);
    expect_same_lines(home, run(kSupplierTable + "{Home}", reference), trace + "{Home}");
    EXPECT_EQ(home.file("kurs1.dat"), setup.files.at("kurs1.dat")) << trace;
  }
}

// Random views, then finds forth and back or goings to a number, against the model: the
// record each one ends on, as F3 shows it whole, is the one the model's order gives.
TEST(TableView, RandomFindsAndGoingsToNumbersFollowTheModelsOrder) {
  std::mt19937 random(2027);
  const std::vector<std::string> goods = {"Сахар", "сахар-песок", "Мука", "ёлки", "Елки", "Sugar"};
  for (int round = 0; round < 12; ++round) {
    std::vector<Sup> table;
    const int count = 3 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      // Each firm once, so that the box names the record.
      table.push_back(Sup{static_cast<int>(random() % 6), "Фирма " + std::to_string(100 + i), goods[random() % goods.size()],
                          "Завод", 1, 2, std::to_string(random() % 5), static_cast<int>(random() % 4)});
    }
    std::vector<Sup> view = table;
    std::string keys;
    if (random() % 2) {
      const int c = 1 + static_cast<int>(random() % 8);
      keys += "{F2}" + std::to_string(c) + "{Enter}";
      sort_by(view, c);
    }
    if (random() % 2) {
      keys += "{F4}са{Enter}";
      keep(view, "са");
    }
    // From the header the first find starts at the first record.
    keys += "{Home}";
    std::vector<std::size_t> holders;
    std::string trace;
    std::size_t at = 0;
    if (random() % 2) {
      const std::string text = random() % 2 ? "сах" : "ЕЛК";
      keys += "{F7}" + text + "{Enter}";
      for (std::size_t k = 0; k < view.size(); ++k) {
        if (folded(view[k].goods).find(folded(text)) != std::u32string::npos) holders.push_back(k);
      }
      for (int step = static_cast<int>(random() % 6); step > 0; --step) {
        const bool back = random() % 2;
        keys += back ? "{Alt-F7}" : "{Shift-F7}";
        at = back ? (at + holders.size() - 1) % std::max<std::size_t>(holders.size(), 1) : (at + 1) % std::max<std::size_t>(holders.size(), 1);
      }
    } else {
      const int number = static_cast<int>(random() % 6);
      keys += "{F5}" + std::to_string(number) + "{Enter}";
      for (std::size_t k = 0; k < view.size(); ++k) {
        if (view[k].number == number) holders.push_back(k);
      }
      for (int step = static_cast<int>(random() % 4); step > 0; --step) {
        keys += "{F5}{Enter}";
        at = (at + 1) % std::max<std::size_t>(holders.size(), 1);
      }
    }
    keys += "{F3}";
    auto r = run(kSupplierTable + keys, setup_of(table));
    ASSERT_EQ(r.status, 3) << keys << "\n" << r.dump();
    std::string box;
    for (int row = 0; row < 25; ++row) box += r.row(row) + "\n";
    if (holders.empty()) {
      EXPECT_NE(box.find("Не найдено"), std::string::npos) << round << ": " << keys << "\n" << r.dump();
      continue;
    }
    const Sup& expected = view[holders[at]];
    EXPECT_NE(box.find("  Фирма                        : " + expected.firm + " "), std::string::npos)
        << round << ": " << keys << "\n" << r.dump();
  }
}

}  // namespace sorted_views
