// Where the data files live: -C names the directory, --demo starts on the demo
// registers in tarvel-demo, made with the built-in files the first time and used as it
// stands afterwards. What the demo registers show: tables, network, batch pages, searches.

#include <gtest/gtest.h>

#include <filesystem>

#include "demo/demo.h"
#include "support/screen_run.h"

namespace fs = std::filesystem;
using screen_test::interior;
using screen_test::run;
using RunResult = screen_test::Run;
using Files = screen_test::Setup;

namespace {

const char* const kFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

// A change that alters no record (deleting a node the network does not hold sets the
// changed mark), then leaving with a save.
const std::string kChangeAndSave = "2{Enter}3{Enter}zz{Enter} 4{Enter}6{Enter}Д";

Files demo(std::vector<std::string> args = {}) {
  Files s;
  s.args = std::move(args);
  s.args.push_back("--demo");
  return s;
}

std::string demo_bytes(const std::string& name) {
  for (const auto& f : demo::demo_files()) {
    if (f.name == name) return f.bytes;
  }
  return {};
}

std::string names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += n + " ";
  return joined;
}

bool shows_loaded(const RunResult& r) { return r.text(22, 31, 16) == "*Базы загружены*"; }

TEST(DemoStart, FirstRunMakesTheDirectoryWithTheBuiltInFiles) {
  RunResult r = run("", demo());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_TRUE(shows_loaded(r)) << r.dump();
  EXPECT_EQ(interior(r, 7), "                           0 - О системе...");
  EXPECT_TRUE(r.tones.empty());
  EXPECT_EQ(names_in(r.dir), "tarvel-demo ");
  EXPECT_EQ(names_in(r.dir / "tarvel-demo"), "kurs1.dat kurs2.dat web.dat ");
  for (const char* f : kFiles) EXPECT_EQ(r.file(std::string("tarvel-demo/") + f), demo_bytes(f)) << f;
}

// What stands in tarvel-demo is used as it is: the operator's saved registers, or even
// an empty directory (then the missing-file window, as anywhere else).
TEST(DemoStart, AnExistingDirectoryIsUsedAsItStands) {
  Files s = demo();
  s.directories = {"tarvel-demo"};
  s.files = {{"tarvel-demo/kurs1.dat", screen_test::data_file({"поставщик(42,\"Своя\",\"Соль\",\"Завод\",1,2,3,4)"})},
             {"tarvel-demo/kurs2.dat", ""},
             {"tarvel-demo/web.dat", ""}};
  RunResult r = run("3{Enter}1{Enter}", s);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 6), "║42║Своя        ║Соль               ║Завод        ║1       ║2       ║3   ║4 ║") << r.dump();
  EXPECT_EQ(interior(r, 7), "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
  EXPECT_EQ(r.file("tarvel-demo/kurs1.dat"), s.files["tarvel-demo/kurs1.dat"]);
  EXPECT_EQ(r.file("tarvel-demo/web.dat"), "");

  Files empty = demo();
  empty.directories = {"tarvel-demo"};
  RunResult e = run("", empty);
  EXPECT_EQ(e.status, 3) << e.dump();
  EXPECT_FALSE(shows_loaded(e)) << e.dump();
  EXPECT_EQ(e.tones, (std::vector<std::string>{"294 70"}));
  EXPECT_EQ(names_in(e.dir / "tarvel-demo"), "");
}

TEST(DemoStart, AnUnchangedSaveWritesTheSameBytes) {
  RunResult r = run(kChangeAndSave, demo());
  EXPECT_EQ(r.status, 0) << r.dump();
  for (const char* f : kFiles) EXPECT_EQ(r.file(std::string("tarvel-demo/") + f), demo_bytes(f)) << f;
  EXPECT_EQ(names_in(r.dir / "tarvel-demo"), "kurs1.dat kurs2.dat web.dat ");
}

TEST(DemoStart, UnderTheDirectoryOfMinusC) {
  Files s = demo({"-C", "work"});
  s.directories = {"work"};
  RunResult r = run(kChangeAndSave, s);
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(names_in(r.dir), "work ");
  EXPECT_EQ(names_in(r.dir / "work"), "tarvel-demo ");
  for (const char* f : kFiles) EXPECT_EQ(r.file(std::string("work/tarvel-demo/") + f), demo_bytes(f)) << f;
}

// -C: the files are read from and saved to the directory, exactly as if the program had
// been started there; the start directory is left alone.
TEST(DataDirectory, FilesAreReadFromAndSavedToMinusC) {
  Files s;
  s.args = {"-C", "trade"};
  s.directories = {"trade"};
  s.files = {{"trade/kurs1.dat", screen_test::cp("поставщик(007,\"A\",\"g\",\"p\",1,2,3.50,4)\r\n")},
             {"trade/kurs2.dat", ""},
             {"trade/web.dat", screen_test::cp("sup(\"производитель\",\"p\")")}};
  RunResult seen = run("3{Enter}1{Enter}", s);
  EXPECT_TRUE(interior(seen, 6).starts_with("║7 ║A")) << seen.dump();

  RunResult saved = run(kChangeAndSave, s);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  EXPECT_EQ(saved.file("trade/kurs1.dat"), screen_test::cp("поставщик(7,\"A\",\"g\",\"p\",1,2,3.5,4)\r\n"));
  EXPECT_EQ(saved.file("trade/web.dat"), screen_test::cp("sup(\"производитель\",\"p\")\r\n"));
  EXPECT_EQ(names_in(saved.dir), "trade ");
}

// ---- What the demo registers show ----

TEST(DemoRegisterScreens, SupplierTableScrollsToItsLastRows) {
  RunResult r = run("3{Enter}1{Enter}", demo());
  EXPECT_EQ(r.status, 3) << r.dump();
  // 26 suppliers: the header has scrolled away, the closing line stands on row 21.
  EXPECT_EQ(interior(r, 0), "║6 ║АО Самарская║Мука пшеничная высш║Самарский МК ║10      ║400     ║24.5║6 ║") << r.dump();
  EXPECT_EQ(interior(r, 16), "║22║ООО Гречиха ║Гречневая крупа    ║Бийскзерно   ║5       ║100     ║71  ║5 ║");
  EXPECT_EQ(interior(r, 20), "║26║АО Южная кру║Гречневая крупа    ║Кубаньзерно  ║10      ║200     ║66.5║8 ║");
  EXPECT_EQ(interior(r, 21), "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
  // Texts longer than their columns run on until the next column overwrites them.
  EXPECT_EQ(interior(r, 11), "║17║Сибирская пр║Гречневая крупакомп║Бийскзерно   ║20      ║500     ║67.9║20║");
  EXPECT_EQ(interior(r, 9), "║15║ЗАО Чайный д║Чай чёрный байховый║Чайная фабрик║2Подмоск║40е     ║365 ║7 ║");
}

TEST(DemoRegisterScreens, BuyerTable) {
  RunResult r = run("3{Enter}2{Enter}", demo());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 0), "║   ║               ║                     ║              ║Требуемая║    ║   ║") << r.dump();
  EXPECT_EQ(interior(r, 4), "║2  ║Хлебозавод № 5 ║Мука пшеничная высший║Самарский МК  ║50       ║25  ║7  ║");
  EXPECT_EQ(interior(r, 5), "║3  ║ЗАО Сладости Че║Сахар-песок          ║Липецкая облас║30       ║52  ║8  ║");
  EXPECT_EQ(interior(r, 20), "║18 ║ООО Оптовик    ║Сахар-песок          ║Юг России     ║60       ║49  ║12 ║");
  EXPECT_EQ(interior(r, 21), "╚═══╩═══════════════╩═════════════════════╩══════════════╩═════════╩════╩═══╝");
}

// The listing takes one key per link and one for the root: it ends after 26 keys exactly,
// so every link hangs below the root and none is met twice.
TEST(DemoRegisterScreens, NetworkListingHasEveryLinkBelowTheRoot) {
  RunResult first = run("3{Enter}3{Enter}", demo());
  EXPECT_EQ(interior(first, 2), "производитель -> Россия; Россия -> Центральная Россия; Центральная Россия -> Л")
      << first.dump();
  EXPECT_EQ(interior(first, 3), "ипецкая область; Липецкая область -> Лебедянсахар;");

  RunResult before_end = run("3{Enter}3{Enter}" + std::string(25, ' '), demo());
  EXPECT_EQ(before_end.dump().find("Просмотр закончен"), std::string::npos) << before_end.dump();
  RunResult ended = run("3{Enter}3{Enter}" + std::string(26, ' '), demo());
  EXPECT_EQ(ended.text(22, 27, 21), "   Просмотр закончен ") << ended.dump();
  // The producer placed in two regions shows under both.
  EXPECT_EQ(interior(ended, 17), "производитель -> Беларусь; Беларусь -> Минская область; Минская область -> Мел");
  EXPECT_EQ(interior(ended, 1), "Московская область -> Мелькомбинат Союзный;");
}

// The batch conclusion's first pages: one decided by the term, one by the value, one for
// a demand that names a region.
TEST(DemoRegisterScreens, BatchPages) {
  struct Page {
    int keys_before;
    std::string firm;
    std::vector<std::string> rows;
    std::string preferred;
  };
  const Page pages[] = {
      {0, "ООО Кондитерская фабрика Заря",
       {"║1 ║ООО Сладкий ║Сахар-песок        ║Лебедянсахар ║10      ║500     ║52.5║7 ║",
        "║5 ║ООО Рафинад-║Сахар-песок        ║Лебедянсахар ║10      ║150     ║52.5║3 ║"},
       "ООО Рафинад-Опт"},
      {1, "Хлебозавод № 5",
       {"║6 ║АО Самарская║Мука пшеничная высш║Самарский МК ║10      ║400     ║24.5║6 ║",
        "║7 ║ООО Волга-Зе║Мука пшеничная высш║Самарский МК ║5       ║120     ║23  ║2 ║"},
       "АО Самарская мука"},
      {2, "ЗАО Сладости Черноземья",
       {"║2 ║Торговый дом║Сахар-песок        ║Добринсахар  ║20      ║300     ║51.8║5 ║",
        "║23║Торговый дом║Сахар-песок        ║Добринсахар  ║10      ║400     ║51.8║4 ║"},
       "Торговый дом Липецк"},
  };
  for (const Page& p : pages) {
    RunResult r = run("4{Enter}" + std::string(p.keys_before, ' '), demo());
    EXPECT_EQ(r.status, 3) << r.dump();
    EXPECT_EQ(interior(r, 1), " Для фирмы: " + p.firm) << r.dump();
    for (std::size_t i = 0; i < p.rows.size(); ++i) EXPECT_EQ(interior(r, 6 + static_cast<int>(i)), p.rows[i]) << p.firm;
    int after = 6 + static_cast<int>(p.rows.size());
    EXPECT_EQ(interior(r, after), "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝");
    EXPECT_EQ(interior(r, after + 3), "контракт с фирмой: " + p.preferred) << r.dump();
  }
}

TEST(DemoRegisterScreens, ASearchThatFindsAndOneThatDoesNot) {
  const std::string demand = "5{Enter}1{Enter}ООО Новый клиент{Enter}";
  RunResult found = run(demand + "Чай чёрный байховый{Enter}Россия{Enter}5{Enter}400{Enter}14{Enter}", demo());
  EXPECT_EQ(interior(found, 1), " Для фирмы: ООО Новый клиент") << found.dump();
  EXPECT_EQ(interior(found, 6), "║15║ЗАО Чайный д║Чай чёрный байховый║Чайная фабрик║2Подмоск║40е     ║365 ║7 ║");
  EXPECT_EQ(interior(found, 7), "║21║ЗАО Продснаб║Чай чёрный байховый║Краснодарчай ║2       ║30      ║395.║10║");
  EXPECT_EQ(interior(found, 11), "контракт с фирмой: ЗАО Чайный дом Подмосковья");

  RunResult none = run(demand + "Рис{Enter}Россия{Enter}5{Enter}400{Enter}14{Enter}", demo());
  EXPECT_EQ(none.text(5, 33, 14), "Предупреждение") << none.dump();
}

}  // namespace
