// Finding a text whatever the case of its letters: Russian and Latin capitals fold to
// small letters, Ё and ё to е, and nothing else changes.

#include <gtest/gtest.h>

#include <string>

#include "text/cp866.h"

namespace {

using text::literals::operator""_cp;

TEST(FoldCase, CapitalsBecomeSmallLettersAndNothingElseChanges) {
  EXPECT_EQ(text::fold_case("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁ"_cp), "абвгдежзийклмнопрстуфхцчшщъыьэюяе"_cp);
  EXPECT_EQ(text::fold_case("ёЁеЕ"_cp), "ееее"_cp);
  EXPECT_EQ(text::fold_case("ABCXYZ abcxyz"_cp), "abcxyz abcxyz");
  const std::string unchanged = "абвяе 0123-+.,║╔═░ \t"_cp;
  EXPECT_EQ(text::fold_case(unchanged), unchanged);
  // Every byte that is not a capital or ё stays as it is; every capital gives a small letter.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const bool capital = (b >= 'A' && b <= 'Z') || (b >= 0x80 && b <= 0x9F) || b == 0xF0 || b == 0xF1;
    if (capital) {
      EXPECT_NE(text::fold_case(byte), byte) << b;
    } else {
      EXPECT_EQ(text::fold_case(byte), byte) << b;
    }
  }
}

TEST(FoldCase, ContainsFoldedFindsAFoldedTextInAnyCase) {
  struct Case {
    const char* text;
    const char* needle;  // as typed; folded before the search
    bool found;
  };
  const Case cases[] = {
      {"ООО Ёлка", "оОо ёЛКА", true},
      {"ООО Ёлка", "ёлк", true},
      // е and ё are one letter, in either case and on either side.
      {"ООО Ёлка", "елк", true},
      {"ООО Елка", "ёлк", true},
      {"Чёрный чай", "черный", true},
      {"Черный чай", "ЧЁРНЫЙ", true},
      {"Чёрный", "чэрный", false},
      {"Sweet", "swёёt", false},  // no Latin letter is found as е
      {"Sugar", "SUGAR", true},
      {"Сахар-песок", "-ПЕС", true},
      {"1.E+09", "e+0", true},
      {"12.5", "2.5", true},
      {"12.5", "25", false},
      {"abc", "abcd", false},
      {"", "a", false},
      {"anything", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::contains_folded(text::to_cp866(c.text), text::fold_case(text::to_cp866(c.needle))), c.found)
        << c.text << " / " << c.needle;
  }
  // Texts longer than the stack buffer the search folds into.
  const std::string long_text = std::string(1000, 'x') + "НАЙДИ"_cp;
  EXPECT_TRUE(text::contains_folded(long_text, "найди"_cp));
}

}  // namespace
