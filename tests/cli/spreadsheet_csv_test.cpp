// The tools' CSV in a spreadsheet's dialect (--csv=spreadsheet) and the import of what a
// spreadsheet saves; the network as a Graphviz graph and as a tree; and the two real
// clients, the spreadsheet and Graphviz, where they are installed.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "store/datafile.h"
#include "store/datafile_load.h"
#include "store/store.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using cli_test::run_command;
using screen_test::cp;
using screen_test::read_bytes;
using screen_test::write_bytes;

// Gives each test a scratch directory with an empty data directory inside. CSV files, scripts and
// pictures are written beside "data", not in it, so emptying the data directory between steps
// leaves them in place and comparing its files is not disturbed by them.
class SpreadsheetCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-spreadsheet");
    dir_ = scratch_->path();
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { scratch_.reset(); }

  fs::path data() const { return dir_ / "data"; }
  // Runs the program from the scratch directory with "-C data" put before the test's own
  // arguments. Relative names in a test, such as in.csv, therefore mean files beside the data
  // directory, and messages quote them in that short form.
  Outcome tarvel(std::vector<std::string> args, const fs::path& input = {}) {
    Command c;
    c.args = {"-C", "data"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.dir = dir_;
    c.input = input;
    return run_command(c);
  }
  void write_data(const std::string& file, const std::vector<std::string>& utf8_lines) {
    write_bytes(data() / file, screen_test::data_file(utf8_lines));
  }
  // The name and bytes of each regular file in the data directory. Comparing two such maps shows a
  // changed byte, a file that appeared and a file that went missing alike; subdirectories are left
  // out.
  std::map<std::string, std::string> data_files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(data())) {
      if (e.is_regular_file()) files[e.path().filename()] = read_bytes(e.path());
    }
    return files;
  }
  // Removes the directory with all it holds, not just the three registers, so nothing from an
  // earlier round can pass for the result of the next one. It is made again at once because the
  // commands are pointed at it.
  void fresh_data() {
    fs::remove_all(data());
    fs::create_directories(data());
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

// ---- The dialect written ----

TEST_F(SpreadsheetCsv, ExportHasTheMarkSemicolonsDecimalCommasPlainDigitsAndCrLf) {
  // The first record has a semicolon in one text, a comma in another and quotes in a third: with
  // semicolons as separators only the first and the third need quoting. The prices probe where
  // plain digits end: 1.23456789E+09 and 1.E-11 are written out in full, and so is -1.5E+100,
  // while 1.E+101 keeps its exponent and merely gets a decimal comma.
  write_data("kurs1.dat", {R"(поставщик(1,"Рога; и копыта","Сахар, песок","╬ \"Завод\"",10,500,12.5,7))",
                           R"(поставщик(-2,"две\nстроки","g","p",1,2,1.23456789E+09,-1))",
                           R"(поставщик(3,"a","g","p",1,2,1.E-11,0))",
                           R"(поставщик(4,"a","g","p",1,2,-1.5E+100,0))",
                           R"(поставщик(5,"a","g","p",1,2,1.E+101,0))"});
  Outcome r = tarvel({"--export", "suppliers", "--csv=spreadsheet"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared byte for byte, mark and line ends included. The line break inside the second firm
  // stays a bare LF although the rows end in CR LF. The long price is 15 followed by 99 zeros,
  // which is 1.5 times ten to the hundredth.
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBF"
            "number;firm;goods;producer;min_lot;quantity;price;term\r\n"
            "1;\"Рога; и копыта\";Сахар, песок;\"╬ \"\"Завод\"\"\";10;500;12,5;7\r\n"
            "-2;\"две\nстроки\";g;p;1;2;1234567890;-1\r\n"
            "3;a;g;p;1;2;0,00000000001;0\r\n"
            "4;a;g;p;1;2;-15" + std::string(99, '0') + ";0\r\n"
            "5;a;g;p;1;2;1,E+101;0\r\n");
  // Without the option, exactly the standard CSV.
  r = tarvel({"--export", "suppliers"});
  // rfind with position 0 can match at the very start and nowhere else, so this tests how the
  // output begins: no mark before the header, commas between the fields, and LF at the ends of the
  // lines.
  EXPECT_EQ(r.out.rfind("number,firm,goods,producer,min_lot,quantity,price,term\n"
                        "1,Рога; и копыта,\"Сахар, песок\",\"╬ \"\"Завод\"\"\",10,500,12.5,7\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find(",1.23456789E+09,-1\n"), std::string::npos) << r.out;
  r = tarvel({"--export", "suppliers", "--csv=rfc4180"});
  // Naming the standard dialect must give the same bytes as leaving the option out.
  EXPECT_EQ(r.out, tarvel({"--export", "suppliers"}).out);
}

TEST_F(SpreadsheetCsv, ReportHasTheMarkSemicolonsAndCrLf) {
  // Supplier and buyer agree in goods and producer, so the report has one row. Its value, 250, is
  // the buyer's 20 times the supplier's 12.5. One firm's name holds a semicolon and the other's a
  // comma, so each dialect has to quote a different one of the two.
  write_data("kurs1.dat", {R"(поставщик(1,"Фирма; один","Сахар","Завод",10,500,12.5,7))"});
  write_data("kurs2.dat", {R"(покупатель(2,"Покупатель, два","Сахар","Завод",20,14,10))"});
  write_data("web.dat", {R"(sup("производитель","Завод"))"});
  Outcome standard = tarvel({"--report"});
  Outcome r = tarvel({"--report", "--csv=spreadsheet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(standard.out,
            "buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred\n"
            "2,\"Покупатель, два\",1,Фирма; один,Сахар,Завод,250,7,1\n");
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBF"
            "buyer;buyer_firm;supplier;supplier_firm;goods;producer;value;term;preferred\r\n"
            "2;Покупатель, два;1;\"Фирма; один\";Сахар;Завод;250;7;1\r\n");
}

// ---- Round trips ----

// Texts meant to catch every quoting fault of either dialect.
std::string dialect_string(std::mt19937& rng) {
  // Besides the quotes and separators there are a real line break next to a backslash followed by
  // n, which an escaping fault would confuse, and texts that look like numbers, lists or a formula
  // and must come back as text.
  static const std::vector<std::string> pieces = {
      "\"", ",", ";", "\\", "\n", "\\n", " ", "\"\"", ";\"", ",\"", "a", "Ж", "ё", "\x01", "\x1a",
      "\x7f", "\xff", "╬", "═", "░", "№", "3,5", "1;2", "\t", "=1+1"};
  std::string s;
  // Zero to six pieces are strung together, so empty texts occur as well, and separators end up at
  // the start, at the end and next to each other.
  for (int i = 0, n = static_cast<int>(rng() % 7); i < n; ++i) s += cp(pieces[rng() % pieces.size()]);
  return s;
}

double dialect_real(std::mt19937& rng) {
  // Values at the edges of the number format: both zeros, thirds that have no finite decimal form,
  // neighbours of 1e100 and 1e-100 on either side, and figures close to the largest and smallest a
  // double can hold.
  static const double fixed[] = {0, -0.0, 12.5, 3.5, 1e9, 1.0 / 3, 2.0 / 3, 1e-11, 1.5e-10, 1e100, 1e101,
                                 -1e-100, -1.5e-101, -3.25, 999999999.99, 1234567890, 0.000123,
                                 1e300, 1.7976931348e308, 4.9e-324, 123456789012345.0};
  if (rng() % 2 == 0) return fixed[rng() % std::size(fixed)];
  std::uniform_real_distribution<double> mantissa(-10, 10);
  // The exponent runs from -120 to 119, so the random half falls on both sides of the lengths at
  // which the spreadsheet dialect turns to exponents.
  return mantissa(rng) * std::pow(10.0, static_cast<int>(rng() % 240) - 120);
}

// Covers the whole 16-bit range, negatives included: 40000 becomes -25536 and 65535 becomes -1.
std::int16_t dialect_integer(std::mt19937& rng) { return static_cast<std::int16_t>(rng() % 65536); }

TEST_F(SpreadsheetCsv, ExportInEitherDialectThenImportGivesTheSameRecords) {
  // A fixed seed, so that a failing round can be run again with the same records.
  std::mt19937 rng(20270104);
  for (int round = 0; round < 4; ++round) {
    std::string suppliers, buyers, network;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      // The braces matter: inside them the random calls are evaluated from left to right. In the
      // parentheses of a function call their order would be left to the compiler, and the same
      // seed could give different records.
      store::append_line(suppliers, store::Supplier{dialect_integer(rng), dialect_string(rng),
                                                    dialect_string(rng), dialect_string(rng),
                                                    dialect_integer(rng), dialect_integer(rng),
                                                    dialect_real(rng), dialect_integer(rng)});
      store::append_line(buyers, store::Buyer{dialect_integer(rng), dialect_string(rng), dialect_string(rng),
                                              dialect_string(rng), dialect_integer(rng), dialect_real(rng),
                                              dialect_integer(rng)});
      store::append_line(network, store::sup{dialect_string(rng), dialect_string(rng)});
    }
    // The expectation is not the text built above but that text read and written again by the
    // store. The round trip is thus held to the records and to the program's own way of writing
    // them, not to the form append_line happened to give.
    std::map<std::string, std::string> expected;
    {
      store::RecordStore<store::Supplier> s;
      store::RecordStore<store::Buyer> b;
      store::RecordStore<store::sup> w;
      // load_text gives back something that tests true when it fails, hence the inverted
      // assertion.
      ASSERT_FALSE(store::load_text(suppliers, "kurs1.dat", s));
      ASSERT_FALSE(store::load_text(buyers, "kurs2.dat", b));
      ASSERT_FALSE(store::load_text(network, "web.dat", w));
      expected = {{"kurs1.dat", store::store_text(s)},
                  {"kurs2.dat", store::store_text(b)},
                  {"web.dat", store::store_text(w)}};
    }
    for (const char* dialect : {"--csv=spreadsheet", "--csv=rfc4180"}) {
      fresh_data();
      write_bytes(data() / "kurs1.dat", suppliers);
      write_bytes(data() / "kurs2.dat", buyers);
      write_bytes(data() / "web.dat", network);
      // All three registers are exported before the data directory is emptied; the CSV files lie
      // beside it and outlast that.
      for (const char* kind : {"network", "suppliers", "buyers"}) {
        Outcome r = tarvel({"--export", kind, dialect});
        ASSERT_EQ(r.status, 0) << r.err;
        write_bytes(dir_ / (std::string(kind) + ".csv"), r.out);
      }
      // The import starts from nothing, so whatever is found afterwards came through the CSV.
      fresh_data();
      for (const char* kind : {"network", "suppliers", "buyers"}) {
        // The dialect is not passed on: the import has to recognise it from the file itself.
        Outcome r = tarvel({"--import", kind, std::string(kind) + ".csv"});
        ASSERT_EQ(r.status, 0) << dialect << " " << kind << ": " << r.err;
      }
      // The whole directory is compared, so a stray file left by the imports would fail the test
      // as much as a changed record.
      EXPECT_EQ(data_files(), expected) << dialect << ", round " << round;
    }
  }
}

// ---- What a spreadsheet saves ----

TEST_F(SpreadsheetCsv, ImportReadsTheSpreadsheetsOwnCsv) {
  struct Case {
    const char* what;
    std::string csv;
  };
  // One expected file for all the variants below. The third price arrives as 1,00E+09, as
  // 1000000000 and as a quoted "1,E+09", and is stored each time as 1.E+09. The line break in the
  // second firm is stored as a backslash and n, whether the CSV had LF or CR LF inside the quotes.
  const std::string expected = cp(
      "поставщик(1,\"Рога; и копыта\",\"Сахар, песок\",\"╬\",10,500,3.5,7)\r\n"
      "поставщик(2,\"две\\nстроки\",\"g\",\"p\",1,2,0.33333333333,-1)\r\n"
      "поставщик(3,\"a\",\"g\",\"p\",1,2,1.E+09,0)\r\n");
  // The cases differ in separator, quoting, line ends and mark, and the second also in the order
  // of its columns: the header decides which field a value goes to, not its position.
  for (const Case& c : {
           // As Calc saves it: every text quoted, LF line ends, no mark.
           Case{"calc", "\"number\";\"firm\";\"goods\";\"producer\";\"min_lot\";\"quantity\";\"price\";\"term\"\n"
                        "1;\"Рога; и копыта\";\"Сахар, песок\";\"╬\";10;500;3,5;7\n"
                        "2;\"две\nстроки\";\"g\";\"p\";1;2;0,33333333333;-1\n"
                        "3;\"a\";\"g\";\"p\";1;2;1,00E+09;0\n"},
           // As another spreadsheet saves it: the mark, CR LF everywhere, a line break in a
           // value too, texts quoted only where they must be, the columns in another order.
           Case{"mark and CR LF", "\xEF\xBB\xBFterm;price;quantity;min_lot;producer;goods;firm;number\r\n"
                                  "7;3,5;500;10;╬;Сахар, песок;\"Рога; и копыта\";1\r\n"
                                  "-1;0,33333333333;2;1;p;g;\"две\r\nстроки\";2\r\n"
                                  "0;1000000000;2;1;p;g;a;3\r\n"},
           // The standard CSV, with its points, as before.
           Case{"standard", "number,firm,goods,producer,min_lot,quantity,price,term\n"
                            "1,Рога; и копыта,\"Сахар, песок\",╬,10,500,3.5,7\n"
                            "2,\"две\nстроки\",g,p,1,2,0.33333333333,-1\n"
                            "3,a,g,p,1,2,\"1,E+09\",0\n"},
       }) {
    // Without this the file left by the previous case would satisfy the comparison even if the
    // import wrote nothing.
    fresh_data();
    write_bytes(dir_ / "in.csv", c.csv);
    Outcome r = tarvel({"--import", "suppliers", "in.csv"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(read_bytes(data() / "kurs1.dat"), expected) << c.what;
  }
}

TEST_F(SpreadsheetCsv, ALoneCrIsRefusedNamingItsLineAndColumnAndNothingChanges) {
  struct Case {
    const char* csv;
    const char* fault;
  };
  for (const Case& c : {
           Case{"region;object\r\nA;\"one\r\ntwo\rthree\"\r\n", "in.csv:3: поле object"},
           Case{"region,object\nA,\"x\ry\"\n", "in.csv:2: поле object"},
           Case{"region,object\nA,B\nx\ry,B\n", "in.csv:3: поле region"},
           Case{"object;region\n\"a\nb\nc\rd\";B\n", "in.csv:4: поле object"},
       }) {
    // All three registers exist beforehand and the network already holds a link, so a refusal that
    // emptied or replaced it would show in the comparison.
    write_data("kurs1.dat", {});
    write_data("kurs2.dat", {});
    write_data("web.dat", {R"(sup("производитель","p"))"});
    const auto before = data_files();
    write_bytes(dir_ / "in.csv", c.csv);
    Outcome r = tarvel({"--import", "network", "in.csv"});
    EXPECT_EQ(r.status, 1) << c.csv;
    // The exact text also holds the count: one CR gives one fault, with no further complaints
    // about the rest of the record.
    EXPECT_EQ(r.err, std::string(c.fault) +
                         ": знак CR (U+000D) не в паре с LF: файлы данных его не хранят\n"
                         "tarvel: ошибок в файле in.csv: 1; реестры не изменены\n")
        << c.csv;
    EXPECT_EQ(data_files(), before) << c.csv;
  }
}

TEST_F(SpreadsheetCsv, AFileInCp1251IsRefusedWithTheWayToConvertIt) {
  write_data("kurs1.dat", {});
  write_data("kurs2.dat", {});
  write_data("web.dat", {});
  const auto before = data_files();
  // «Россия;Завод» in code page 1251, as an older system's spreadsheet saves it.
  write_bytes(dir_ / "old.csv", "region;object\r\n\xD0\xEE\xF1\xF1\xE8\xFF;\xC7\xE0\xE2\xEE\xE4\r\n");
  Outcome r = tarvel({"--import", "network", "old.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "old.csv:2: поле region: неверная последовательность UTF-8 (байт 1)\n"
            "old.csv:2: поле object: неверная последовательность UTF-8 (байт 1)\n"
            "tarvel: ошибок в файле old.csv: 2; реестры не изменены\n"
            "tarvel: файл old.csv не в кодировке UTF-8; файл в кодировке Windows-1251 перекодируйте "
            "так: iconv -f CP1251 -t UTF-8 old.csv > old.csv.utf8\n");
  EXPECT_EQ(data_files(), before);
  // The command it names does the work.
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && iconv -f CP1251 -t UTF-8 old.csv > old.csv.utf8").c_str()), 0);
  // The converted file keeps its semicolons and CR LF; the encoding was all that stood in the way.
  r = tarvel({"--import", "network", "old.csv.utf8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(data() / "web.dat"), cp("sup(\"Россия\",\"Завод\")\r\n"));
}

TEST_F(SpreadsheetCsv, FormatsAndDialectsThatDoNotFitAreRefusedWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Both values and combinations are refused here. The dialect belongs to output that is CSV, so
  // "--csv=spreadsheet" is turned down beside --check and beside "--format=dot" with the same
  // message, and the message for --check's sake also says that the import needs no such option.
  for (const Case& c : {
           Case{{"--export", "network", "--format=svg"},
                "tarvel: неизвестный формат «svg» у параметра «--format»: csv, dot или tree\n"},
           Case{{"--export", "suppliers", "--format=dot"},
                "tarvel: параметр «--format» действует только вместе с «--export network»: у других "
                "реестров и инструментов один формат, CSV\n"},
           Case{{"--report", "--format", "tree"},
                "tarvel: параметр «--format» действует только вместе с «--export network»: у других "
                "реестров и инструментов один формат, CSV\n"},
           Case{{"--export", "buyers", "--csv=excel"},
                "tarvel: неизвестный диалект «excel» у параметра «--csv»: spreadsheet (для электронных "
                "таблиц) или rfc4180\n"},
           Case{{"--check", "--csv=spreadsheet"},
                "tarvel: параметр «--csv» действует только вместе с «--export» или «--report» в виде CSV; "
                "«--import» читает оба диалекта сам\n"},
           Case{{"--export", "network", "--format=dot", "--csv=spreadsheet"},
                "tarvel: параметр «--csv» действует только вместе с «--export» или «--report» в виде CSV; "
                "«--import» читает оба диалекта сам\n"},
           Case{{"--export", "network", "--format=dot", "--format=tree"},
                "tarvel: параметр «--format» указан дважды\n"},
       }) {
    Outcome r = tarvel(c.args);
    // Status 2 is for a command line that makes no sense; a CSV file with faults in it, as in the
    // tests above, gives 1.
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.out, "");
    // The message already ends its own line, and the pointer to the help must follow as the last
    // one.
    EXPECT_EQ(r.err, std::string(c.message) + "Справка о параметрах: tarvel --help\n") << c.args.back();
  }
}

// ---- The network as a picture ----

// A producer in two regions, a link stored twice, a cycle through the root's branch, a
// tree of its own and a cycle that nothing above reaches.
void write_awkward_network(const fs::path& data) {
  write_bytes(data / "web.dat", screen_test::data_file({
                                    R"(sup("производитель","Север"))",
                                    R"(sup("производитель","Юг"))",
                                    R"(sup("Север","Завод \"1\""))",
                                    R"(sup("Юг","Завод \"1\""))",
                                    R"(sup("Юг","Завод \"1\""))",
                                    R"(sup("Север","Город"))",
                                    R"(sup("Город","Север"))",
                                    R"(sup("Город","Фабрика"))",
                                    R"(sup("Остров","Маяк"))",
                                    R"(sup("А","Б"))",
                                    R"(sup("Б","А"))",
                                }));
  // Suppliers 1 and 2 share the producer that stands in two regions, so counting by paths instead
  // of by names would count them twice at the root. Supplier 4 names a producer that is in no
  // link: it must turn up neither in the tree's counts nor as a node of the graph.
  write_bytes(data / "kurs1.dat", screen_test::data_file({
                                      R"(поставщик(1,"a","g","Завод \"1\"",1,1,1,1))",
                                      R"(поставщик(2,"b","g","Завод \"1\"",1,1,1,1))",
                                      R"(поставщик(3,"c","g","Маяк",1,1,1,1))",
                                      R"(поставщик(4,"d","g","Нигде",1,1,1,1))",
                                  }));
  // The second buyer names Город, a region and not a producer. This shows whether a count takes in
  // regions below a node as well as the producers.
  write_bytes(data / "kurs2.dat", screen_test::data_file({
                                      R"(покупатель(1,"a","g","Фабрика",1,1,1))",
                                      R"(покупатель(2,"b","g","Город",1,1,1))",
                                  }));
}

TEST_F(SpreadsheetCsv, TheNetworkAsATreeTakesEveryLinkOnceWithEachRegionsCounts) {
  write_awkward_network(data());
  Outcome r = tarvel({"--export", "network", "--format=tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Counts are of different names below a node. Север has two buyers, one at Фабрика and one at
  // Город itself; Город has one, since its own buyer is not below it. Завод "1" appears under both
  // regions but counts once at the root, and the link stored twice is drawn once. A region already
  // on the branch is marked and not opened again, which ends the walk in a cycle. А and Б have no
  // start above them, so the first one stored opens their tree.
  EXPECT_EQ(r.out,
            "производитель [производителей: 2, поставщиков: 2, покупателей: 2]\n"
            "├── Север [производителей: 2, поставщиков: 2, покупателей: 2]\n"
            "│   ├── Завод \"1\"\n"
            "│   └── Город [производителей: 2, поставщиков: 2, покупателей: 1]\n"
            "│       ├── Север ↺ (цикл: этот узел выше на той же ветви)\n"
            "│       └── Фабрика\n"
            "└── Юг [производителей: 1, поставщиков: 2, покупателей: 0]\n"
            "    └── Завод \"1\"\n"
            "\n"
            "Остров [производителей: 1, поставщиков: 1, покупателей: 0]\n"
            "└── Маяк\n"
            "\n"
            "А [производителей: 0, поставщиков: 0, покупателей: 0]\n"
            "└── Б [производителей: 0, поставщиков: 0, покупателей: 0]\n"
            "    └── А ↺ (цикл: этот узел выше на той же ветви)\n");
}

TEST_F(SpreadsheetCsv, TheNetworkAsAGraphHasANodePerNameAndAnEdgePerLink) {
  write_awkward_network(data());
  Outcome r = tarvel({"--export", "network", "--format=dot"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Nodes are numbered in the order their names first appear in the links. A name with links going
  // out of it is a box, one without is an ellipse, and the root has a shape of its own. Edges are
  // grouped by the node they leave, not kept in the stored order: n1 -> n4 comes before n2 -> n3.
  // The repeated link gives a single edge.
  EXPECT_EQ(r.out,
            "digraph network {\n"
            "  graph [rankdir=TB, charset=\"UTF-8\"];\n"
            "  node [fontname=\"DejaVu Sans\"];\n"
            "  // the root; regions are boxes, producers ellipses\n"
            "  n0 [label=\"производитель\", shape=house, style=bold];\n"
            "  { rank=source; n0; }\n"
            "  n1 [label=\"Север\", shape=box];\n"
            "  n2 [label=\"Юг\", shape=box];\n"
            "  n3 [label=\"Завод \\\"1\\\"\", shape=ellipse];\n"
            "  n4 [label=\"Город\", shape=box];\n"
            "  n5 [label=\"Фабрика\", shape=ellipse];\n"
            "  n6 [label=\"Остров\", shape=box];\n"
            "  n7 [label=\"Маяк\", shape=ellipse];\n"
            "  n8 [label=\"А\", shape=box];\n"
            "  n9 [label=\"Б\", shape=box];\n"
            "  n0 -> n1;\n"
            "  n0 -> n2;\n"
            "  n1 -> n3;\n"
            "  n1 -> n4;\n"
            "  n2 -> n3;\n"
            "  n4 -> n1;\n"
            "  n4 -> n5;\n"
            "  n6 -> n7;\n"
            "  n8 -> n9;\n"
            "  n9 -> n8;\n"
            "}\n");
  // The default stays the CSV of the links.
  EXPECT_EQ(tarvel({"--export", "network", "--format=csv"}).out, tarvel({"--export", "network"}).out);
}

// ---- The real clients ----

// The real clients read what the program wrote: the plain build tries them; the build
// under the sanitizers would only spend their time again on the same bytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kClientsTried = false;
#else
// Tested at run time inside each client test, not with the preprocessor, so those tests are
// compiled in both builds and appear as skipped, with a reason, where they do not run.
constexpr bool kClientsTried = true;
#endif

// Asks the shell whether it can find the program, without starting it; the shell's answer is
// thrown away and only its exit status is used.
bool client_installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// system() returns a wait status, not an exit code. A command that did not end by exiting is
// reported as -1, which cannot be taken for the 0 the callers expect.
int run_client(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SpreadsheetCsv, GraphvizRendersTheDemoNetworkAndOneOfTenThousandNodes) {
  if (!kClientsTried) GTEST_SKIP() << "the clients are tried in the plain build";
  if (!client_installed("dot")) GTEST_SKIP() << "Graphviz (dot) is not installed: the pictures were not rendered";
  {
    Command c;
    // The command is put together by hand because tarvel() would place "-C data" in front, and
    // this graph is to come from the demo's network.
    c.args = {"--demo", "--export", "network", "--format=dot"};
    c.dir = dir_;
    Outcome r = run_command(c);
    ASSERT_EQ(r.status, 0) << r.err;
    write_bytes(dir_ / "demo.dot", r.out);
  }
  // A hundred regions under ten, the rest producers, every fiftieth in two regions.
  std::string links = "region,object\n";
  for (int i = 0; i < 10; ++i) links += "производитель,Регион " + std::to_string(i) + "\n";
  // Regions 10 to 99 hang under the first ten by their last digit: Регион 37 goes under Регион 7.
  for (int i = 10; i < 100; ++i) links += "Регион " + std::to_string(i % 10) + ",Регион " + std::to_string(i) + "\n";
  for (int p = 0; p < 9900; ++p) {
    // Producers go round the ninety lower regions in turn, so no region of the top ten holds one
    // directly. With the root and the hundred regions this makes 10001 nodes.
    links += "Регион " + std::to_string(10 + p % 90) + ",Завод " + std::to_string(p) + "\n";
    // The second region is seven places further round the ninety, so it always differs from the
    // first and the link is not a repeat. Producer 100 is in Регион 20 and in Регион 27.
    if (p % 50 == 0) links += "Регион " + std::to_string(10 + (p + 7) % 90) + ",Завод " + std::to_string(p) + "\n";
  }
  write_bytes(dir_ / "links.csv", links);
  ASSERT_EQ(tarvel({"--import", "network", "links.csv"}).status, 0);
  Outcome r = tarvel({"--export", "network", "--format=dot"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_bytes(dir_ / "big.dot", r.out);
  for (const char* graph : {"demo", "big"}) {
    const std::string base = (dir_ / graph).string();
    EXPECT_EQ(run_client("dot -Tsvg '" + base + ".dot' -o '" + base + ".svg' 2>'" + base + ".err'"), 0) << graph;
    // Graphviz can warn and still exit with 0, so its error output must be empty too.
    EXPECT_EQ(read_bytes(base + ".err"), "") << graph;
    const std::string svg = read_bytes(base + ".svg");
    // The closing tag shows that the picture was written to its end; the root's name, looked for
    // next, that the Cyrillic labels came through as text.
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << graph;
    EXPECT_NE(svg.find(">производитель</text>"), std::string::npos) << graph;
  }
  // The last producer generated, so the far end of the big graph reached the picture as well.
  EXPECT_NE(read_bytes(dir_ / "big.svg").find(">Завод 9899</text>"), std::string::npos);
  EXPECT_NE(read_bytes(dir_ / "demo.svg").find(">Мелькомбинат Союзный</text>"), std::string::npos);
}

// The cells of a spreadsheet file, one line a row, cells apart by a tab: "s:TEXT" for a
// text (a line break as "\n"), "f:VALUE" for a number, "-" for an empty cell.
const char* const kReadCells = R"(import sys, zipfile, xml.etree.ElementTree as ET
T = 'urn:oasis:names:tc:opendocument:xmlns:table:1.0'
O = 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'
X = 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'
def text(p):
    out = p.text or ''
    for e in p:
        if e.tag == '{%s}s' % X:
            out += ' ' * int(e.get('{%s}c' % X, '1'))
        else:
            out += text(e)
        out += e.tail or ''
    return out
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml'))
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for row in root.iter('{%s}table-row' % T):
        cells = []
        for cell in row.findall('{%s}table-cell' % T):
            kind = cell.get('{%s}value-type' % O)
            if kind == 'float':
                cells.append('f:' + cell.get('{%s}value' % O))
            elif kind == 'string':
                cells.append('s:' + '\\n'.join(text(p) for p in cell.findall('{%s}p' % X)))
        if cells:
            out.write('\t'.join(cells) + '\n')
)";

// A profile in which the spreadsheet runs in a Russian locale: decimal commas.
const char* const kRussianProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
</oor:items>
)";

TEST_F(SpreadsheetCsv, TheSpreadsheetOpensTheExportCellByCellAndWhatItSavesImportsToTheSameRecords) {
  if (!kClientsTried) GTEST_SKIP() << "the clients are tried in the plain build";
  if (!client_installed("soffice")) {
    GTEST_SKIP() << "LibreOffice Calc (soffice) is not installed: the spreadsheet was not tried";
  }
  if (!client_installed("python3")) GTEST_SKIP() << "python3 is not installed: the spreadsheet's cells were not read";
  // The records gather what a spreadsheet tends to alter: quotes, separators and a line break in
  // texts, box-drawing signs, both ends of the 16-bit range, a long fraction, and numbers so large
  // or small that a sheet may show them with an exponent.
  write_data("kurs1.dat", {R"(поставщик(1,"ООО \"Рога; и копыта\"","Сахар, песок","╬═ Завод \"1\" ░",10,500,52.5,7))",
                           R"(поставщик(-2,"Две\nстроки","Чай","Ёлкин и Ко",1,2,1.23456789E+09,-1))",
                           R"(поставщик(3,"№ 3","Мука","p",1,32767,0.33333333333,0))",
                           R"(поставщик(4,"Четыре","Соль","p",-32768,2,1.E-11,5))",
                           R"(поставщик(5,"Пять","Соль","p",1,2,-3.25,5))"});
  // Kept now because the data directory is emptied before the import. The lines above are written
  // in the program's own form, 1.E-11 for instance, since the final comparison is by bytes.
  const std::string original = read_bytes(data() / "kurs1.dat");
  Outcome r = tarvel({"--export", "suppliers", "--csv=spreadsheet"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_bytes(dir_ / "suppliers.csv", r.out);
  write_bytes(dir_ / "cells.py", kReadCells);
  fs::create_directories(dir_ / "profile" / "user");
  // The settings have to be in place before the spreadsheet first starts on this profile. Having a
  // profile of its own also keeps the run independent of the user's settings and of any copy
  // already open.
  write_bytes(dir_ / "profile" / "user" / "registrymodifications.xcu", kRussianProfile);
  // The common beginning of both conversions: it moves to the scratch directory, so that the file
  // names after it can be relative, and starts the spreadsheet without a window.
  const std::string calc = "cd '" + dir_.string() + "' && soffice -env:UserInstallation=file://" +
                           (dir_ / "profile").string() + " --headless ";
  // The CSV as a spreadsheet of a Russian locale opens it: semicolons, UTF-8.
  ASSERT_EQ(run_client(calc + "--infilter='Text - txt - csv (StarCalc):59,34,76,1' --convert-to ods "
                         "--outdir sheet suppliers.csv >calc.log 2>&1"),
            0)
      << read_bytes(dir_ / "calc.log");
  ASSERT_EQ(run_client("cd '" + dir_.string() + "' && python3 cells.py sheet/suppliers.ods cells.txt"), 0);
  // The letter before each value is the type the spreadsheet gave the cell. A price read with the
  // wrong decimal sign would come out as a text, "s:52,5", and not as f:52.5; a quoting fault
  // would shift the cells or break the second record into two rows.
  EXPECT_EQ(read_bytes(dir_ / "cells.txt"),
            "s:number\ts:firm\ts:goods\ts:producer\ts:min_lot\ts:quantity\ts:price\ts:term\n"
            "f:1\ts:ООО \"Рога; и копыта\"\ts:Сахар, песок\ts:╬═ Завод \"1\" ░\tf:10\tf:500\tf:52.5\tf:7\n"
            "f:-2\ts:Две\\nстроки\ts:Чай\ts:Ёлкин и Ко\tf:1\tf:2\tf:1234567890\tf:-1\n"
            "f:3\ts:№ 3\ts:Мука\ts:p\tf:1\tf:32767\tf:0.33333333333\tf:0\n"
            "f:4\ts:Четыре\ts:Соль\ts:p\tf:-32768\tf:2\tf:0.00000000001\tf:5\n"
            "f:5\ts:Пять\ts:Соль\ts:p\tf:1\tf:2\tf:-3.25\tf:5\n");
  // The sheet saved as CSV with the spreadsheet's defaults there, and imported.
  ASSERT_EQ(run_client(calc + "--convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1' --outdir saved "
                         "sheet/suppliers.ods >calc.log 2>&1"),
            0)
      << read_bytes(dir_ / "calc.log");
  // Confirms that the sheet was saved with decimal commas. If the Russian locale had not taken
  // effect, the import below would be reading points and would prove nothing about the dialect.
  EXPECT_NE(read_bytes(dir_ / "saved" / "suppliers.csv").find(";52,5;"), std::string::npos);
  fresh_data();
  r = tarvel({"--import", "suppliers", "saved/suppliers.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The full circle, down to the bytes: export, opening, saving and import must bring 1234567890
  // back to 1.23456789E+09 and the two-line firm back to its escaped form.
  EXPECT_EQ(read_bytes(data() / "kurs1.dat"), original);
}

}  // namespace
