// The interactive search: the form, the contract display of a typed demand or offer,
// the warning box and the kept request, the request never confused with a stored record
// numbered 0, a number field asked again until it is one, and the form given up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/screens.h"
#include "support/screen_run.h"

using namespace contracts_test;
using screen_test::interior;
using screen_test::run;

namespace {

const std::string kTypedOfferRow =
    "║0 ║Typed       ║Sugar              ║Plant 3      ║10      ║500     ║11  ║3 ║";

const std::vector<std::string>& suppliers() {
  static const std::vector<std::string> s = {
      R"(поставщик(1,"Alpha","Sugar","Plant 3",10,500,12.5,7))",
      R"(поставщик(5,"Omega","Sugar","Elsewhere",10,500,1,1))",
      R"(поставщик(2,"Gamma","Sugar","Plant 3",10,500,11,3))",
  };
  return s;
}

const std::vector<std::string>& buyers() {
  static const std::vector<std::string> b = {
      R"(покупатель(3,"One","Sugar","North",20,14,10))",
      R"(покупатель(4,"Two","Sugar","North",20,10,10))",
      R"(покупатель(5,"Three","Sugar","Plant 3",20,11,3))",
      R"(покупатель(6,"Four","Sugar","North",500,99,99))",
  };
  return b;
}

screen_test::Setup stores() { return with_files(suppliers(), buyers(), north_network()); }

const std::string kMatchingDemand = type_demand({"Typed", "Sugar", "North", "20", "14", "10"});
const std::string kSaltDemand = type_demand({"Typed", "Salt", "Plant 9", "20", "14", "10"});
const std::string kMatchingOffer =
    type_demand({"Typed", "Sugar", "Plant 3", "10", "500", "11", "3"});

const std::string kSubmenuTitle = "Заключение договоров в интерактивном режиме";

void expect_submenu(const screen_test::Run& r) {
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find(kSubmenuTitle), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 9), "                              1 - Поиск поставщика") << r.dump();
  EXPECT_FALSE(screen_shows(r, "Предупреждение")) << r.dump();
}

// A warning box row: interior row `i` of the box at screen row 5, column 10.
std::string box_row(const screen_test::Run& r, int i) {
  std::string s = r.text(6 + i, 11, 58);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(SearchSupplier, FormAsksTheDemandInItsWindow) {
  auto r = run(kSearchSupplier + "Typed{Enter}Sugar{Enter}", stores());
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Поиск поставщика"), std::string::npos) << r.dump();
  EXPECT_EQ(interior(r, 1), "  Введите название фирмы              : Typed") << r.dump();
  EXPECT_EQ(interior(r, 2), "  Введите название товара             : Sugar") << r.dump();
  EXPECT_EQ(interior(r, 3), "  Введите производителя               :") << r.dump();
  EXPECT_EQ(r.attr(0, 0), 0x30);
  EXPECT_EQ(r.attr(2, 5), 0x1A);
}

TEST(SearchSupplier, TwoMatchingSuppliersOnOnePageOfTheTypedFirm) {
  auto r = run(kSearchSupplier + kMatchingDemand, stores());
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Все возможные контракты"), std::string::npos) << r.dump();
  expect_page(r, page("Typed", {kAlphaRow, kGammaRow}, "Alpha"));
  EXPECT_EQ(interior(r, 22), kKeyPrompt) << r.dump();

  // After the key the submenu is back, and the request has left the buyer store.
  expect_submenu(run(kSearchSupplier + kMatchingDemand + "x", stores()));
  auto table = run(kSearchSupplier + kMatchingDemand + "x3{Enter}3{Enter}2{Enter}", stores());
  EXPECT_TRUE(screen_shows(table, "║4  ║Two")) << table.dump();
  EXPECT_FALSE(screen_shows(table, "Typed")) << table.dump();
}

TEST(SearchSupplier, NoMatchShowsTheWarningBoxWithItsTone) {
  auto r = run(kSearchSupplier + kSaltDemand, stores());
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(5).find("Предупреждение"), std::string::npos) << r.dump();
  const std::vector<std::string> box = {
      "",
      "",
      "     На данный момент заключение контракта невозможно",
      "               Поместить данные в базу данных",
      "                 для последующей обработки?",
      "",
      "                        [Д]а/[Н]ет",
      "",
      "",
      "",
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(box_row(r, i), box[i]) << "box row " << i << "\n" << r.dump();
  EXPECT_EQ(r.attr(5, 10), 0x71);
  EXPECT_EQ(r.attr(8, 12), 0x31);
  EXPECT_EQ(r.text(16, 10, 1), "└") << r.dump();
  // The form has gone before the box; the submenu window lies beneath.
  EXPECT_NE(r.row(0).find(kSubmenuTitle), std::string::npos) << r.dump();
  // The submenu's beep, then the box's.
  EXPECT_EQ(r.tones, (std::vector<std::string>{"220 5", "220 5"}));
}

TEST(SearchSupplier, KeptRequestIsStoredUnderTheTypedNumberAndPlaced) {
  auto prompt = run(kSearchSupplier + kSaltDemand + "Д17{Enter}", stores());
  ASSERT_EQ(prompt.status, 3) << prompt.dump();
  EXPECT_EQ(interior(prompt, 0), "  Введите порядковый номер фирмы    : 17") << prompt.dump();
  EXPECT_EQ(interior(prompt, 2), "Введите региональную принадлежность объекта _ Plant 9_  :")
      << prompt.dump();

  // Placed in North, which the network already holds; or placed in South, and the prompt
  // for South's own region abandoned: the request is kept all the same, with the link
  // given, and leaving offers to save.
  for (auto [replies, region] : std::vector<std::pair<std::string, std::string>>{
           {"North{Enter}", "North"}, {"South{Enter}{Esc}", "South"}}) {
    SCOPED_TRACE(replies);
    auto saved =
        run(kSearchSupplier + kSaltDemand + "Д17{Enter}" + replies + kSaveFromSearchMenu, stores());
    ASSERT_EQ(saved.status, 0) << saved.dump();
    std::vector<std::string> kept = buyers();
    kept.push_back(R"(покупатель(17,"Typed","Salt","Plant 9",20,14,10))");
    EXPECT_EQ(saved.file("kurs2.dat"), data_file(kept));
    std::vector<std::string> links = north_network();
    links.push_back("sup(\"" + region + "\",\"Plant 9\")");
    EXPECT_EQ(saved.file("web.dat"), data_file(links));
    EXPECT_EQ(saved.file("kurs1.dat"), data_file(suppliers()));
  }
}

TEST(SearchSupplier, DeclinedOrRejectedKeepStoresNothing) {
  for (const char* answer : {"д", "{Enter}", "Н", "Д{Esc}", "Д{Enter}", "Дabc{Enter}"}) {
    SCOPED_TRACE(answer);
    auto back = run(kSearchSupplier + kSaltDemand + answer, stores());
    expect_submenu(back);
    // No changed mark: leaving asks nothing.
    auto left = run(kSearchSupplier + kSaltDemand + answer + kLeaveFromSearchMenu, stores());
    EXPECT_EQ(left.status, 0) << left.dump();
  }
}

TEST(SearchSupplier, ValueZeroFirstClosesTheDisplayAtOnce) {
  auto setup = with_files({R"(поставщик(1,"Free","Sugar","Plant 3",10,500,0,7))",
                           R"(поставщик(2,"Gamma","Sugar","Plant 3",10,500,11,3))"},
                          buyers(), north_network());
  expect_submenu(run(kSearchSupplier + kMatchingDemand, setup));
}

TEST(SearchSupplier, SecondSearchAfterOneWithMatchesWarnsAgain) {
  auto r = run(kSearchSupplier + kMatchingDemand + "x1{Enter}" + kSaltDemand, stores());
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(5).find("Предупреждение"), std::string::npos) << r.dump();
}

TEST(SearchSupplier, SearchAfterABatchRunPrefersFromItsOwnContracts) {
  // The batch leaves buyer 0 leading and preferred with Quick. The search, whose demand
  // is buyer 0 too, finds only Free, worth 0: its page must end early, not name Quick.
  auto setup = with_files({R"(поставщик(7,"Quick","Sugar","Plant 3",10,500,1,1))",
                           R"(поставщик(8,"Free","Sugar","Other",10,500,0,5))"},
                          {R"(покупатель(0,"Zero","Sugar","Plant 3",20,11,10))"}, north_network());
  auto batch = run(kBatch, setup);
  EXPECT_EQ(interior(batch, 10), "контракт с фирмой: Quick") << batch.dump();
  auto r = run(kBatch + "x" + kSearchSupplier +
                   type_demand({"Typed", "Sugar", "Other", "20", "14", "10"}),
               setup);
  expect_submenu(r);
}

TEST(SearchSupplier, StoredBuyerNumberedZeroIsNotTheRequest) {
  // The stored buyer 0 comes first and has a lot of 0, which would make every value 0
  // and end the page early; the typed demand's lot of 20 makes Alpha preferred.
  std::vector<std::string> with_zero = {R"(покупатель(0,"Stored","Sugar","North",0,99,99))"};
  with_zero.insert(with_zero.end(), buyers().begin(), buyers().end());
  const auto setup = with_files(suppliers(), with_zero, north_network());

  auto r = run(kSearchSupplier + kMatchingDemand, setup);
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r, page("Typed", {kAlphaRow, kGammaRow}, "Alpha"));

  // One page only, and afterwards the stored buyer 0 is still there, the request is not.
  expect_submenu(run(kSearchSupplier + kMatchingDemand + "x", setup));
  auto table = run(kSearchSupplier + kMatchingDemand + "x3{Enter}3{Enter}2{Enter}", setup);
  EXPECT_TRUE(screen_shows(table, "║0  ║Stored")) << table.dump();
  EXPECT_FALSE(screen_shows(table, "Typed")) << table.dump();
}

TEST(SearchSupplier, FormGivenUpWithEscEndsTheSearch) {
  const std::string start = kSearchSupplier + "Typed{Enter}Sugar{Enter}North{Enter}";
  for (const std::string& keys :
       {kSearchSupplier + "{Esc}", start + "{Esc}", start + "20{Enter}{Esc}",
        start + "20{Enter}14{Enter}{Esc}"}) {
    SCOPED_TRACE(keys);
    auto r = run(keys, stores());
    expect_submenu(r);
    EXPECT_FALSE(screen_shows(r, "Введите")) << r.dump();
    EXPECT_EQ(r.tones, (std::vector<std::string>{"220 5"}));  // the submenu's beep alone
    auto left = run(keys + kLeaveFromSearchMenu, stores());
    EXPECT_EQ(left.status, 0) << left.dump();
  }
}

// A reply of a number field that is no number, as the demand form shows it: the field
// asked again on its own row with the word beside it, the replies before it kept.
struct Retyped {
  std::string keys;  // from the interactive submenu up to the reply that is no number
  int row;           // the field's interior row
  std::vector<std::string> kept;  // interior rows 1.. above the field
};

const std::string kDemandStart = "Typed{Enter}Sugar{Enter}North{Enter}";
const std::vector<std::string> kDemandTexts = {
    "  Введите название фирмы              : Typed",
    "  Введите название товара             : Sugar",
    "  Введите производителя               : North",
};
// The field's prompt, blanks up to the word, and the word.
std::string asked_again(const std::string& prompt) {
  return prompt + std::string(64 - 40, ' ') + "введите число";
}
const std::string kLotPrompt = "  Введите необходимую партию          : ";
const std::string kPricePrompt = "  Введите цену за единицу товара      : ";
const std::string kTermPrompt = "  Введите сроки поставки              : ";

TEST(SearchSupplier, NumberThatIsNoneIsAskedAgainWhereItStands) {
  std::vector<std::string> with_lot = kDemandTexts;
  with_lot.push_back(kLotPrompt + "20");
  std::vector<std::string> with_price = with_lot;
  with_price.push_back(kPricePrompt + "14");
  const std::string long_reply(60, '7');  // runs over onto the next row, and out of range
  const std::vector<std::pair<Retyped, std::string>> cases = {
      {{kDemandStart + "abc{Enter}", 4, kDemandTexts}, kLotPrompt},
      {{kDemandStart + "{Enter}", 4, kDemandTexts}, kLotPrompt},
      {{kDemandStart + "40000{Enter}", 4, kDemandTexts}, kLotPrompt},
      {{kDemandStart + long_reply + "{Enter}", 4, kDemandTexts}, kLotPrompt},
      {{kDemandStart + "20{Enter}52,5{Enter}", 5, with_lot}, kPricePrompt},
      {{kDemandStart + "20{Enter}  {Enter}", 5, with_lot}, kPricePrompt},
      {{kDemandStart + "20{Enter}14{Enter}x{Enter}", 6, with_price}, kTermPrompt},
      // Asked again twice: the word stands once, the second reply blanked too.
      {{kDemandStart + "20{Enter}14{Enter}1.5{Enter}abcdef{Enter}", 6, with_price}, kTermPrompt},
  };
  for (const auto& [c, prompt] : cases) {
    SCOPED_TRACE(c.keys);
    auto r = run(kSearchSupplier + c.keys, stores());
    ASSERT_EQ(r.status, 3) << r.dump();
    EXPECT_NE(r.row(0).find("Поиск поставщика"), std::string::npos) << r.dump();
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(interior(r, 1 + int(i)), c.kept[i]) << r.dump();
    EXPECT_EQ(interior(r, c.row), asked_again(prompt)) << r.dump();
    for (int row = c.row + 1; row < 23; ++row) EXPECT_EQ(interior(r, row), "") << row << "\n" << r.dump();
    EXPECT_EQ(r.cursor_row, c.row + 1);
    EXPECT_EQ(r.cursor_col, 41);
    const std::size_t retypes = c.keys.find("1.5{Enter}") != std::string::npos ? 2 : 1;
    std::vector<std::string> tones = {"220 5"};
    tones.insert(tones.end(), retypes, "294 70");
    EXPECT_EQ(r.tones, tones);
  }
}

TEST(SearchSupplier, RetypedNumberCompletesTheDemandWithTheTextsTypedBefore) {
  // The lot, then the price, then the term typed wrong first: the search runs on the
  // demand as typed at last, and finds Alpha and Gamma for the typed firm.
  for (const std::string& keys :
       {kDemandStart + "abc{Enter}20{Enter}14{Enter}10{Enter}",
        kDemandStart + "20{Enter}52,5{Enter}14{Enter}10{Enter}",
        kDemandStart + "20{Enter}14{Enter}{Enter}x{Enter}10{Enter}"}) {
    SCOPED_TRACE(keys);
    auto r = run(kSearchSupplier + keys, stores());
    ASSERT_EQ(r.status, 3) << r.dump();
    expect_page(r, page("Typed", {kAlphaRow, kGammaRow}, "Alpha"));
  }
  // The word goes with the reply accepted; the next field is asked below as usual.
  auto form = run(kSearchSupplier + kDemandStart + "abc{Enter}20{Enter}", stores());
  EXPECT_EQ(interior(form, 4), kLotPrompt + "20") << form.dump();
  EXPECT_EQ(interior(form, 5), kPricePrompt.substr(0, kPricePrompt.size() - 1)) << form.dump();
  EXPECT_FALSE(screen_shows(form, "введите число")) << form.dump();
}

TEST(SearchSupplier, RetypedDemandThatFindsNothingIsKeptAsTyped) {
  auto saved = run(kSearchSupplier + "Typed{Enter}Salt{Enter}Plant 9{Enter}2x{Enter}20{Enter}" +
                       "14,{Enter}14{Enter}10{Enter}Д17{Enter}North{Enter}" + kSaveFromSearchMenu,
                   stores());
  ASSERT_EQ(saved.status, 0) << saved.dump();
  std::vector<std::string> kept = buyers();
  kept.push_back(R"(покупатель(17,"Typed","Salt","Plant 9",20,14,10))");
  EXPECT_EQ(saved.file("kurs2.dat"), data_file(kept));
}

TEST(SearchSupplier, EscAfterANumberAskedAgainGivesUpTheForm) {
  const std::string keys = kSearchSupplier + kDemandStart + "abc{Enter}{Esc}";
  auto r = run(keys, stores());
  expect_submenu(r);
  EXPECT_FALSE(screen_shows(r, "введите число")) << r.dump();
  EXPECT_EQ(r.tones, (std::vector<std::string>{"220 5", "294 70"}));
  // Nothing asked, nothing kept: leaving asks nothing.
  auto left = run(keys + kLeaveFromSearchMenu, stores());
  EXPECT_EQ(left.status, 0) << left.dump();
}

TEST(SearchBuyer, OnePagePerMatchingBuyerWithTheTypedOffer) {
  // One, Three and Four take the offer; Two pays too little.
  for (auto [keys, firm] : std::vector<std::pair<std::string, std::string>>{
           {"", "One"}, {"x", "Three"}, {"xx", "Four"}}) {
    auto r = run(kSearchBuyer + kMatchingOffer + keys, stores());
    ASSERT_EQ(r.status, 3) << r.dump();
    expect_page(r, page(firm, {kTypedOfferRow}, "Typed"));
    EXPECT_EQ(interior(r, 22), kKeyPrompt) << r.dump();
  }
  expect_submenu(run(kSearchBuyer + kMatchingOffer + "xxx", stores()));
}

TEST(SearchBuyer, StoredSupplierNumberedZeroIsNotTheRequest) {
  std::vector<std::string> with_zero = {R"(поставщик(0,"StoredS","Sugar","Plant 3",1,9,1,1))"};
  with_zero.insert(with_zero.end(), suppliers().begin(), suppliers().end());
  const auto setup = with_files(with_zero, buyers(), north_network());
  auto r = run(kSearchBuyer + kMatchingOffer, setup);
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r, page("One", {kTypedOfferRow}, "Typed"));

  auto table = run(kSearchBuyer + kMatchingOffer + "xxx3{Enter}3{Enter}1{Enter}", setup);
  EXPECT_TRUE(screen_shows(table, "StoredS")) << table.dump();
  EXPECT_FALSE(screen_shows(table, "Typed")) << table.dump();
}

TEST(SearchBuyer, KeptOfferIsStoredAsASupplier) {
  auto saved = run(kSearchBuyer + type_demand({"Typed", "Salt", "Plant 3", "1", "50", "2.5", "4"}) +
                       "Д23{Enter}" + kSaveFromSearchMenu,
                   stores());
  ASSERT_EQ(saved.status, 0) << saved.dump();
  std::vector<std::string> kept = suppliers();
  kept.push_back(R"(поставщик(23,"Typed","Salt","Plant 3",1,50,2.5,4))");
  EXPECT_EQ(saved.file("kurs1.dat"), data_file(kept));
  EXPECT_EQ(saved.file("kurs2.dat"), data_file(buyers()));
  EXPECT_EQ(saved.file("web.dat"), data_file(north_network()));
}

TEST(SearchBuyer, FormGivenUpWithEscEndsTheSearch) {
  auto r = run(kSearchBuyer + "Typed{Enter}Sugar{Enter}Plant 3{Enter}10{Enter}{Esc}", stores());
  expect_submenu(r);
  EXPECT_EQ(r.tones, (std::vector<std::string>{"220 5"}));
}

TEST(SearchBuyer, RetypedQuantityKeepsTheOffer) {
  const std::string start = "Typed{Enter}Sugar{Enter}Plant 3{Enter}10{Enter}";
  auto asked = run(kSearchBuyer + start + "много{Enter}", stores());
  ASSERT_EQ(asked.status, 3) << asked.dump();
  EXPECT_NE(asked.row(0).find("Поиск покупателя"), std::string::npos) << asked.dump();
  EXPECT_EQ(interior(asked, 4), "  Введите минимальную партию          : 10") << asked.dump();
  EXPECT_EQ(interior(asked, 5), asked_again("  Введите имеющуюся партию            : ")) << asked.dump();
  auto r = run(kSearchBuyer + start + "много{Enter}500{Enter}11{Enter}3{Enter}", stores());
  ASSERT_EQ(r.status, 3) << r.dump();
  expect_page(r, page("One", {kTypedOfferRow}, "Typed"));
}

}  // namespace
