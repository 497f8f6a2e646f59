// Main-menu choice 4: one page per buyer with contracts, the table rows in supplier-store
// order, the most preferable contract, the early-ended page and the long page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/screens.h"
#include "support/screen_run.h"

using namespace contracts_test;
using screen_test::interior;
using screen_test::run;

namespace {

// The long firm runs on under the goods column: the bar and "Sugar" cover all of it but
// the last letter of "House".
const std::string kDeltaRow =
    "║4 ║Delta Tradin║Sugare             ║North        ║10      ║500     ║13  ║9 ║";

const std::vector<std::string>& sugar_suppliers() {
  static const std::vector<std::string> s = {
      R"(поставщик(1,"Alpha","Sugar","Plant 3",10,500,12.5,7))",
      R"(поставщик(4,"Delta Trading House","Sugar","North",10,500,13,9))",
      R"(поставщик(5,"Omega","sugar","Plant 3",10,500,1,1))",
      R"(поставщик(2,"Gamma","Sugar","Plant 3",10,500,11,3))",
  };
  return s;
}

void expect_main_menu(const screen_test::Run& r) {
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("СИСТЕМА ТАРВЕЛ"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 11), "                           4 - Заключение договоров") << r.dump();
}

TEST(BatchRun, OneBuyerWithThreeSuppliers) {
  // Values 250 (term 7), 260 (term 9), 220 (term 3): the first stays preferred, being
  // neither the dearest nor the quickest.
  auto r = run(kBatch, with_files(sugar_suppliers(),
                                  {R"(покупатель(2,"Beta","Sugar","North",20,14,10))"},
                                  north_network()));
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Все возможные контракты"), std::string::npos) << r.dump();
  expect_page(r, page("Beta", {kAlphaRow, kDeltaRow, kGammaRow}, "Alpha"));
  EXPECT_EQ(interior(r, 22), kKeyPrompt) << r.dump();
  EXPECT_EQ(r.cursor_row, 23);
  EXPECT_EQ(r.cursor_col, 51);
  EXPECT_EQ(r.attr(0, 0), 0x1A);
  EXPECT_EQ(r.attr(7, 5), 0x1F);
}

const std::vector<std::string>& three_buyers() {
  static const std::vector<std::string> b = {
      R"(покупатель(3,"First","Sugar","Plant 3",20,14,10))",
      R"(покупатель(6,"Nobody","Salt","Plant 3",20,14,10))",
      R"(покупатель(8,"Last","Sugar","Plant 3",20,11.5,5))",
  };
  return b;
}

TEST(BatchRun, PagesOnlyForBuyersWithContractsEachEndedByAKey) {
  const auto setup = with_files(sugar_suppliers(), three_buyers(), north_network());
  auto first = run(kBatch, setup);
  expect_page(first, page("First", {kAlphaRow, kGammaRow}, "Alpha"));
  EXPECT_EQ(interior(first, 22), kKeyPrompt) << first.dump();

  auto last = run(kBatch + "x", setup);
  expect_page(last, page("Last", {kGammaRow}, "Gamma"));
  EXPECT_EQ(interior(last, 22), kKeyPrompt) << last.dump();

  expect_main_menu(run(kBatch + "xy", setup));
}

TEST(BatchRun, ChoiceFourTwiceGivesTheSamePages) {
  const auto setup = with_files(sugar_suppliers(), three_buyers(), north_network());
  for (const char* keys : {"", "x"}) {
    auto once = run(kBatch + keys, setup);
    auto twice = run(kBatch + "xy" + kBatch + keys, setup);
    ASSERT_EQ(once.status, 3) << once.dump();
    EXPECT_EQ(once.rows, twice.rows) << once.dump() << twice.dump();
  }
}

TEST(BatchRun, EarlyEndedPageIsOverdrawnByTheNextWithoutAKey) {
  // Early's first contract is worth 0, so its preferred record stays the placeholder of
  // supplier 0, which does not exist: no preferred lines and no key wait.
  std::vector<std::string> suppliers;
  std::vector<std::string> early_rows;
  for (int n = 11; n <= 18; ++n) {
    const std::string price = n == 11 ? "0" : std::to_string(n - 10);
    suppliers.push_back("поставщик(" + std::to_string(n) + ",\"F" + std::to_string(n) +
                        "\",\"Tea\",\"P\",1,50," + price + ",2)");
  }
  suppliers.push_back(R"(поставщик(20,"Brew","Coffee","P",1,50,2,2))");
  auto r = run(kBatch, with_files(suppliers,
                                  {R"(покупатель(1,"Early","Tea","P",10,50,9))",
                                   R"(покупатель(2,"Next","Coffee","P",10,50,9))"},
                                  {}));
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r,
              page("Next", {"║20║Brew        ║Coffee             ║P            ║1       ║50      ║2   ║2 ║"},
                   "Brew"),
              true);
  // The end of Early's table stays below Next's page.
  EXPECT_EQ(interior(r, 13),
            "║18║F18         ║Tea                ║P            ║1       ║50      ║8   ║2 ║")
      << r.dump();
  EXPECT_EQ(interior(r, 14), kTableBottom) << r.dump();
  EXPECT_EQ(interior(r, 15), "") << r.dump();
  EXPECT_EQ(interior(r, 22), kKeyPrompt) << r.dump();
}

TEST(BatchRun, DisplayClosesAtOnceWhenNoPageWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> suppliers, buyers;
  } cases[] = {
      {"empty stores", {}, {}},
      {"nothing matches",
       {R"(поставщик(1,"A","Tea","P",1,50,2,2))"},
       {R"(покупатель(1,"B","Tea","Q",10,50,9))", R"(покупатель(2,"C","tea","P",10,50,9))"}},
      {"the only page ends early on value 0",
       {R"(поставщик(1,"A","Tea","P",1,50,0,2))"},
       {R"(покупатель(1,"B","Tea","P",10,50,9))"}},
      {"every leading term 1000 or more",
       {R"(поставщик(1,"A","Tea","P",1,50,1,1000))", R"(поставщик(2,"A","Tea","P",1,50,2,1500))"},
       {R"(покупатель(1,"B","Tea","P",10,50,2000))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_main_menu(run(kBatch, with_files(c.suppliers, c.buyers, {})));
  }
}

TEST(BatchRun, LongPageScrollsAndKeepsThePromptOnTheLastRow) {
  // Twenty contracts of equal value and falling terms: the last one, of term 1, is preferred.
  std::vector<std::string> suppliers;
  for (int n = 1; n <= 20; ++n) {
    suppliers.push_back("поставщик(" + std::to_string(n) + ",\"F" + std::to_string(n) +
                        "\",\"Tea\",\"P\",1,50,1," + std::to_string(21 - n) + ")");
  }
  auto r = run(kBatch, with_files(suppliers, {R"(покупатель(1,"Long","Tea","P",10,50,30))"}, {}));
  ASSERT_EQ(r.status, 3) << r.dump();
  // The page's 31 lines leave the top 8 scrolled away: row 0 shows the third table row.
  EXPECT_EQ(interior(r, 0),
            "║3 ║F3          ║Tea                ║P            ║1       ║50      ║1   ║18║")
      << r.dump();
  EXPECT_EQ(interior(r, 17),
            "║20║F20         ║Tea                ║P            ║1       ║50      ║1   ║1 ║")
      << r.dump();
  EXPECT_EQ(interior(r, 18), kTableBottom) << r.dump();
  EXPECT_EQ(interior(r, 19), "");
  EXPECT_EQ(interior(r, 20), "Наиболее предпочтительный") << r.dump();
  EXPECT_EQ(interior(r, 21), "контракт с фирмой: F20") << r.dump();
  EXPECT_EQ(interior(r, 22), kKeyPrompt) << r.dump();
}

}  // namespace

namespace {

TEST(BatchRun, ValuesWiderThanTheirColumnsAreCoveredByTheNextBar) {
  // A number of three digits loses its last one under the firm's bar, a price of five
  // characters its last under the term's bar. A term of four characters reaches column
  // 77: the right border covers its third, and the row's closing newline blanks its
  // fourth. (A term of 1000 or more would end the page early.)
  auto r = run(kBatch, with_files({R"(поставщик(123,"A","Tea","P",1,50,12.25,-123))"},
                                  {R"(покупатель(1,"B","Tea","P",10,50,20))"}, {}));
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 6),
            "║12║A           ║Tea                ║P            ║1       ║50      ║12.2║-1║")
      << r.dump();
}

}  // namespace
