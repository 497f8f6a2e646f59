// Browsing the contract pages at their key wait, through the whole program: a page longer
// than the window from its top, the page as it is left again at End, the find of a later
// page in the batch and among the pages of a search, and the keys that go on as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contracts/screens.h"
#include "support/screen_run.h"

using namespace contracts_test;
using screen_test::interior;
using screen_test::run;

namespace {

// 40 offers of sugar for Alpha's page, one of salt for Beta's and Gamma Two's; Gamma asks
// for pepper and gets no page.
screen_test::Setup registers() {
  std::vector<std::string> suppliers;
  for (int i = 1; i <= 40; ++i) {
    suppliers.push_back("поставщик(" + std::to_string(i) + ",\"Offer " + std::to_string(i) +
                        "\",\"Sugar\",\"Plant 3\",10,500,10,7)");
  }
  suppliers.push_back(R"(поставщик(41,"Salty","Salt","Plant 3",10,500,10,7))");
  return with_files(suppliers,
                    {R"(покупатель(1,"Alpha","Sugar","Plant 3",20,14,10))",
                     R"(покупатель(2,"Beta","Salt","Plant 3",20,14,10))",
                     R"(покупатель(3,"Gamma","Pepper","Plant 3",20,14,10))",
                     R"(покупатель(4,"Gamma Two","Salt","Plant 3",20,14,10))"},
                    north_network());
}

std::string offer_row(int i) {
  const std::string number = std::to_string(i);
  const std::string firm = "Offer " + number;
  return "║" + number + std::string(2 - number.size(), ' ') + "║" + firm + std::string(12 - firm.size(), ' ') +
         "║Sugar              ║Plant 3      ║10      ║500     ║10  ║7 ║";
}

// Alpha's page line by line: row 0 of the window, the heading, the table, the most
// preferable contract.
std::vector<std::string> alpha_lines() {
  std::vector<std::string> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back(offer_row(i));
  std::vector<std::string> lines = {""};
  for (const std::string& l : page("Alpha", rows, "Offer 1")) lines.push_back(l);
  return lines;
}

void expect_alpha_slice(const screen_test::Run& r, std::size_t top, const std::string& trace) {
  const std::vector<std::string> lines = alpha_lines();
  ASSERT_EQ(r.status, 3) << trace << "\n" << r.dump();
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(interior(r, row), lines.at(top + static_cast<std::size_t>(row))) << trace << ", row " << row << "\n" << r.dump();
  }
  EXPECT_EQ(r.text(23, 27, 24), "Нажмите на любую клавишу") << trace;
}

bool shows_page_of(const screen_test::Run& r, const std::string& firm) {
  return interior(r, 1) == " Для фирмы: " + firm;
}

TEST(PageBrowsing, ALongPageIsBrowsedFromItsTopAndLeftAsItWas) {
  ASSERT_EQ(alpha_lines().size(), 50u);
  auto first = run(kBatch, registers());
  expect_alpha_slice(first, 28, "the page as written");
  EXPECT_EQ(interior(first, 22), kKeyPrompt);

  auto home = run(kBatch + "{Home}", registers());
  expect_alpha_slice(home, 0, "Home");
  EXPECT_NE(interior(home, 22).find("строки 1-22 из 50"), std::string::npos) << home.dump();
  expect_alpha_slice(run(kBatch + "{PgUp}{Down}", registers()), 7, "PgUp, Down");
  expect_alpha_slice(run(kBatch + "{Home}{PgDn}{Up}", registers()), 21, "Home, PgDn, Up");

  auto end = run(kBatch + "{Home}{End}", registers());
  for (int row = 0; row < 22; ++row) EXPECT_EQ(interior(end, row), interior(first, row)) << row;
  EXPECT_EQ(end.cursor_row, first.cursor_row);
  EXPECT_EQ(end.cursor_col, first.cursor_col);

  // Any other key goes on to the next page as before.
  auto next = run(kBatch + "{Home}x", registers());
  EXPECT_TRUE(shows_page_of(next, "Beta")) << next.dump();
  EXPECT_EQ(interior(next, 22), kKeyPrompt) << next.dump();
}

TEST(PageBrowsing, TheBatchFindsALaterPageByFirmOrNumber) {
  // Beta's page is passed over, Gamma has none.
  for (const std::string& keys : {std::string("{F7}gamma{Enter}"), std::string("{F7}GAMMA T{Enter}"),
                                  std::string("{Home}{F7}4{Enter}")}) {
    auto r = run(kBatch + keys, registers());
    ASSERT_EQ(r.status, 3) << keys << "\n" << r.dump();
    EXPECT_TRUE(shows_page_of(r, "Gamma Two")) << keys << "\n" << r.dump();
    EXPECT_EQ(interior(r, 22), kKeyPrompt) << keys << "\n" << r.dump();
    // That page is the last: the next key ends the batch.
    auto after = run(kBatch + keys + "x", registers());
    EXPECT_NE(after.row(0).find("СИСТЕМА ТАРВЕЛ"), std::string::npos) << after.dump();
  }

  // No later page has it: the tone and the notice, the page stays, the next key goes on
  // from it as before.
  auto missing = run(kBatch + "{F7}delta{Enter}", registers());
  expect_alpha_slice(missing, 28, "not found");
  EXPECT_EQ(interior(missing, 22).substr(0, std::string(" Не найдено").size()), " Не найдено") << missing.dump();
  EXPECT_EQ(std::count(missing.tones.begin(), missing.tones.end(), "294 70"), 1);
  auto on = run(kBatch + "{F7}delta{Enter}x", registers());
  EXPECT_TRUE(shows_page_of(on, "Beta")) << on.dump();

  // A page before the one in view is not found.
  auto earlier = run(kBatch + "x{F7}alpha{Enter}", registers());
  EXPECT_TRUE(shows_page_of(earlier, "Beta")) << earlier.dump();
  EXPECT_NE(interior(earlier, 22).find("Не найдено"), std::string::npos) << earlier.dump();
}

TEST(PageBrowsing, TheSearchForBuyersFindsAmongItsPages) {
  // The typed offer matches three buyers: one page each.
  const auto setup = with_files({},
                                {R"(покупатель(3,"One","Sugar","North",20,14,10))",
                                 R"(покупатель(5,"Two","Sugar","Plant 3",20,11,3))",
                                 R"(покупатель(6,"Three","Sugar","North",20,99,99))"},
                                north_network());
  const std::string offer = kSearchBuyer + type_demand({"Typed", "Sugar", "Plant 3", "10", "500", "11", "3"});
  auto first = run(offer, setup);
  EXPECT_TRUE(shows_page_of(first, "One")) << first.dump();
  auto found = run(offer + "{F7}thr{Enter}", setup);
  EXPECT_TRUE(shows_page_of(found, "Three")) << found.dump();
  auto missing = run(offer + "{F7}one{Enter}", setup);
  EXPECT_TRUE(shows_page_of(missing, "One")) << missing.dump();
  EXPECT_NE(interior(missing, 22).find("Не найдено"), std::string::npos) << missing.dump();
}

// Back in the main menu, its entry empty.
void expect_main_menu(const screen_test::Run& r, const std::string& trace) {
  EXPECT_EQ(r.status, 3) << trace << "\n" << r.dump();
  EXPECT_NE(r.row(0).find("СИСТЕМА ТАРВЕЛ"), std::string::npos) << trace << "\n" << r.dump();
  EXPECT_EQ(interior(r, 14), "                           =>") << trace << "\n" << r.dump();
}

TEST(PageBrowsing, F10EndsTheBatchAtAnyPage) {
  // At the first page, browsed or not, after a find, and at a later page: the main menu
  // is back at once, with nothing left in its entry.
  for (const std::string& keys :
       {std::string("{F10}"), std::string("{Home}{PgDn}{F10}"), std::string("{F7}delta{Enter}{F10}"),
        std::string("x{F10}"), std::string("{F7}gamma{Enter}{F10}")}) {
    expect_main_menu(run(kBatch + keys, registers()), keys);
  }
  // The menu goes on as usual: choice 4 again starts from the first page.
  auto again = run(kBatch + "x{F10}4{Enter}", registers());
  expect_alpha_slice(again, 28, "choice 4 again");
}

TEST(PageBrowsing, F10LeavesTheBatchOfManyBuyersAtOnce) {
  // 2 000 buyers of salt, each with a page: without F10 each needs its key.
  std::vector<std::string> buyers;
  for (int i = 1; i <= 2000; ++i) {
    buyers.push_back("покупатель(" + std::to_string(i) + ",\"Buyer " + std::to_string(i) +
                     "\",\"Salt\",\"Plant 3\",20,14,10)");
  }
  const auto setup = with_files({R"(поставщик(41,"Salty","Salt","Plant 3",10,500,10,7))"}, buyers, north_network());
  expect_main_menu(run(kBatch + "xxx{F10}", setup), "three pages, then F10");
  auto fourth = run(kBatch + "xxx", setup);
  EXPECT_TRUE(shows_page_of(fourth, "Buyer 4")) << fourth.dump();
}

TEST(PageBrowsing, F10EndsTheSearchsPages) {
  const auto setup = with_files({},
                                {R"(покупатель(3,"One","Sugar","North",20,14,10))",
                                 R"(покупатель(5,"Two","Sugar","Plant 3",20,11,3))",
                                 R"(покупатель(6,"Three","Sugar","North",20,99,99))"},
                                north_network());
  const std::string offer = kSearchBuyer + type_demand({"Typed", "Sugar", "Plant 3", "10", "500", "11", "3"});
  for (const std::string& keys : {std::string("{F10}"), std::string("x{F10}"), std::string("{Home}{F10}")}) {
    auto r = run(offer + keys, setup);
    EXPECT_EQ(r.status, 3) << keys << "\n" << r.dump();
    EXPECT_NE(r.row(0).find("Заключение договоров в интерактивном режиме"), std::string::npos)
        << keys << "\n" << r.dump();
    EXPECT_FALSE(screen_shows(r, "Для фирмы")) << keys << "\n" << r.dump();
    // The typed offer is gone with the search, and nothing asks to be saved.
    EXPECT_EQ(run(offer + keys + kLeaveFromSearchMenu, setup).status, 0) << keys;
  }
}

// е and ё are one letter in the finds of later pages too, in the batch and among the pages
// of a search.
TEST(PageBrowsing, LaterPagesAreFoundWithEAndYoAsOneLetter) {
  const auto setup = with_files({R"(поставщик(41,"Salty","Salt","Plant 3",10,500,10,7))"},
                                {R"(покупатель(1,"Белый","Salt","Plant 3",20,14,10))",
                                 R"(покупатель(2,"Серый","Salt","Plant 3",20,14,10))",
                                 R"(покупатель(3,"Чёрный","Salt","Plant 3",20,14,10))",
                                 R"(покупатель(4,"Черный бис","Salt","Plant 3",20,14,10))"},
                                north_network());
  struct Case {
    std::string keys, firm;
  };
  const std::vector<Case> cases = {
      {"{F7}черный{Enter}", "Чёрный"},
      {"{F7}ЧЕРН{Enter}", "Чёрный"},
      {"{F7}чёрный{Enter}", "Чёрный"},
      // A repeated find goes on to the next page holding the text, whichever letter it has.
      {"{F7}чёрный{Enter}{F7}{Enter}", "Черный бис"},
      {"{F7}ЧЁРНЫЙ Б{Enter}", "Черный бис"},
  };
  for (const Case& c : cases) {
    auto r = run(kBatch + c.keys, setup);
    EXPECT_TRUE(shows_page_of(r, c.firm)) << c.keys << "\n" << r.dump();
  }
  auto search = run(kSearchBuyer + type_demand({"Typed", "Salt", "Plant 3", "10", "500", "11", "3"}) +
                        "{F7}черн{Enter}",
                    setup);
  EXPECT_TRUE(shows_page_of(search, "Чёрный")) << search.dump();
}

}  // namespace
