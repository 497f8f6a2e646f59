// Adding suppliers and buyers: the input loop, the continue question, the record dropped
// after a rejected read, and the region prompts met when a new producer is stored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/screens.h"

using namespace maintenance_test;
using screen_test::interior;
using screen_test::run;

namespace {

// The prompt as a waiting screen shows it. A typed number is echoed after one more blank, so a
// filled row is kNumberPrompt + " 5".
const std::string kNumberPrompt = "  Введите порядковый номер поставщика :";

// Keys for one whole record, typed at a number prompt. They leave the continue question
// unanswered, so a caller adding several records puts an answer such as "Д" between two calls.
std::string add(const std::string& number, const SupplierFields& f) {
  return number + "{Enter}" + type_fields(f);
}

// Only the firm varies, so the saved line tells which record was kept. The producer must be one
// that placed_plant() already links; otherwise region prompts would swallow the keys that follow.
SupplierFields placed(const std::string& firm) {
  return {firm, "Sugar", "Plant 3", "10", "500", "12.5", "7"};
}

// Repeats the constants of placed() in the form of the data file, so the two must change together.
// The number goes in as typed, without quotes: "5" and "Alpha" give
// поставщик(5,"Alpha","Sugar","Plant 3",10,500,12.5,7).
std::string saved_line(const std::string& number, const std::string& firm) {
  return "поставщик(" + number + ",\"" + firm + "\",\"Sugar\",\"Plant 3\",10,500,12.5,7)";
}

// No suppliers and no buyers, but the network is filled, so that the records of placed() raise no
// region prompt.
screen_test::Setup empty_stores() { return with_files({}, {}, placed_plant()); }

// Takes screen rows, not interior ones, and compares the padding too: 35 and 23 are the full
// lengths of the two strings, so a box shifted by one column does not match.
bool continue_box_shown(const screen_test::Run& r) {
  return r.text(9, 19, 35) == "  Продолжить процесс ввода данных? " &&
         r.text(11, 19, 23) == "             [Д]а/[Н]ет";
}

TEST(AddSuppliers, AsksForARecordInItsWindowAndThenWhetherToGoOn) {
  // The keys end at the unanswered question, so the box is still on the screen when the run is
  // examined.
  auto r = run(kAddSuppliers + add("5", placed("Alpha")), empty_stores());
  // Status 3 is what these tests expect when the keys run out while a screen still waits for
  // input; a run that goes on through kSaveFromEditMenu ends with 0.
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Добавление данных о поставщиках"), std::string::npos) << r.dump();
  EXPECT_EQ(r.attr(0, 0), 0x30);
  EXPECT_EQ(r.attr(20, 5), 0x1A);
  EXPECT_TRUE(continue_box_shown(r)) << r.dump();
  const std::vector<std::string> rows = {
      "",
      kNumberPrompt + " 5",
      "",
      "  Введите название фирмы              : Alpha",
      "  Введите название товара             : Sugar",
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(interior(r, static_cast<int>(i)), rows[i]) << i << "\n" << r.dump();
  // A placed producer asks for no region: after the term the rows stay blank left of the
  // box (interior rows 10 and 11) and below it.
  for (int screen_row = 11; screen_row <= 12; ++screen_row)
    EXPECT_EQ(r.text(screen_row, 1, 17), std::string(17, ' ')) << r.dump();
  EXPECT_EQ(interior(r, 13), "") << r.dump();
}

TEST(AddSuppliers, OnlyTheCapitalNStopsTheLoop) {
  struct Case {
    std::string answer;
    bool goes_on;
  };
  // The answer is taken as an exact character: the small "н" and the Latin "N" go on like any
  // other key, and only the Cyrillic capital in the last case ends the loop.
  const Case cases[] = {{"Д", true},      {"н", true},      {"д", true}, {"{Enter}", true},
                        {"{Esc}", true},  {"N", true},      {"Н", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string keys = kAddSuppliers + add("5", placed("Alpha")) + c.answer;
    auto r = run(keys, empty_stores());
    EXPECT_EQ(r.status, 3) << r.dump();
    if (c.goes_on) {
      // A cleared window with the next number prompt.
      EXPECT_NE(r.row(0).find("Добавление данных о поставщиках"), std::string::npos) << r.dump();
      EXPECT_EQ(interior(r, 0), "") << r.dump();
      EXPECT_EQ(interior(r, 1), kNumberPrompt) << r.dump();
      for (int row = 2; row < 23; ++row) EXPECT_EQ(interior(r, row), "") << row << "\n" << r.dump();
      // Interior row 1 is screen row 2. The prompt's 39 characters fill columns 1 to 39 and a
      // blank follows, so typing starts in column 41.
      EXPECT_EQ(r.cursor_row, 2);
      EXPECT_EQ(r.cursor_col, 41);
      // Each run starts again from its setup, so the keys are replayed in full. Saving a second
      // record proves that the new prompt really accepts input, not only that it is drawn.
      auto saved = run(keys + add("6", placed("Beta")) + "Н" + kSaveFromEditMenu, empty_stores());
      EXPECT_EQ(saved.status, 0) << saved.dump();
      EXPECT_EQ(saved.file("kurs1.dat"), data_file({saved_line("5", "Alpha"), saved_line("6", "Beta")}));
    } else {
      EXPECT_NE(r.row(0).find("Коppектировка данных"), std::string::npos) << r.dump();
      // Here the save keys follow the answer directly: the loop has already returned to the edit
      // menu, and a loop still running would take them as a supplier number.
      auto saved = run(keys + kSaveFromEditMenu, empty_stores());
      EXPECT_EQ(saved.status, 0) << saved.dump();
      EXPECT_EQ(saved.file("kurs1.dat"), data_file({saved_line("5", "Alpha")}));
    }
  }
}

TEST(AddSuppliers, NewRecordsFollowTheExistingOnesAndNumbersMayRepeat) {
  const std::string old = R"(поставщик(9,"Old","Salt","Plant 3",1,2,3,4))";
  // Both "Д" and the small "н" lead to another record here. The old record has number 9 and still
  // comes first, so the file keeps the order of entry and is not sorted by number. The lowest
  // 16-bit value, -32768, is accepted and written back unchanged.
  auto r = run(kAddSuppliers + add("5", placed("A")) + "Д" + add("5", placed("B")) + "н" +
                   add("-32768", placed("C")) + "Н" + kSaveFromEditMenu,
               with_files({old}, {}, placed_plant()));
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.file("kurs1.dat"), data_file({old, saved_line("5", "A"), saved_line("5", "B"),
                                            saved_line("-32768", "C")}));
}

TEST(AddSuppliers, EditingARepeatedNumberAfterwardsShowsTheOneAddedFirst) {
  // After the loop ends, "1" is chosen in the edit menu and 5 is given as the number to edit. Two
  // records match, and the firm shown tells which one the search found.
  auto r = run(kAddSuppliers + add("5", placed("A")) + "Д" + add("5", placed("B")) + "Н" +
                   "1{Enter}5{Enter}",
               empty_stores());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 2), "  Фирма                        : A") << r.dump();
}

TEST(AddSuppliers, EscAtThePriceDropsTheRecordAndTheNumberPromptFollowsOnTheNextLine) {
  const std::string keys =
      kAddSuppliers + "5{Enter}Alpha{Enter}Sugar{Enter}Plant 3{Enter}10{Enter}500{Enter}12{Esc}";
  auto r = run(keys, empty_stores());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 8), "  Введите цену за единицу товара      : 12") << r.dump();
  // Esc does not move to a new line as Enter does, so the next prompt stands right under the
  // abandoned price, on row 9 after row 8.
  EXPECT_EQ(interior(r, 9), kNumberPrompt) << r.dump();
  EXPECT_EQ(interior(r, 3), "  Введите название фирмы              : Alpha") << r.dump();

  // The new number is typed with no answer before it, because a dropped record raises no continue
  // question. The file then holds Beta alone: none of the fields entered before the price reached
  // the store.
  auto saved = run(keys + add("6", placed("Beta")) + "Н" + kSaveFromEditMenu, empty_stores());
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs1.dat"), data_file({saved_line("6", "Beta")}));
}

TEST(AddSuppliers, ARejectedNumberStartsThePassAgainBelowItWithoutClearing) {
  auto r = run(kAddSuppliers + "abc{Enter}7{Esc}", empty_stores());
  EXPECT_EQ(r.status, 3) << r.dump();
  // A pass starts by moving down one line. Enter after "abc" has already moved from row 1 to row
  // 2, so the next prompt is on row 3 with a blank row between; Esc after "7" stays on row 3, so
  // the next one is on row 4.
  const std::vector<std::string> rows = {"", kNumberPrompt + " abc", "", kNumberPrompt + " 7",
                                         kNumberPrompt};
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(interior(r, static_cast<int>(i)), rows[i]) << i << "\n" << r.dump();
}

TEST(AddBuyers, AsksForTheBuyerFieldsAndStoresEachBuyer) {
  const std::string keys =
      kAddBuyers + "3{Enter}Beta{Enter}Sugar{Enter}Plant 3{Enter}20{Enter}14{Enter}";
  // Stops before the last field is answered, so the rows are compared before the continue box can
  // cover any of them.
  auto r = run(keys, empty_stores());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(0).find("Добавление данных о покупателях"), std::string::npos) << r.dump();
  const std::vector<std::string> rows = {
      "",
      "  Введите порядковый номер покупателя : 3",
      "",
      "  Введите название фирмы              : Beta",
      "  Введите название товара             : Sugar",
      "  Введите производителя               : Plant 3",
      "  Введите необходимую партию          : 20",
      "  Введите цену за единицу товара      : 14",
      "  Введите сроки поставки              :",
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(interior(r, static_cast<int>(i)), rows[i]) << i << "\n" << r.dump();

  // Finishes the pending term with 10, then adds a second buyer. Both name the placed producer, so
  // no region prompt comes between.
  auto saved = run(keys + "10{Enter}Д" + "4{Enter}Gamma{Enter}Tea{Enter}Plant 3{Enter}1{Enter}2.5{Enter}3{Enter}Н" +
                       kSaveFromEditMenu,
                   empty_stores());
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs2.dat"), data_file({R"(покупатель(3,"Beta","Sugar","Plant 3",20,14,10))",
                                                R"(покупатель(4,"Gamma","Tea","Plant 3",1,2.5,3))"}));
}

// The region prompts of the classifying network as an operator meets them when a
// supplier with a new producer is added. The record fields take rows 1 to 9, the first
// prompt stands on row 11 and each further one two rows lower.
struct RegionCase {
  const char* name;
  std::string producer;
  // Must have as many entries as prompts, because the test pairs them by index: reply i answers
  // prompt i.
  std::vector<std::string> replies;  // each followed by Enter
  std::vector<std::string> prompts;  // the objects asked for, in order
  // Each link puts the reply above the object asked for: the reply "B" to the prompt for "A" gives
  // sup("B","A").
  std::vector<std::string> links;    // appended to the network
};

TEST(AddSuppliers, RegionPromptsForANewProducer) {
  const std::vector<std::string> network = {R"(sup("производитель","North"))",
                                            R"(sup("North","Plant 3"))"};
  // A reply that the network does not place is asked for in its turn, until one is placed or is
  // the root. In the chain, A gets B, B gets C and C gets the root: three prompts, three links. An
  // empty reply counts as a name like any other, and names are compared with their trailing
  // blanks.
  const RegionCase cases[] = {
      {"placed", "Plant 3", {}, {}, {}},
      {"one", "Plant 9", {"North"}, {"Plant 9"}, {R"(sup("North","Plant 9"))"}},
      {"chain of three",
       "A",
       {"B", "C", "производитель"},
       {"A", "B", "C"},
       {R"(sup("B","A"))", R"(sup("C","B"))", R"(sup("производитель","C"))"}},
      {"empty reply",
       "A",
       {"", "производитель"},
       {"A", ""},
       {R"(sup("","A"))", R"(sup("производитель",""))"}},
      {"root", "A", {"производитель"}, {"A"}, {R"(sup("производитель","A"))"}},
      {"the root itself", "производитель", {}, {}, {}},
      {"trailing blank is another name", "Plant 3 ", {"North"}, {"Plant 3 "},
       {R"(sup("North","Plant 3 "))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = with_files({}, {}, network);
    std::string keys = kAddSuppliers + add("5", {"F", "G", c.producer, "1", "2", "3", "4"});
    std::string replies;
    for (const auto& reply : c.replies) replies += reply + "{Enter}";

    if (!c.prompts.empty()) {
      // Every prompt but the last answered: the last one waits for its reply.
      std::string but_last;
      // Leaves out the last reply, since after it the continue box would come up over the window.
      for (std::size_t i = 0; i + 1 < c.replies.size(); ++i) but_last += c.replies[i] + "{Enter}";
      auto r = run(keys + but_last, setup);
      EXPECT_EQ(r.status, 3) << r.dump();
      EXPECT_EQ(interior(r, 10), "") << r.dump();
      for (std::size_t i = 0; i < c.prompts.size(); ++i) {
        int row = 11 + 2 * static_cast<int>(i);
        // The reply is echoed directly after the prompt, with no blank between, unlike the record
        // fields. The last prompt has no echo yet.
        std::string echo = i + 1 < c.prompts.size() ? c.replies[i] : "";
        EXPECT_EQ(interior(r, row), region_prompt(c.prompts[i]) + echo) << row << "\n" << r.dump();
        if (i + 1 < c.prompts.size()) {
          EXPECT_EQ(interior(r, row + 1), "") << r.dump();
        }
      }
      // The cursor waits on the last prompt, whose screen row is one more than its interior row:
      // with three prompts, interior row 15 and screen row 16.
      EXPECT_EQ(r.cursor_row, 12 + 2 * static_cast<int>(c.prompts.size() - 1));
    }

    // After the last reply comes the continue question, and the record is kept.
    auto asked = run(keys + replies, setup);
    EXPECT_TRUE(continue_box_shown(asked)) << asked.dump();
    auto saved = run(keys + replies + "Н" + kSaveFromEditMenu, setup);
    EXPECT_EQ(saved.status, 0) << saved.dump();
    EXPECT_EQ(saved.file("kurs1.dat"),
              data_file({"поставщик(5,\"F\",\"G\",\"" + c.producer + "\",1,2,3,4)"}));
    auto links = network;
    // New links follow the existing ones in the order the prompts were answered, so the whole file
    // can be compared.
    links.insert(links.end(), c.links.begin(), c.links.end());
    EXPECT_EQ(saved.file("web.dat"), data_file(links));
  }
}

TEST(AddSuppliers, EscAtARegionPromptKeepsTheRecordAndSkipsTheContinueQuestion) {
  auto setup = with_files({}, {}, placed_plant());
  // B answers the prompt for A but is itself not placed, so a second prompt asks for B; Esc
  // interrupts that one after "C" was typed.
  const std::string keys = kAddSuppliers + add("5", {"F", "G", "A", "1", "2", "3", "4"}) +
                           "B{Enter}" + "C{Esc}";
  auto r = run(keys, setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 11), region_prompt("A") + "B") << r.dump();
  EXPECT_EQ(interior(r, 13), region_prompt("B") + "C") << r.dump();
  EXPECT_EQ(interior(r, 14), kNumberPrompt) << r.dump();
  EXPECT_FALSE(continue_box_shown(r)) << r.dump();

  // Beta's number is typed straight at the prompt, with no continue answer before it. Supplier 5
  // is in the file as well: it was stored before its regions were asked for, so Esc does not take
  // it back.
  auto saved = run(keys + add("6", placed("Beta")) + "Н" + kSaveFromEditMenu, setup);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("kurs1.dat"),
            data_file({R"(поставщик(5,"F","G","A",1,2,3,4))", saved_line("6", "Beta")}));
  auto links = placed_plant();
  // The link answered before Esc stays, and the unfinished "C" leaves none, so B is saved without
  // a place of its own.
  links.push_back(R"(sup("B","A"))");
  EXPECT_EQ(saved.file("web.dat"), data_file(links));
}

}  // namespace
