// Deleting from the delete submenu: suppliers and buyers by number, branches of the
// classifying network, the done box and the error box, and the changed mark.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/screens.h"

using namespace maintenance_test;
using screen_test::interior;
using screen_test::run;

namespace {

// Two of the four records share the number 5 and differ only in the firm, so the saved text tells
// which of them a deletion took.
const std::string kOne = R"(поставщик(1,"One","Sugar","Plant 3",1,1,1,1))";
const std::string kFiveA = R"(поставщик(5,"Five A","Sugar","Plant 3",1,1,1,1))";
const std::string kFiveB = R"(поставщик(5,"Five B","Sugar","Plant 3",1,1,1,1))";
const std::string kThree = R"(поставщик(3,"Three","Sugar","Plant 3",1,1,1,1))";

// The store order is 1, 5, 5, 3. It is not sorted by number, so a deletion that reordered the
// survivors would show in the saved file. The buyer list is empty and the network holds only the
// placed plant.
screen_test::Setup four_suppliers() {
  return with_files({kOne, kFiveA, kFiveB, kThree}, {}, placed_plant());
}

// The leading blanks take part in the comparison, so the position inside the box is checked too:
// 10 blanks and 18 letters fill the width of 28, 8 blanks and 24 letters the width of 32.
bool done_box_shown(const screen_test::Run& r) {
  return r.row(6).find("ОК") != std::string::npos &&
         r.text(9, 19, 28) == "          ОПЕРАЦИЯ ВЫПОЛНЕНА" &&
         r.text(11, 19, 32) == "        Нажмите на любую клавишу";
}

// The key hint is the same as in the done box; only the heading on row 9 tells the two apart.
bool error_box_shown(const screen_test::Run& r) {
  return r.text(9, 35, 6) == "ОШИБКА" && r.text(11, 19, 32) == "        Нажмите на любую клавишу";
}

TEST(DeleteSupplier, ThePromptStandsOnRowOneOfItsWindow) {
  auto r = run(kDeleteSupplier + "1", four_suppliers());
  // In these tests a run whose keys end while the program still waits has status 3; a run that
  // leaves the program has status 0.
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Удаление данных о поставщках"), std::string::npos) << r.dump();
  EXPECT_EQ(r.attr(0, 0), 0x6B);
  EXPECT_EQ(r.attr(12, 40), 0x30);
  EXPECT_EQ(interior(r, 0), "");
  EXPECT_EQ(interior(r, 1), "  Введите порядковый номер поставщика : 1") << r.dump();
  // Interior row 1 is screen row 2, because the frame takes one cell on each side. The prompt with
  // the typed digit is 41 characters long and starts at screen column 1, so the cursor stands at
  // column 42.
  EXPECT_EQ(r.cursor_row, 2);
  EXPECT_EQ(r.cursor_col, 42);
}

TEST(DeleteSupplier, ByNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // one deletion each; the box of the last one is looked at
    bool done;                         // the last deletion showed the done box
    std::vector<std::string> left;     // the suppliers saved afterwards; empty: nothing to save
  };
  // The third deletion of 5 fails since both such records are gone, but the first two deletions
  // stand, so its list is still 1 and 3. 32767 is a number no record carries, while 40000 is
  // beyond the 16-bit range; both end in the error box.
  const Case cases[] = {
      {"the first five", {"5{Enter}"}, true, {kOne, kFiveB, kThree}},
      {"five twice", {"5{Enter}", "5{Enter}"}, true, {kOne, kThree}},
      {"five three times", {"5{Enter}", "5{Enter}", "5{Enter}"}, false, {kOne, kThree}},
      {"the last record", {"3{Enter}"}, true, {kOne, kFiveA, kFiveB}},
      {"the first record", {"1{Enter}"}, true, {kFiveA, kFiveB, kThree}},
      {"an unknown number", {"2{Enter}"}, false, {}},
      {"a larger number", {"32767{Enter}"}, false, {}},
      {"letters", {"abc{Enter}"}, false, {}},
      {"Enter only", {"{Enter}"}, false, {}},
      {"Esc", {"5{Esc}"}, false, {}},
      {"out of range", {"40000{Enter}"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The delete submenu, then choice 1 and the entry for each deletion; a blank closes
    // the box of every deletion but the last.
    std::string keys = "2{Enter}";
    // The submenu returns after each box, so the choice has to be typed again. "five twice" gives
    // 2{Enter}1{Enter}5{Enter}, a blank, then 1{Enter}5{Enter}, and the run stops with the second
    // box open.
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (i > 0) keys += " ";
      keys += "1{Enter}" + c.entries[i];
    }
    auto r = run(keys, four_suppliers());
    EXPECT_EQ(r.status, 3) << r.dump();
    if (c.done) {
      EXPECT_TRUE(done_box_shown(r)) << r.dump();
    } else {
      EXPECT_TRUE(error_box_shown(r)) << r.dump();
      // Reading back() of an empty list is undefined, so the test has to stop here if no tone was
      // recorded. The stop skips the remaining cases as well.
      ASSERT_FALSE(r.tones.empty());
      EXPECT_EQ(r.tones.back(), "294 70");
    }
    // The window stays under the box with the number echoed.
    EXPECT_NE(r.row(0).find("Удаление данных о поставщках"), std::string::npos) << r.dump();

    if (c.left.empty()) {
      // Nothing changed: leaving asks no question.
      auto left = run(keys + " " + kLeaveFromDeleteMenu, four_suppliers());
      EXPECT_EQ(left.status, 0) << left.dump();
    } else {
      // The blank closes the last box; without it the save keys would begin while the box still
      // waits for a key.
      auto saved = run(keys + " " + kSaveFromDeleteMenu, four_suppliers());
      EXPECT_EQ(saved.status, 0) << saved.dump();
      // The whole file text is compared, so the order of the remaining records counts as well as
      // their presence.
      EXPECT_EQ(saved.file("kurs1.dat"), data_file(c.left));
      EXPECT_EQ(saved.file("kurs2.dat"), "");
    }
  }
}

TEST(DeleteSupplier, TheDoneBoxSoundsNothing) {
  auto r = run(kDeleteSupplier + "5{Enter}", four_suppliers());
  EXPECT_TRUE(done_box_shown(r)) << r.dump();
  // The full list is compared, not just its end: the single menu beep is there and no error tone
  // follows it.
  EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"});
}

TEST(DeleteBuyer, ByNumber) {
  const std::string b2 = R"(покупатель(2,"Beta","Sugar","Plant 3",20,14,10))";
  const std::string b2b = R"(покупатель(2,"Beta B","Sugar","Plant 3",20,14,10))";
  const std::string b4 = R"(покупатель(4,"Four","Sugar","Plant 3",20,14,10))";
  // The two buyers numbered 2 stand on either side of number 4, so the result 4, 2 shows that the
  // first in store order went.
  auto setup = with_files({kOne}, {b2, b4, b2b}, placed_plant());
  auto r = run(kDeleteBuyer + "2", setup);
  EXPECT_NE(r.row(0).find("Удаление данных о покупателях"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 1), "  Введите порядковый номер покупателя : 2") << r.dump();

  auto done = run(kDeleteBuyer + "2{Enter}", setup);
  EXPECT_TRUE(done_box_shown(done)) << done.dump();
  auto saved = run(kDeleteBuyer + "2{Enter} " + kSaveFromDeleteMenu, setup);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs2.dat"), data_file({b4, b2b}));
  EXPECT_EQ(saved.file("kurs1.dat"), data_file({kOne}));

  // Number 1 belongs to a supplier only. The error box shows that the search looks at buyers and
  // does not fall back on the other register.
  auto unknown = run(kDeleteBuyer + "1{Enter}", setup);
  EXPECT_TRUE(error_box_shown(unknown)) << unknown.dump();
  EXPECT_EQ(run(kDeleteBuyer + "1{Enter} " + kLeaveFromDeleteMenu, setup).status, 0);
}

// Россия in the root, Москва and Урал in Россия, two plants in Москва, one in Урал.
const std::vector<std::string> kNetwork = {
    R"(sup("производитель","Россия"))", R"(sup("Россия","Москва"))",
    R"(sup("Москва","завод А"))",       R"(sup("Россия","Урал"))",
    R"(sup("Москва","завод Б"))",       R"(sup("Урал","завод В"))",
};

TEST(DeleteNetworkEntry, RemovesTheBranchAndLeavesTheRegisters) {
  struct Case {
    std::string name;
    std::vector<std::string> left;
  };
  // A link names the parent first, then the child. Deleting Москва drops the link above it and the
  // two below, leaving 3 of 6. The root is no one's child, yet naming it empties the network. Here
  // an empty list means an empty file, not an unchanged one.
  const Case cases[] = {
      {"Москва",
       {R"(sup("производитель","Россия"))", R"(sup("Россия","Урал"))", R"(sup("Урал","завод В"))"}},
      {"завод Б",
       {R"(sup("производитель","Россия"))", R"(sup("Россия","Москва"))", R"(sup("Москва","завод А"))",
        R"(sup("Россия","Урал"))", R"(sup("Урал","завод В"))"}},
      {"производитель", {}},
      // A trailing blank names another node: nothing is removed, yet the deletion is done.
      {"Москва ", kNetwork},
      {"москва", kNetwork},
      {"", kNetwork},
  };
  // The records name a plant and a region that some cases remove from the network, so a deletion
  // that reached into the registers would change the saved files.
  const std::string supplier = R"(поставщик(1,"One","Sugar","завод А",1,1,1,1))";
  const std::string buyer = R"(покупатель(2,"Beta","Sugar","Москва",20,14,10))";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = with_files({supplier}, {buyer}, kNetwork);
    auto r = run(kDeleteNetwork + c.name + "{Enter}", setup);
    EXPECT_EQ(r.status, 3) << r.dump();
    EXPECT_TRUE(done_box_shown(r)) << r.dump();
    EXPECT_NE(r.row(0).find("Удаление из классифицирующей сети"), std::string::npos) << r.dump();
    EXPECT_EQ(r.attr(0, 0), 0x6B);
    std::string echo = c.name;
    while (!echo.empty() && echo.back() == ' ') echo.pop_back();  // the row is read trimmed
    std::string prompt = "  Введите удаляемого производителя/регеон :";
    // The blank that ends the prompt is trimmed along with the row, so it is put back only when an
    // answer follows it.
    EXPECT_EQ(interior(r, 1), echo.empty() ? prompt : prompt + " " + echo) << r.dump();

    // The changed mark is set in every case: leaving asks to save.
    auto saved = run(kDeleteNetwork + c.name + "{Enter} " + kSaveFromDeleteMenu, setup);
    EXPECT_EQ(saved.status, 0) << saved.dump();
    EXPECT_EQ(saved.file("web.dat"), data_file(c.left));
    EXPECT_EQ(saved.file("kurs1.dat"), data_file({supplier}));
    EXPECT_EQ(saved.file("kurs2.dat"), data_file({buyer}));
  }
}

TEST(DeleteNetworkEntry, EscShowsTheErrorBoxAndChangesNothing) {
  auto setup = with_files({}, {}, kNetwork);
  // Esc is not the same as an empty answer: Enter alone counts as a completed deletion and sets
  // the mark, while Esc gives the error box and sets none.
  auto r = run(kDeleteNetwork + "Моск{Esc}", setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_TRUE(error_box_shown(r)) << r.dump();
  EXPECT_EQ(interior(r, 1), "  Введите удаляемого производителя/регеон : Моск") << r.dump();
  EXPECT_EQ(run(kDeleteNetwork + "Моск{Esc} " + kLeaveFromDeleteMenu, setup).status, 0);
}

TEST(DeleteEntry, TheSubmenuComesBackAfterEachDeletion) {
  // After the blank closes the first box, choice 3 is typed straight away, with no step through
  // the main menu. The last blank closes the second box, so the submenu is what remains on screen.
  auto r = run(kDeleteSupplier + "5{Enter} " + "3{Enter}Москва{Enter} ",
               with_files({kFiveA}, {}, kNetwork));
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Уничтожение записей"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 7), "                    1 - Удаление из базы данных поставщиков") << r.dump();
}

}  // namespace
