// Registers whose numbers repeat (numbers are typed by the operator and never checked):
// a contract is the very buyer and supplier records that matched, so every buyer record
// with contracts gets a page of its own headed by its own firm, and each row and the
// value of the most preferable contract come from the supplier record that matched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/screens.h"
#include "support/screen_run.h"

using namespace contracts_test;
using screen_test::interior;
using screen_test::run;

namespace {

// Supplier 5 stands twice: a flour seller first, then a sugar seller.
const std::vector<std::string>& fives() {
  static const std::vector<std::string> s = {
      R"(поставщик(5,"Miller","Flour","Plant 3",10,500,50,2))",
      R"(поставщик(5,"Sugarman","Sugar","Plant 3",10,500,10,3))",
      R"(поставщик(6,"Sweet","Sugar","Plant 3",10,500,11,1))",
  };
  return s;
}

const std::string kSugarmanRow =
    "║5 ║Sugarman    ║Sugar              ║Plant 3      ║10      ║500     ║10  ║3 ║";
const std::string kSweetRow =
    "║6 ║Sweet       ║Sugar              ║Plant 3      ║10      ║500     ║11  ║1 ║";

TEST(RepeatedNumbers, BatchRowsAndPreferredComeFromTheSupplierThatMatched) {
  // Sugar at up to 10.5: only Sugarman matches; Miller carries its number but sells flour.
  auto r = run(kBatch, with_files(fives(), {R"(покупатель(7,"Baker","Sugar","North",20,10.5,10))"},
                                  north_network()));
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r, page("Baker", {kSugarmanRow}, "Sugarman"));
}

TEST(RepeatedNumbers, BatchGivesEveryBuyerRecordItsOwnPage) {
  // Two buyers numbered 7: the first takes both sugar sellers, the second only the
  // quicker one; each page is its own, the second headed by its own firm.
  const auto setup = with_files(fives(),
                                {R"(покупатель(7,"First","Sugar","North",20,14,10))",
                                 R"(покупатель(8,"Nobody","Salt","North",20,14,10))",
                                 R"(покупатель(7,"Second","Sugar","North",20,14,1))"},
                                north_network());
  auto first = run(kBatch, setup);
  ASSERT_EQ(first.status, 3) << first.dump();
  // Values 200 (term 3) and 220 (term 1): the dearer leads and, being quicker, is preferred.
  expect_page(first, page("First", {kSugarmanRow, kSweetRow}, "Sweet"));
  auto second = run(kBatch + "x", setup);
  ASSERT_EQ(second.status, 3) << second.dump();
  expect_page(second, page("Second", {kSweetRow}, "Sweet"));
  auto after = run(kBatch + "xx", setup);
  EXPECT_EQ(interior(after, 11), "                           4 - Заключение договоров")
      << after.dump();
}

TEST(RepeatedNumbers, SearchForSuppliersListsTheSupplierThatMatched) {
  auto r = run(kSearchSupplier + type_demand({"Typed", "Sugar", "North", "20", "10.5", "10"}),
               with_files(fives(), {}, north_network()));
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r, page("Typed", {kSugarmanRow}, "Sugarman"));
}

TEST(RepeatedNumbers, SearchForBuyersGivesEveryMatchingBuyerRecordItsPage) {
  // Buyers 3 and 3 both take the typed offer; a third buyer 3 wants salt and gets no page.
  const auto setup = with_files(fives(),
                                {R"(покупатель(3,"Salty","Salt","North",20,14,10))",
                                 R"(покупатель(3,"One","Sugar","North",20,14,10))",
                                 R"(покупатель(3,"Two","Sugar","North",20,14,10))"},
                                north_network());
  const std::string offer =
      kSearchBuyer + "Typed{Enter}Sugar{Enter}Plant 3{Enter}1{Enter}99{Enter}9{Enter}1{Enter}";
  const std::string row =
      "║0 ║Typed       ║Sugar              ║Plant 3      ║1       ║99      ║9   ║1 ║";
  for (auto [keys, firm] :
       std::vector<std::pair<std::string, std::string>>{{"", "One"}, {"x", "Two"}}) {
    auto r = run(offer + keys, setup);
    ASSERT_EQ(r.status, 3) << r.dump();
    expect_page(r, page(firm, {row}, "Typed"));
  }
}

}  // namespace
