// Editing a supplier or a buyer from the edit submenu: the record shown, the next record
// with the same number after an abandoned value, the replaced record at the end of its
// store, and the edits that change nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/screens.h"

using namespace maintenance_test;
using screen_test::cp;
using screen_test::interior;
using screen_test::run;

namespace {

// Both records carry number 5 but differ in firm, goods and every figure, so any row shows which
// one is on screen. They share Plant 3, which is already placed, so editing them asks for no
// region.
const std::string kAlpha = R"(поставщик(5,"Alpha","Sugar","Plant 3",10,500,12.5,7))";
const std::string kBeta = R"(поставщик(5,"Beta","Salt","Plant 3",20,600,100,8))";

// The answers are in the order of the prompts: firm, goods, producer, smallest lot, stock, price,
// term. They are strings because they are typed. The number is not asked again, so the stored line
// below keeps the 5 of the edited record.
const SupplierFields kGamma{"Gamma", "Tea", "Plant 3", "1", "2", "3.5", "9"};
const std::string kGammaLine = R"(поставщик(5,"Gamma","Tea","Plant 3",1,2,3.5,9))";

// Gamma's answers with Esc in place of the price, after "3.5" has been typed.
std::string gamma_abandoned_at_price() {
  // Five answers are complete when Esc comes at the sixth, so the tests that use this also show
  // that finished answers are dropped with the abandoned one.
  return "Gamma{Enter}Tea{Enter}Plant 3{Enter}1{Enter}2{Enter}3.5{Esc}";
}

// Only the listed rows are checked, and an empty string demands a blank row. A mismatch does not
// stop the loop, so one run reports every wrong row.
void expect_rows(const screen_test::Run& r, int first_row, const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = first_row + static_cast<int>(i);
    EXPECT_EQ(interior(r, row), rows[i]) << "interior row " << row << "\n" << r.dump();
  }
}

TEST(EditSupplier, ShowsTheFirstRecordWithTheNumberAndAsksForEveryField) {
  // The keys end after the fifth answer, so the screen is caught with the old record above and the
  // price prompt open below.
  auto r = run(kEditSupplier + "5{Enter}" + "Gamma{Enter}Tea{Enter}Plant 3{Enter}1{Enter}2{Enter}",
               with_files({kAlpha, kBeta}, {}, placed_plant()));
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Изменение данных о поставщках"), std::string::npos) << r.dump();
  // The same attribute in both opposite corners shows that the frame spans the full 25 by 80
  // screen.
  EXPECT_EQ(r.attr(0, 0), 0x30);
  EXPECT_EQ(r.attr(24, 79), 0x30);
  EXPECT_EQ(r.attr(5, 5), 0x1A);
  expect_rows(r, 0,
              {
                  "",
                  "  Порядковый номер поставщика  : 5",
                  "  Фирма                        : Alpha",
                  "  Товар                        : Sugar",
                  "  Производитель                : Plant 3",
                  "  Минимальная партия           : 10",
                  "  Колличество на складе        : 500",
                  "  Цена за единицу товара       : 12.5",
                  "  Сроки поставки               : 7",
                  "",
                  "",
                  "",
                  "  Введите название фирмы              : Gamma",
                  "  Введите название товара             : Tea",
                  "  Введите производителя               : Plant 3",
                  "  Введите минимальную партию          : 1",
                  "  Введите колличество на складе       : 2",
                  "  Введите цену за единицу товара      :",
                  "",
              });
  // The price prompt is on interior row 17, thus screen row 18. Its 39 visible characters and one
  // trailing blank start at column 1, which puts the cursor at column 41.
  EXPECT_EQ(r.cursor_row, 18);
  EXPECT_EQ(r.cursor_col, 41);
}

TEST(EditSupplier, EscAtThePriceShowsTheNextRecordWithTheSameNumberInAClearedWindow) {
  auto r = run(kEditSupplier + "5{Enter}" + gamma_abandoned_at_price(),
               with_files({kAlpha, kBeta}, {}, placed_plant()));
  EXPECT_EQ(r.status, 3) << r.dump();
  expect_rows(r, 0,
              {
                  "",
                  "  Порядковый номер поставщика  : 5",
                  "  Фирма                        : Beta",
                  "  Товар                        : Salt",
                  "  Производитель                : Plant 3",
                  "  Минимальная партия           : 20",
                  "  Колличество на складе        : 600",
                  "  Цена за единицу товара       : 100",
                  "  Сроки поставки               : 8",
                  "",
                  "",
                  "",
                  "  Введите название фирмы              :",
              });
  // The interior has rows 0 to 22. Gamma's abandoned answers had reached row 17, so text left here
  // would mean that the window was not cleared before the second record was drawn.
  for (int row = 13; row < 23; ++row) EXPECT_EQ(interior(r, row), "") << row << "\n" << r.dump();
}

TEST(EditSupplier, TheSecondRecordEditedAfterEscIsReplacedAndTheFirstStays) {
  // The first set of answers is spent on Alpha and dropped by Esc; the second is given for Beta.
  // Alpha therefore stays first, and the new record takes over number 5 at the end.
  auto r = run(kEditSupplier + "5{Enter}" + gamma_abandoned_at_price() + type_fields(kGamma) +
                   kSaveFromEditMenu,
               with_files({kAlpha, kBeta}, {}, placed_plant()));
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.file("kurs1.dat"), data_file({kAlpha, kGammaLine}));
  EXPECT_EQ(r.file("web.dat"), data_file(placed_plant()));
}

TEST(EditSupplier, EscAtEveryRecordWithTheNumberChangesNothing) {
  // One abandoned set of answers for each of the two records. With no third record of that number
  // the edit ends by itself, so the next keys go to the submenu.
  const std::string keys = kEditSupplier + "5{Enter}" + gamma_abandoned_at_price() +
                           gamma_abandoned_at_price();
  auto setup = with_files({kAlpha, kBeta}, {}, placed_plant());
  // Back in the edit submenu, and leaving asks nothing: no changed mark.
  auto r = run(keys, setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Коppектировка данных"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 9), "                     1 - Изменение данных по поставщикам") << r.dump();
  EXPECT_EQ(run(keys + kLeaveFromEditMenu, setup).status, 0);
}

TEST(EditSupplier, TheEditedRecordMovesToTheEndOfTheStore) {
  const std::string s7 = R"(поставщик(7,"Seven","Sugar","Plant 3",1,1,1,1))";
  const std::string s8 = R"(поставщик(8,"Eight","Sugar","Plant 3",1,1,1,1))";
  const std::string s9 = R"(поставщик(9,"Nine","Sugar","Plant 3",1,1,1,1))";
  // The edited record is the first of three, so its move behind 8 and 9 is visible. The values
  // also show that zero, negative figures and 32767, the largest 16-bit number, are stored as
  // typed.
  auto r = run(kEditSupplier + "7{Enter}" +
                   type_fields({"Seven B", "Salt", "Plant 3", "-3", "0", "-2.25", "32767"}) +
                   kSaveFromEditMenu,
               with_files({s7, s8, s9}, {}, placed_plant()));
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.file("kurs1.dat"),
            data_file({s8, s9, R"(поставщик(7,"Seven B","Salt","Plant 3",-3,0,-2.25,32767))"}));
}

TEST(EditSupplier, AnEmptyAnswerStoresAnEmptyText) {
  // Enter alone is a valid answer for a text field and is stored as "", unlike at the record
  // number, where it ends the edit.
  auto r = run(kEditSupplier + "5{Enter}" + type_fields({"", "", "Plant 3", "1", "2", "3", "4"}) +
                   kSaveFromEditMenu,
               with_files({kAlpha}, {}, placed_plant()));
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.file("kurs1.dat"), data_file({R"(поставщик(5,"","","Plant 3",1,2,3,4))"}));
}

TEST(EditSupplier, ANumberThatIsRejectedOrCarriedByNoRecordEndsTheEditSilently) {
  // Each entry fails in its own way: no digits, nothing typed, a letter after the existing number
  // 5, Esc after digits, a valid number without a record, and a value beyond 16 bits.
  for (std::string entry : {"abc{Enter}", "{Enter}", "5x{Enter}", "12{Esc}", "6{Enter}",
                            "40000{Enter}"}) {
    SCOPED_TRACE(entry);
    auto setup = with_files({kAlpha}, {}, placed_plant());
    auto r = run(kEditSupplier + entry, setup);
    EXPECT_EQ(r.status, 3) << r.dump();
    EXPECT_NE(r.row(0).find("Коppектировка данных"), std::string::npos) << r.dump();
    // Unlike a failed deletion, a failed edit opens no error box and adds no error tone.
    EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"}) << "the menu beep only";
    EXPECT_EQ(run(kEditSupplier + entry + kLeaveFromEditMenu, setup).status, 0);
  }
}

TEST(EditSupplier, ANewProducerIsPlacedInTheEditWindowBeforeItCloses) {
  auto setup = with_files({kAlpha}, {}, placed_plant());
  // Only the producer differs from the stored record. Plant 9 is not in the network, so the region
  // question comes after the last answer, while the edit window is still open.
  const std::string keys =
      kEditSupplier + "5{Enter}" + type_fields({"Alpha", "Sugar", "Plant 9", "10", "500", "12.5", "7"});
  auto r = run(keys, setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Изменение данных о поставщках"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 18), "  Введите сроки поставки              : 7") << r.dump();
  EXPECT_EQ(interior(r, 19), "") << r.dump();
  // The question leaves one blank row below the last answer, which is on row 18.
  EXPECT_EQ(interior(r, 20), region_prompt("Plant 9")) << r.dump();

  auto saved = run(keys + "North{Enter}" + kSaveFromEditMenu, setup);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs1.dat"),
            data_file({R"(поставщик(5,"Alpha","Sugar","Plant 9",10,500,12.5,7))"}));
  auto links = placed_plant();
  // The answer becomes the parent of the new plant, and the link is added after the existing ones.
  links.push_back(R"(sup("North","Plant 9"))");
  EXPECT_EQ(saved.file("web.dat"), data_file(links));
}

TEST(EditSupplier, AnAbandonedRegionLeavesTheRecordReplaced) {
  // The record is replaced before the region is asked for. Esc at that question therefore cannot
  // undo the edit: the supplier file names Plant 9, while the network file gets no link for it.
  auto r = run(kEditSupplier + "5{Enter}" +
                   type_fields({"Alpha", "Sugar", "Plant 9", "10", "500", "12.5", "7"}) + "Nor{Esc}" +
                   kSaveFromEditMenu,
               with_files({kAlpha}, {}, placed_plant()));
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.file("kurs1.dat"),
            data_file({R"(поставщик(5,"Alpha","Sugar","Plant 9",10,500,12.5,7))"}));
  EXPECT_EQ(r.file("web.dat"), data_file(placed_plant()));
}

TEST(EditBuyer, ShowsTheBuyerAndReplacesIt) {
  const std::string beta = R"(покупатель(2,"Beta","Sugar","Plant 3",20,14,10))";
  const std::string other = R"(покупатель(3,"Other","Salt","Plant 3",1,2,3))";
  auto setup = with_files({}, {beta, other}, placed_plant());
  // A buyer has no stock field, so there are six answers instead of seven and the prompts start
  // one row higher, at interior row 11. The keys stop before the price.
  const std::string keys = kEditBuyer + "2{Enter}" + "Beta 2{Enter}Tea{Enter}Plant 3{Enter}30{Enter}";
  auto r = run(keys, setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Изменение данных о покупателях"), std::string::npos) << r.dump();
  expect_rows(r, 0,
              {
                  "",
                  "  Порядковый номер покупателя  : 2",
                  "  Фирма                        : Beta",
                  "  Товар                        : Sugar",
                  "  Производитель                : Plant 3",
                  "  Необходимая партия           : 20",
                  "  Цена за единицу товара       : 14",
                  "  Сроки поставки               : 10",
                  "",
                  "",
                  "",
                  "  Введите название фирмы              : Beta 2",
                  "  Введите название товара             : Tea",
                  "  Введите производителя               : Plant 3",
                  "  Введите необходимую партию          : 30",
                  "  Введите цену за единицу товара      :",
              });

  // The same keys are played again from the start and then completed with price and term. The
  // replaced buyer moves behind the other one, just as suppliers do.
  auto saved = run(keys + "0.5{Enter}12{Enter}" + kSaveFromEditMenu, setup);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs2.dat"),
            data_file({other, R"(покупатель(2,"Beta 2","Tea","Plant 3",30,0.5,12))"}));
}

TEST(EditBuyer, EscAtTheTermShowsTheNextBuyerWithTheSameNumber) {
  const std::string first = R"(покупатель(2,"First","Sugar","Plant 3",20,14,10))";
  const std::string second = R"(покупатель(2,"Second","Sugar","Plant 3",21,15,11))";
  auto setup = with_files({}, {first, second}, placed_plant());
  // The term is the last field, so this is the latest point at which Esc can come: five answers
  // are complete and still nothing is stored for the first buyer.
  auto r = run(kEditBuyer + "2{Enter}" + "X{Enter}Y{Enter}Plant 3{Enter}1{Enter}2{Enter}{Esc}", setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 2), "  Фирма                        : Second") << r.dump();
  EXPECT_EQ(interior(r, 11), "  Введите название фирмы              :") << r.dump();
}

}  // namespace
