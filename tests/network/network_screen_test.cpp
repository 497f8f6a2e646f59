// The network view: the listing walk with one key wait per node, long chains of edges
// wrapping onto the next row, and networks whose links form a cycle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/screens.h"
#include "support/screen_run.h"

using screen_test::interior;
using screen_test::run;
using namespace view_test;

namespace {

const std::string kFinished = std::string(26, ' ') + "   Просмотр закончен";

std::string keys(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

struct Position {
  int row, col;  // interior coordinates
};

struct ListingCase {
  const char* name;
  std::vector<std::string> links;
  std::vector<std::string> listing;  // interior rows from row 2 on, once the listing is done
  std::vector<Position> waits;       // the cursor at each key wait of the listing, in order
};

void expect_listing(const ListingCase& c) {
  SCOPED_TRACE(c.name);
  const auto setup = with_files({}, {}, c.links);
  const int waits = static_cast<int>(c.waits.size());
  for (int k = 0; k < waits; ++k) {
    auto r = run(kNetworkView + keys(k), setup);
    ASSERT_EQ(r.status, 3) << "after " << k << " keys\n" << r.dump();
    EXPECT_EQ(r.cursor_row - 1, c.waits[k].row) << "after " << k << " keys\n" << r.dump();
    EXPECT_EQ(r.cursor_col - 1, c.waits[k].col) << "after " << k << " keys\n" << r.dump();
    EXPECT_EQ(interior(r, 21), "") << "after " << k << " keys\n" << r.dump();
    EXPECT_EQ(interior(r, 22), "") << "after " << k << " keys\n" << r.dump();
  }
  // The last wait of the listing answered: the closing texts, then one more key.
  auto done = run(kNetworkView + keys(waits), setup);
  ASSERT_EQ(done.status, 3) << done.dump();
  EXPECT_NE(done.row(0).find("─Просмотp связей в классифицирующей сети─"), std::string::npos) << done.dump();
  EXPECT_EQ(interior(done, 0), "") << done.dump();
  EXPECT_EQ(interior(done, 1), "") << done.dump();
  for (int row = 2; row < 21; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - 2);
    EXPECT_EQ(interior(done, row), i < c.listing.size() ? c.listing[i] : "") << "row " << row << "\n" << done.dump();
  }
  EXPECT_EQ(interior(done, 21), kFinished) << done.dump();
  EXPECT_EQ(interior(done, 22), kPressKey) << done.dump();
  EXPECT_EQ(done.cursor_row, 23);
  EXPECT_EQ(done.cursor_col, 1 + 26 + 24);
  EXPECT_EQ(done.attr(0, 0), 0x1A);
  EXPECT_EQ(done.attr(3, 3), 0x1F);

  auto back = run(kNetworkView + keys(waits + 1), setup);
  EXPECT_EQ(back.status, 3) << back.dump();
  EXPECT_TRUE(view_menu_shown(back)) << back.dump();
}

const std::vector<std::string> kExample = {
    R"(sup("производитель","Россия"))",
    R"(sup("Россия","Москва"))",
    R"(sup("Москва","завод А"))",
    R"(sup("Москва","завод Б"))",
};

TEST(NetworkView, EveryNodeCostsOneKeyAfterItsObjects) {
  // The first row ends with завод А: its key, then Москва's next object on the next row;
  // then the keys of завод Б, Москва, Россия and the root, one newline after each but the last.
  expect_listing({"four links",
                  kExample,
                  {"производитель -> Россия; Россия -> Москва; Москва -> завод А;", "Москва -> завод Б;"},
                  {{2, 62}, {3, 19}, {4, 0}, {5, 0}, {6, 0}}});
}

TEST(NetworkView, AnEmptyNetworkAsksOneKeyBeforeTheClosingTexts) {
  expect_listing({"no links", {}, {}, {{2, 0}}});
  // Links that do not hang from the root are not listed.
  expect_listing({"no link below the root", {R"(sup("North","Plant"))"}, {}, {{2, 0}}});
}

TEST(NetworkView, ANodeWithSeveralRegionsIsListedUnderEachOfThem) {
  expect_listing({"a plant in two regions",
                  {R"(sup("производитель","North"))", R"(sup("производитель","South"))",
                   R"(sup("North","Plant"))", R"(sup("South","Plant"))"},
                  {"производитель -> North; North -> Plant;", "", "производитель -> South; South -> Plant;"},
                  {{2, 40}, {3, 0}, {4, 40}, {5, 0}, {6, 0}}});
}

TEST(NetworkView, AChainWiderThanTheWindowContinuesOnTheNextRow) {
  const std::string a(20, 'A'), b(20, 'B');
  // 39 + 46 characters: the row takes 78 of them, the next row the last 7.
  expect_listing({"two edges of 39 and 46 characters",
                  {"sup(\"производитель\",\"" + a + "\")", "sup(\"" + a + "\",\"" + b + "\")"},
                  {"производитель -> " + a + "; " + a + " -> " + b.substr(0, 15), b.substr(15) + ";"},
                  {{3, 7}, {4, 0}, {5, 0}}});
}

TEST(NetworkView, AListingDownToRow21KeepsItsFirstColumnsBesideTheClosingText) {
  // Twenty-five top-level regions: the listing scrolls, and its last line ends on row 21,
  // where the closing text is written over it from column 26 on.
  std::vector<std::string> links;
  for (int i = 1; i <= 25; ++i) links.push_back("sup(\"производитель\",\"N" + std::to_string(i) + "\")");
  auto r = run(kNetworkView + keys(26), with_files({}, {}, links));
  ASSERT_EQ(r.status, 3) << r.dump();
  for (int row = 0; row < 21; ++row)
    EXPECT_EQ(interior(r, row), "производитель -> N" + std::to_string(row + 4) + ";") << row << "\n" << r.dump();
  EXPECT_EQ(interior(r, 21), "производитель -> N25;        Просмотр закончен") << r.dump();
  EXPECT_EQ(interior(r, 22), kPressKey) << r.dump();
}

TEST(NetworkView, AnExtendedKeyAnswersTwoWaits) {
  // The arrow comes as two codes: it answers the waits of завод А and завод Б.
  auto r = run(kNetworkView + "{Up}", with_files({}, {}, kExample));
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(r.cursor_row - 1, 4) << r.dump();
  EXPECT_EQ(r.cursor_col - 1, 0) << r.dump();
}

TEST(NetworkView, ACycleIsShownOnceAndTheListingEnds) {
  // The edge back onto a node of the current path is written, then the listing turns back
  // without a wait for that node.
  expect_listing({"two-node cycle below the root",
                  {R"(sup("производитель","A"))", R"(sup("A","B"))", R"(sup("B","A"))"},
                  {"производитель -> A; A -> B; B -> A;"},
                  {{3, 0}, {4, 0}, {5, 0}}});
  expect_listing({"a node placed in itself",
                  {R"(sup("производитель","A"))", R"(sup("A","A"))", R"(sup("A","B"))"},
                  {"производитель -> A; A -> A;", "A -> B;"},
                  {{3, 8}, {4, 0}, {5, 0}}});
  expect_listing({"the root placed below its own region",
                  {R"(sup("производитель","A"))", R"(sup("A","производитель"))"},
                  {"производитель -> A; A -> производитель;"},
                  {{3, 0}, {4, 0}}});
  expect_listing({"a cycle away from the root", {R"(sup("A","B"))", R"(sup("B","A"))"}, {}, {{2, 0}}});
}

TEST(NetworkView, ANetworkWithACycleIsDeletedAndSavedWithoutLoss) {
  const std::vector<std::string> cycle = {R"(sup("производитель","A"))", R"(sup("A","B"))", R"(sup("B","A"))",
                                          R"(sup("производитель","C"))"};
  const auto setup = with_files({}, {}, cycle);
  // Listing the cycle, then a deletion of a name in no link, which changes nothing but
  // marks the stores changed: the file written back holds every link as it was.
  const std::string list_all = kNetworkView + keys(5) + "4{Enter}";
  auto kept = run(list_all + "2{Enter}3{Enter}Nothing{Enter}x4{Enter}6{Enter}Д", setup);
  EXPECT_EQ(kept.status, 0) << kept.dump();
  EXPECT_EQ(kept.file("web.dat"), data_file(cycle));

  // Deleting a node of the cycle removes the whole cycle and nothing else.
  auto pruned = run("2{Enter}3{Enter}B{Enter}x4{Enter}6{Enter}Д", setup);
  EXPECT_EQ(pruned.status, 0) << pruned.dump();
  EXPECT_EQ(pruned.file("web.dat"), data_file({R"(sup("производитель","C"))"}));
}

TEST(NetworkView, AMatchOverACycleEnds) {
  // A and B hold each other below the root. A buyer asking for A accepts the producer B;
  // one asking for B accepts B itself; C is in no link and satisfies neither.
  const auto setup = with_files({R"(поставщик(1,"Near","Sugar","B",1,100,2,5))",
                                 R"(поставщик(2,"Far","Sugar","C",1,100,2,5))"},
                                {R"(покупатель(7,"Asks A","Sugar","A",10,3,9))",
                                 R"(покупатель(8,"Asks B","Sugar","B",10,3,9))"},
                                {R"(sup("производитель","A"))", R"(sup("A","B"))", R"(sup("B","A"))"});
  struct Page {
    std::string keys, firm;
  };
  for (const Page& page : {Page{"4{Enter}", "Asks A"}, Page{"4{Enter}x", "Asks B"}}) {
    SCOPED_TRACE(page.firm);
    auto r = run(page.keys, setup);
    ASSERT_EQ(r.status, 3) << r.dump();
    EXPECT_EQ(interior(r, 1), " Для фирмы: " + page.firm) << r.dump();
    EXPECT_EQ(interior(r, 6), "║1 ║Near        ║Sugar              ║B            ║1       ║100     ║2   ║5 ║")
        << r.dump();
    EXPECT_EQ(interior(r, 7).rfind("╚", 0), 0u) << "the supplier C is not listed\n" << r.dump();
  }
  auto done = run("4{Enter}xx6{Enter}", setup);
  EXPECT_EQ(done.status, 0) << done.dump();
}

// F10 at any key wait of the listing, or at the closing one, ends the view at once and is
// taken whole: the view submenu is back, its entry empty (no "D" left by the scan code).
TEST(NetworkView, F10EndsTheListingAtAnyKeyWait) {
  for (const std::string& keys : {std::string("{F10}"), std::string("x{F10}"), std::string("xxxx{F10}"),
                                  std::string("xxxxx{F10}"), std::string("{Up}{F10}")}) {
    auto r = run(kNetworkView + keys, with_files({}, {}, kExample));
    ASSERT_EQ(r.status, 3) << keys << "\n" << r.dump();
    EXPECT_TRUE(view_menu_shown(r)) << keys << "\n" << r.dump();
    EXPECT_EQ(interior(r, 11), "                    =>") << keys << "\n" << r.dump();
  }
  // The submenu goes on as usual: the listing again, from its start.
  auto again = run(kNetworkView + "x{F10}3{Enter}", with_files({}, {}, kExample));
  EXPECT_EQ(interior(again, 2), "производитель -> Россия; Россия -> Москва; Москва -> завод А;") << again.dump();
  EXPECT_EQ(again.cursor_row - 1, 2) << again.dump();
  EXPECT_EQ(again.cursor_col - 1, 62) << again.dump();
}

TEST(NetworkView, F10LeavesALargeNetworkWithoutAKeyPerNode) {
  // 3 000 plants in 30 regions: a key per node would take 3 031 of them.
  std::vector<std::string> links;
  for (int r = 0; r < 30; ++r) {
    links.push_back("sup(\"производитель\",\"R" + std::to_string(r) + "\")");
    for (int p = 0; p < 100; ++p) {
      links.push_back("sup(\"R" + std::to_string(r) + "\",\"P" + std::to_string(r) + "." + std::to_string(p) + "\")");
    }
  }
  const auto setup = with_files({}, {}, links);
  auto ended = run(kNetworkView + "xxx{F10}", setup);
  ASSERT_EQ(ended.status, 3) << ended.dump();
  EXPECT_TRUE(view_menu_shown(ended)) << ended.dump();
  // Without it, the listing is still at its fourth plant.
  auto going = run(kNetworkView + "xxx", setup);
  EXPECT_EQ(interior(going, 2), "производитель -> R0; R0 -> P0.0;") << going.dump();
  EXPECT_EQ(interior(going, 5), "R0 -> P0.3;") << going.dump();
}

}  // namespace
