// The view of a register against a model: random runs of sorts and filters on random
// records, each step's view compared with a plain stable sort of the whole list, as the
// operator's sorts shaped it, filtered by every filter in force.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/sanitized.h"
#include "text/cp866.h"
#include "views/views.h"

using namespace text::literals;

namespace {

// One row of the random table. Its place in the vector is its store order, and the model's lists
// hold those places rather than copies of rows.
struct Rec {
  int number;
  std::string firm;  // CP866
  std::string goods;
  int price;
};

// The model's order of letters, written out: the Russian alphabet, then the Latin one.
int rank_of(unsigned char b) {
  static const std::string capitals = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ"_cp;
  static const std::string small = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz"_cp;
  // One index serves both strings, so they must stay equally long and in the same order.
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    if (static_cast<unsigned char>(capitals[i]) == b || static_cast<unsigned char>(small[i]) == b)
      return 1000 + static_cast<int>(i);
  }
  return b;
}

// Texts differing only in case compare equal here, so a stable sort leaves them as they stood; a
// text that begins another comes before it.
bool text_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return rank_of(x) < rank_of(y); });
}

// Columns count from 0 here, while the view's sorts and filters count from 1.
std::string value_text(const Rec& r, std::size_t c) {
  switch (c) {
    case 0: return std::to_string(r.number);
    case 1: return r.firm;
    case 2: return r.goods;
    default: return std::to_string(r.price);
  }
}

// The list stays a permutation of all records: sorts reorder even the rows that filters hide, so
// clearing the filters shows those rows in sorted order too.
struct Model {
  std::vector<std::size_t> list;  // the whole, as the sorts left it
  std::vector<std::pair<int, std::string>> filters;  // column (-1 any), folded text
  int last_column = -1;
  bool descending = false;

  std::vector<std::size_t> view(const std::vector<Rec>& recs) const {
    std::vector<std::size_t> v;
    for (std::size_t p : list) {
      bool pass = true;
      // A record must pass every filter, but for one filter a single matching column is enough.
      // With no filters, pass stays true and the whole list comes back.
      for (const auto& [c, needle] : filters) {
        bool any = false;
        for (std::size_t k = 0; k < 4; ++k) {
          if ((c < 0 || c == static_cast<int>(k)) && text::contains_folded(value_text(recs[p], k), needle)) any = true;
        }
        pass = pass && any;
      }
      if (pass) v.push_back(p);
    }
    return v;
  }
};

// The callbacks hold recs by reference, so the records must outlive the returned columns and any
// view built on them.
views::Columns columns_of(const std::vector<Rec>& recs) {
  views::Columns c;
  c.records = recs.size();
  c.names = {"No", "фирма"_cp, "товар"_cp, "цена"_cp};
  c.kinds = {views::Kind::number, views::Kind::text, views::Kind::text, views::Kind::number};
  c.each_number = [&recs](std::size_t col, const std::function<void(std::size_t, double)>& f) {
    for (std::size_t i = 0; i < recs.size(); ++i) f(i, col == 0 ? recs[i].number : recs[i].price);
  };
  c.each_text = [&recs](std::size_t col, const std::function<void(std::size_t, std::string_view)>& f) {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      const std::string t = value_text(recs[i], col);
      // For a number column the text handed to f lives in t, so it is good only during that call.
      f(i, col == 1 ? std::string_view(recs[i].firm) : col == 2 ? std::string_view(recs[i].goods) : std::string_view(t));
    }
  };
  c.each_holding = [&recs](std::string_view needle, const std::function<void(std::size_t)>& f) {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (text::contains_folded(value_text(recs[i], k), needle)) {
          f(i);
          // Reports a record once even when several of its columns hold the needle.
          break;
        }
      }
    }
  };
  return c;
}

TEST(ViewModel, RandomSortsAndFiltersGiveThePlainSortAndFilter) {
  const std::vector<std::string> words = {"сахар"_cp, "Сахар-песок"_cp, "мука"_cp, "Ёлка"_cp, "ель"_cp,
                                          "Apple", "apple pie", "мука ржаная"_cp, "сахар рафинад"_cp, "10 кг"_cp};
  const std::vector<std::string> texts = {"ах"_cp, "мук"_cp, "ё"_cp, "1", "p", "ар"_cp, "zz", "2:са"_cp,
                                          "1:1", "4:5", "3:ель"_cp};
  // A fixed seed repeats the same runs each time, so a failure can be reproduced.
  std::mt19937 random(20270104);
  for (int run = 0; run < 200; ++run) {
    // From 0 to 39 records, the empty table included. Numbers below 15 and prices below 7 give
    // many ties, which test that the sorts are stable.
    std::vector<Rec> recs(random() % 40);
    for (Rec& r : recs) {
      r = Rec{static_cast<int>(random() % 15), words[random() % words.size()], words[random() % words.size()],
              static_cast<int>(random() % 7)};
    }
    views::View view(columns_of(recs));
    Model model;
    for (std::size_t i = 0; i < recs.size(); ++i) model.list.push_back(i);
    std::string trace;
    for (int step = 0; step < 12; ++step) {
      const unsigned what = random() % 10;
      if (what < 5) {
        const std::size_t c = random() % 5;  // 0 is store order
        trace += " sort " + std::to_string(c);
        ASSERT_TRUE(view.sort(c));
        if (c == 0) {
          // The list holds store places, so sorting the places themselves undoes every earlier
          // sort.
          std::sort(model.list.begin(), model.list.end());
          // Forgetting the column makes the next sort ascend, whichever column it takes.
          model.last_column = -1;
        } else {
          const int col = static_cast<int>(c) - 1;
          // Sorting the same column again turns the direction: up, down, up. Another column starts
          // ascending, and filters in between change nothing here.
          model.descending = model.last_column == col ? !model.descending : false;
          model.last_column = col;
          const bool down = model.descending;
          auto less = [&](std::size_t a, std::size_t b) {
            // Swapping the operands, rather than reversing the result, keeps equal records in
            // their earlier order when descending.
            const Rec &x = recs[down ? b : a], &y = recs[down ? a : b];
            if (col == 0) return x.number < y.number;
            if (col == 3) return x.price < y.price;
            return col == 1 ? text_less(x.firm, y.firm) : text_less(x.goods, y.goods);
          };
          std::stable_sort(model.list.begin(), model.list.end(), less);
        }
      } else if (what < 9) {
        const std::string t = texts[random() % texts.size()];
        trace += " filter " + text::to_utf8(t);
        ASSERT_TRUE(view.filter(t));
        const std::size_t colon = t.find(':');
        // A text without a colon searches every column. Otherwise the number before it is a column
        // counted from 1: "4:5" becomes column 3, the price, with needle "5".
        if (colon == std::string::npos) model.filters.push_back({-1, text::fold_case(t)});
        else model.filters.push_back({std::stoi(t.substr(0, colon)) - 1, text::fold_case(t.substr(colon + 1))});
      } else {
        trace += " unfilter";
        // An empty text drops all filters but leaves the sorts, so the model's list and last
        // column stay.
        ASSERT_TRUE(view.filter(""));
        model.filters.clear();
      }
      const std::vector<std::size_t> expected = model.view(recs);
      ASSERT_EQ(view.size(), expected.size()) << trace;
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(view.place(i), expected[i]) << trace << " at " << i;
      if (view.in_use()) {
        // item_of must be the inverse of place for each record shown.
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(view.item_of(expected[i]), i) << trace;
      }
    }
  }
}

// Columns of more distinct values than a table of ranks takes: texts sorted eight bytes at
// a time, numbers by their keys.
TEST(ViewModel, ManyDistinctValuesSortAsThePlainSort) {
  const std::string letters = "аАбеЕёЁжяЯzZa 19-"_cp;
  std::mt19937 random(7);
  struct Big {
    std::string firm;
    double price;
  };
  // Texts of up to 25 bytes, and of up to 15, whose keys of sixteen bytes tell them whole.
  for (const std::size_t longest : {26u, 16u}) {
    std::vector<Big> recs(test_support::repeats(40000, 10000));
    for (Big& r : recs) {
      const std::size_t n = random() % longest;
      for (std::size_t k = 0; k < n; ++k) r.firm += letters[random() % letters.size()];
      // Prices run from -5000 to about 9285.6, so the keys must order negative and fractional
      // numbers too.
      r.price = static_cast<double>(random() % 100000) / 7.0 - 5000.0;
    }
    views::Columns c;
    c.records = recs.size();
    c.names = {"фирма"_cp, "цена"_cp};
    c.kinds = {views::Kind::text, views::Kind::number};
    c.each_number = [&](std::size_t, const std::function<void(std::size_t, double)>& f) {
      for (std::size_t i = 0; i < recs.size(); ++i) f(i, recs[i].price);
    };
    c.each_text = [&](std::size_t, const std::function<void(std::size_t, std::string_view)>& f) {
      for (std::size_t i = 0; i < recs.size(); ++i) f(i, recs[i].firm);
    };
    // This test never filters, so no record need be reported.
    c.each_holding = [](std::string_view, const std::function<void(std::size_t)>&) {};
    views::View view(std::move(c));
    std::vector<std::size_t> model(recs.size());
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = i;
    struct Step {
      std::size_t column;
      bool down;
    };
    // The directions are written out by hand: a column repeated at once goes down, and price after
    // firm starts upward again. Each sort begins from the order the last one left, which decides
    // the ties.
    for (const Step& step : {Step{2, false}, Step{1, false}, Step{1, true}, Step{2, false}, Step{2, true}}) {
      ASSERT_TRUE(view.sort(step.column));
      std::stable_sort(model.begin(), model.end(), [&](std::size_t a, std::size_t b) {
        // The places are passed by value, so the swap touches only this comparison.
        if (step.down) std::swap(a, b);
        return step.column == 1 ? text_less(recs[a].firm, recs[b].firm) : recs[a].price < recs[b].price;
      });
      for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(view.place(i), model[i]) << step.column << " at " << i;
    }
  }
}

TEST(ViewModel, AViewUnusedKeepsNothingAndOneUndoneIsStoreOrderAgain) {
  std::vector<Rec> recs = {{3, "b", "x", 1}, {1, "a", "y", 2}, {2, "c", "x", 3}};
  views::View view(columns_of(recs));
  EXPECT_FALSE(view.in_use());
  EXPECT_EQ(view.size(), 3u);
  EXPECT_EQ(view.in_force(), "");
  ASSERT_TRUE(view.sort(1));
  // Numbers 3, 1, 2 ascending give places 1, 2, 0; the second sort turns them to 0, 2, 1.
  EXPECT_EQ(view.place(0), 1u);
  EXPECT_EQ(view.in_force(), "No↑"_cp);
  ASSERT_TRUE(view.sort(1));
  EXPECT_EQ(view.place(0), 0u);
  EXPECT_EQ(view.in_force(), "No↓"_cp);
  ASSERT_TRUE(view.filter("X"));
  // The filter is shown folded, after the sort. It keeps places 0 and 2, whose goods are x.
  EXPECT_EQ(view.in_force(), "No↓ \"x\""_cp);
  EXPECT_EQ(view.size(), 2u);
  // Returning to store order keeps the filter, so place 1 is still hidden.
  ASSERT_TRUE(view.sort(0));
  EXPECT_EQ(view.place(0), 0u);
  EXPECT_EQ(view.place(1), 2u);
  ASSERT_TRUE(view.filter(""));
  EXPECT_FALSE(view.in_use());
  EXPECT_EQ(view.place(1), 1u);
  // Columns the table has not.
  EXPECT_FALSE(view.sort(5));
  EXPECT_FALSE(view.filter("5:x"));
  EXPECT_FALSE(view.filter("0:x"));
  EXPECT_FALSE(view.in_use());
}

}  // namespace
