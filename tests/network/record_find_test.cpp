// The find of the tables answers for every record what the record's row holds: on random
// records and texts (letters of either case, digits, signs, points, exponents, texts from
// the rows themselves), a find asked of many records in turn agrees with a look at the text
// of each of the record's values, whatever text it was asked before.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "network/tables.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/numbers.h"

using namespace text::literals;

namespace {

std::string random_name(std::mt19937& rng) {
  static const std::vector<std::string> parts = {"Сахар"_cp, "сахар"_cp, "ЧАЙ"_cp, "Завод"_cp, "Abc"_cp,
                                                 "x-1"_cp,   "7.5"_cp,   "1E5"_cp, "ёж"_cp,    " "_cp};
  std::string name;
  for (int k = static_cast<int>(rng() % 3); k >= 0; --k) name += parts[rng() % parts.size()];
  if (rng() % 4 == 0) name += std::to_string(rng() % 1000);
  return name;
}

std::int16_t random_integer(std::mt19937& rng) {
  return static_cast<std::int16_t>(rng() % 3 == 0 ? static_cast<int>(rng() % 65536) - 32768
                                                  : static_cast<int>(rng() % 200) - 20);
}

double random_price(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return static_cast<double>(rng() % 100000) / 100.0;
    case 1: return -static_cast<double>(rng() % 1000) / 8.0;
    case 2: return static_cast<double>(rng() % 1000) * 1e12;
    default: return static_cast<double>(rng() % 1000) * 1e-12;
  }
}

// Whether one of the values' texts holds the folded text, the letters of either case.
bool model_holds(const std::vector<std::string>& values, const std::string& folded_needle) {
  for (const std::string& v : values) {
    if (text::fold_case(v).find(folded_needle) != std::string::npos) return true;
  }
  return false;
}

bool model_holds(const store::Supplier& s, const std::string& needle) {
  return model_holds({text::format_integer(s.number), s.firm, std::string(s.goods), std::string(s.producer),
                      text::format_integer(s.min_lot), text::format_integer(s.quantity),
                      text::format_real(s.price), text::format_integer(s.term)},
                     needle);
}

bool model_holds(const store::Buyer& b, const std::string& needle) {
  return model_holds({text::format_integer(b.number), b.firm, std::string(b.goods), std::string(b.producer),
                      text::format_integer(b.required_lot), text::format_real(b.price),
                      text::format_integer(b.term)},
                     needle);
}

// A text to look for: part of a record's row, or a short text of the kinds a find is given.
std::string random_needle(std::mt19937& rng, const std::vector<std::string>& texts) {
  static const std::vector<std::string> kinds = {"-"_cp, "."_cp, "e"_cp, "1.e+"_cp, "0"_cp, "-1"_cp,
                                                 "12"_cp, "5"_cp, "сах"_cp, "чай"_cp, "z"_cp, "e-1"_cp};
  std::string needle;
  if (rng() % 2 == 0) {
    needle = kinds[rng() % kinds.size()];
  } else {
    const std::string& t = texts[rng() % texts.size()];
    const std::size_t from = t.empty() ? 0 : rng() % t.size();
    needle = t.substr(from, 1 + rng() % 4);
  }
  return text::fold_case(needle);
}

TEST(RecordFind, AgreesWithTheValuesTextsForEveryRecordAndText) {
  std::mt19937 rng(2026);
  std::vector<store::Supplier> suppliers;
  std::vector<store::Buyer> buyers;
  std::vector<std::string> texts;  // the values' texts, to take needles from
  for (int i = 0; i < 300; ++i) {
    store::Supplier s{random_integer(rng), random_name(rng), random_name(rng), random_name(rng),
                      random_integer(rng), random_integer(rng), random_price(rng), random_integer(rng)};
    store::Buyer b{random_integer(rng), random_name(rng), random_name(rng), random_name(rng),
                   random_integer(rng), random_price(rng), random_integer(rng)};
    for (const std::string& t : {s.firm, std::string(s.goods), text::format_integer(s.quantity),
                                 text::format_real(s.price), text::format_real(b.price),
                                 text::format_integer(b.required_lot)}) {
      texts.push_back(t);
    }
    suppliers.push_back(s);
    buyers.push_back(b);
  }
  network::RecordFind find;
  int found = 0, asked = 0;
  for (int round = 0; round < 100; ++round) {
    const std::string needle = random_needle(rng, texts);
    for (std::size_t k = 0; k < suppliers.size(); ++k) {
      // Now and then a name made after the find was prepared for this text.
      if (round % 25 == 24 && k == 1) {
        suppliers[1 + rng() % (suppliers.size() - 1)].producer =
            store::SharedText("Новый "_cp + std::to_string(round) + needle);
      }
      const store::Supplier& s = suppliers[k];
      const bool expected = model_holds(s, needle);
      ASSERT_EQ(find.holds(s, needle), expected) << "round " << round << ": " << text::to_utf8(needle);
      found += expected ? 1 : 0;
      ++asked;
    }
    for (const store::Buyer& b : buyers) {
      ASSERT_EQ(find.holds(b, needle), model_holds(b, needle))
          << "round " << round << ": " << text::to_utf8(needle);
    }
  }
  // Both answers came up often.
  EXPECT_GT(found, asked / 20);
  EXPECT_LT(found, asked - asked / 20);
}

}  // namespace
