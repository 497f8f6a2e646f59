// The Russian order of the registers' texts, against the alphabet written out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/collate.h"
#include "text/cp866.h"

using namespace text::literals;

namespace {

// Reduces a comparison result to -1, 0 or 1, because only the sign of what compare_collated
// returns is tested against the expected order.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Collate, LettersComeInTheRussianAlphabetThenTheLatin) {
  const std::string capitals = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ"_cp;
  const std::string small = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz"_cp;
  // 33 Russian letters, Ё among them, and 26 Latin ones, one byte each in CP866. Equal sizes also
  // let one index reach the same letter in both strings.
  ASSERT_EQ(capitals.size(), 59u);
  ASSERT_EQ(small.size(), 59u);
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    const std::string big(1, capitals[i]), little(1, small[i]);
    EXPECT_EQ(text::compare_collated(big, little), 0) << i;
    for (std::size_t j = i + 1; j < capitals.size(); ++j) {
      EXPECT_LT(text::compare_collated(big, std::string(1, small[j])), 0) << i << " " << j;
      EXPECT_GT(text::compare_collated(std::string(1, capitals[j]), little), 0) << i << " " << j;
    }
  }
}

TEST(Collate, OtherCharactersComeFirstByTheirCodes) {
  // Each text is compared with the next one only. The byte 0xFC lies above 0xA0, the code of "а",
  // yet sorts before it, so plain byte order would fail here.
  const std::vector<std::string> in_order = {"", " ", "1", "9", "\xB0", "\xFC", "а"_cp};
  for (std::size_t i = 0; i + 1 < in_order.size(); ++i) {
    EXPECT_LT(text::compare_collated(in_order[i], in_order[i + 1]), 0) << i;
  }
}

TEST(Collate, TextsCompareLetterByLetterAndTheKeyAgrees) {
  struct Case {
    std::string a, b;
    int order;
  };
  // A text that is the beginning of another comes first, and ё is a letter of its own between е
  // and ж, so "Елка" precedes "ёлка" whatever the capitals.
  const std::vector<Case> cases = {
      {"сахар"_cp, "Сахар"_cp, 0},         {"сахар"_cp, "сахар-песок"_cp, -1},
      {"ель"_cp, "ёлка"_cp, -1},           {"ёлка"_cp, "жёлудь"_cp, -1},
      {"Елка"_cp, "ёлка"_cp, -1},          {"яблоко"_cp, "apple", -1},
      {"10 кг"_cp, "мука"_cp, -1},         {"мука пшеничная"_cp, "мука ржаная"_cp, -1},
      {"ООО Ромашка-1"_cp, "ооо ромашка-2"_cp, -1}, {"zeta", "Zeta", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(text::compare_collated(c.a, c.b)), c.order) << text::to_utf8(c.a) << " " << text::to_utf8(c.b);
    EXPECT_EQ(sign(text::compare_collated(c.b, c.a)), -c.order) << text::to_utf8(c.a);
    const std::uint64_t ka = text::collation_key(c.a), kb = text::collation_key(c.b);
    // Equal keys decide nothing, so they are passed over. Different keys must give the order of
    // the full comparison; for a pair of order 0 they fail the test, since neither -1 nor 1 equals
    // 0.
    if (ka != kb) {
      EXPECT_EQ(ka < kb ? -1 : 1, c.order) << text::to_utf8(c.a) << " " << text::to_utf8(c.b);
    }
  }
}

}  // namespace
