// The shell tools through the built program: --check reports every bad line of every
// file, --report writes the batch conclusion as CSV, --export and --import carry the
// registers to CSV and back, byte for byte, and an import with faults changes nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/command.h"
#include "contracts/contracts.h"
#include "disk/disk.h"
#include "exchange/records.h"
#include "store/datafile.h"
#include "store/datafile_load.h"
#include "store/store.h"
#include "support/lock_holder.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"
#include "support/screen_run.h"
#include "text/csv.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using cli_test::run_command;
using screen_test::cp;
using screen_test::read_bytes;
using screen_test::write_bytes;

// Runs the built program on small data files and compares its exit status, standard output and
// standard error with expected text, and often the bytes left in data/ as well. A test writes its
// files first, then starts the program through tarvel(), which joins the scratch directory and the
// arguments into one command. Data files are in CP866 while CSV and messages are in UTF-8, so the
// helpers convert on the way in and the expected texts stay readable. Two tests also call the
// store code in the test process to work out what the program should give, and one of them fills
// the shared global stores, which it has to empty again.
class Tools : public ::testing::Test {
 protected:
  // data/ is made but left empty, so a test that writes no files starts with the registers
  // missing, which is not the same as registers that are there and empty.
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-tools");
    dir_ = scratch_->path();
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { scratch_.reset(); }

  fs::path data() const { return dir_ / "data"; }
  // The program started in the test's directory with the data in data/.
  // `unprivileged`: as a user the permissions bind (see support/unprivileged.h).
  Outcome tarvel(std::vector<std::string> args, const fs::path& input = {}, bool unprivileged = false) {
    Command c;
    // The path after -C is relative and resolves because the program starts in dir_. CSV files
    // named in a test's arguments are found in dir_ too, outside data/.
    c.args = {"-C", "data"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.dir = dir_;
    c.input = input;
    c.unprivileged = unprivileged;
    return run_command(c);
  }
  // For lines given as UTF-8 literals. A test that needs exact bytes, such as UTF-8 text or odd
  // line ends, calls write_bytes itself.
  void write_data(const std::string& file, const std::vector<std::string>& utf8_lines) {
    write_bytes(data() / file, screen_test::data_file(utf8_lines));
  }
  // A snapshot of name and content, so comparing two of them catches a file added or removed as
  // well as one changed. Directories are left out, and the map makes the order of the directory
  // listing irrelevant.
  std::map<std::string, std::string> data_files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(data())) {
      if (e.is_regular_file()) files[e.path().filename()] = read_bytes(e.path());
    }
    return files;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

// ---- --check ----

TEST_F(Tools, CheckReportsEveryBadLineOfEveryFileAndTheWarnings) {
  write_data("kurs1.dat", {R"(поставщик(1,"A","g","p",1,2,3.5,4))",
                           R"(поставщик(2,"B","g","p",1,2,x,4))",
                           R"(поставщик(3,"C","g","p",1,2,3,4) а это комментарий)",
                           R"(поставщик (4,"D","g","p",1,2,3,4))",
                           R"(поставщик(5,"E","g","p",1,2,3,4)поставщик(6,"F","g","p",1,2,3,4))",
                           R"(поставщик(7,"G","g","p",1,2,3,4)",
                           ""});
  // Not one of these can be read: 40000 does not fit 16 bits, a space stands before an opening
  // quote, and the last line is unclosed. The file's count is therefore 0.
  write_data("kurs2.dat", {R"(покупатель(40000,"B","g","p",1,2,3))",
                           R"(покупатель(1, "B","g","p",1,2,3))",
                           R"(покупатель(1,"B","g","p",1,2,3)"});
  // CR-only line ends: the whole file is one line, its second record dropped.
  write_bytes(data() / "web.dat", cp("sup(\"a\",\"b\")\rsup(\"c\",\"d\")\r"));
  Outcome r = tarvel({"--check"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "kurs1.dat:2: поле 7: ожидалось число (ошибка 1102)\n"
            "kurs1.dat:3: предупреждение: текст после закрывающей скобки не читается, сохранение "
            "его потеряет\n"
            "kurs1.dat:4: ожидалось слово поставщик (ошибка 1107)\n"
            "kurs1.dat:5: предупреждение: текст после закрывающей скобки не читается, сохранение "
            "его потеряет\n"
            "kurs1.dat:6: поле 8: ожидалась закрывающая скобка \")\" (ошибка 1109)\n"
            "kurs1.dat:7: ожидалось слово поставщик (ошибка 1107)\n"
            "kurs2.dat:1: поле 1: ожидалось целое число от -32768 до 32767 (ошибка 1101)\n"
            "kurs2.dat:2: поле 2: строка должна начинаться с кавычки (ошибка 1103)\n"
            "kurs2.dat:3: поле 7: ожидалась закрывающая скобка \")\" (ошибка 1109)\n"
            "web.dat:1: предупреждение: текст после закрывающей скобки не читается, сохранение "
            "его потеряет\n"
            "web.dat:1: предупреждение: одиночный CR внутри строки читается как пробел (строки, "
            "разделённые только CR, читаются как одна)\n"
            "Записей: kurs1.dat — 3, kurs2.dat — 0, web.dat — 1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Tools, CheckOfValidFilesWithWarningsOnlyIsStatus0AndAMissingFileIsStatus1) {
  // The stray semicolon draws a warning, yet the record still counts and the status stays 0. Only
  // faults raise it to 1.
  write_data("kurs1.dat", {R"(поставщик(1,"A","g","p",1,2,3.5,4) ;)"});
  // An empty list still creates the file, and a file without records is valid. The second half of
  // the test removes it to get the other case.
  write_data("kurs2.dat", {});
  write_data("web.dat", {R"(sup("производитель","p"))"});
  Outcome r = tarvel({"--check"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "kurs1.dat:1: предупреждение: текст после закрывающей скобки не читается, сохранение "
            "его потеряет\n"
            "Записей: kurs1.dat — 1, kurs2.dat — 0, web.dat — 1\n");

  fs::remove(data() / "kurs2.dat");
  r = tarvel({"--check"});
  // For the check a missing file means status 1, whereas the report and the export take it as an
  // empty register and end with 0.
  EXPECT_EQ(r.status, 1);
  // Only parts of the output are searched for, because the warning about kurs1.dat is still
  // printed in this run.
  EXPECT_NE(r.out.find("kurs2.dat: файла нет\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kurs2.dat — нет файла"), std::string::npos) << r.out;
}

TEST_F(Tools, CheckNamesAFileThatCannotBeRead) {
  write_data("kurs1.dat", {});
  write_data("kurs2.dat", {});
  // A directory under a data file's name exists but is no regular file, so it must be called
  // unreadable and not missing.
  fs::create_directory(data() / "web.dat");
  Outcome r = tarvel({"--check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "web.dat: не обычный файл (ошибка 1027)\n"
            "Записей: kurs1.dat — 0, kurs2.dat — 0, web.dat — не прочитан\n");

  // A file that is there but may not be read is no missing file.
  fs::remove(data() / "web.dat");
  write_data("web.dat", {});
  screen_test::hand_over(dir_);
  // Without permission bits the file is still listed in its directory, so the message has to speak
  // of access and not of absence. Root could read it all the same, hence the unprivileged run
  // below.
  fs::permissions(data() / "web.dat", fs::perms::none);
  r = tarvel({"--check"}, {}, true);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "web.dat: не удалось прочитать: нет прав доступа (ошибка 1027)\n"
            "Записей: kurs1.dat — 0, kurs2.dat — 0, web.dat — не прочитан\n");
}

// A data file an editor wrote in UTF-8: every line a fault, and the messages say why and
// how to convert it, at the check and wherever a tool loads it.
const std::string kUtf8Suppliers =
    "поставщик(1,\"Альфа\",\"Сахар\",\"Завод\",10,500,12.5,7)\n"
    "поставщик(2,\"Бета\",\"Сахар\",\"Завод\",10,500,11,3)\n";
// The command writes to a second file and renames it only if iconv succeeds. Redirecting iconv
// onto its own input would empty the file before it was read.
const std::string kUtf8Hint =
    "tarvel: kurs1.dat похож на UTF-8, а файлы данных пишутся в кодовой странице 866; перевести его: "
    "iconv -f UTF-8 -t CP866 kurs1.dat > kurs1.866 && mv kurs1.866 kurs1.dat\n";

TEST_F(Tools, AFileInUtf8IsNamedWithTheCommandThatConvertsIt) {
  write_bytes(data() / "kurs1.dat", kUtf8Suppliers);
  write_data("kurs2.dat", {R"(покупатель(5,"Beta","Сахар","Завод",20,14,10))"});
  write_data("web.dat", {R"(sup("производитель","Завод"))"});
  Outcome check = tarvel({"--check"});
  EXPECT_EQ(check.status, 1);
  // The keyword's UTF-8 bytes do not match the CP866 ones, so each line fails at its first word.
  // The faults go to standard output and the hint to standard error, once for the file however
  // many lines are bad.
  EXPECT_EQ(check.out,
            "kurs1.dat:1: ожидалось слово поставщик (ошибка 1107)\n"
            "kurs1.dat:2: ожидалось слово поставщик (ошибка 1107)\n"
            "Записей: kurs1.dat — 0, kurs2.dat — 1, web.dat — 1\n");
  EXPECT_EQ(check.err, kUtf8Hint);
  for (auto args : std::vector<std::vector<std::string>>{{"--report"}, {"--export", "suppliers"}}) {
    Outcome r = tarvel(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "kurs1.dat:1: ожидалось слово поставщик (ошибка 1107)\n" + kUtf8Hint +
                         "tarvel: файл kurs1.dat не загружен\n");
  }
  // Exporting the buyers reads kurs2.dat alone, so the broken kurs1.dat must not be mentioned.
  EXPECT_EQ(tarvel({"--export", "buyers"}).err, "");

  // The command given converts the file, and the registers load.
  ASSERT_EQ(std::system(("cd '" + data().string() +
                         "' && iconv -f UTF-8 -t CP866 kurs1.dat > kurs1.866 && mv kurs1.866 kurs1.dat")
                            .c_str()),
            0);
  Outcome after = tarvel({"--report"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  // The value is the buyer's lot times the supplier's price: 20 at 12.5 gives 250 and 20 at 11
  // gives 220. The preferred mark is on supplier 1 although supplier 2 is cheaper, so do not
  // expect the lowest value to win.
  EXPECT_EQ(after.out,
            "buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred\n"
            "5,Beta,1,Альфа,Сахар,Завод,250,7,1\n"
            "5,Beta,2,Бета,Сахар,Завод,220,3,0\n");
}

TEST_F(Tools, NoUtf8HintForAFileThatIsNotUtf8OrHasNoFaults) {
  write_data("kurs2.dat", {});
  write_data("web.dat", {});
  // The hint needs a fault, bytes beyond ASCII and valid UTF-8 together, and each case lacks one
  // of them. In the third, a single FF byte after two good UTF-8 lines is enough to rule the hint
  // out.
  struct Case {
    const char* name;
    std::string file, bytes;
    int status;
  } cases[] = {
      {"CP866 with a fault", "kurs1.dat", cp(R"(поставщик(1,"Альфа","g","p",1,2,x,4))" "\r\n"), 1},
      {"ASCII with a fault", "kurs1.dat", "supplier(1,\"A\",\"g\",\"p\",1,2,3,4)\r\n", 1},
      {"UTF-8 with a byte it never has", "kurs1.dat", kUtf8Suppliers + "\xFF\n", 1},
      // Names in UTF-8 under a keyword of ASCII: no fault, so nothing is said.
      {"UTF-8 without a fault", "web.dat", "sup(\"производитель\",\"Завод\")\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are emptied before the case's bytes go in. Otherwise the faulty kurs1.dat of an
    // earlier case would spoil the last one, which expects status 0.
    write_data("kurs1.dat", {});
    write_data("web.dat", {});
    write_bytes(data() / c.file, c.bytes);
    for (auto args : std::vector<std::vector<std::string>>{{"--check"}, {"--report"}}) {
      Outcome r = tarvel(args);
      EXPECT_EQ(r.status, c.status) << args[0];
      // Only the hint's own word is looked for, since the two tools differ in the rest: the check
      // prints faults to standard output, the report to standard error.
      EXPECT_EQ(r.err.find("UTF-8"), std::string::npos) << args[0] << "\n" << r.err;
    }
  }
}

// ---- --report ----

TEST_F(Tools, ReportIsTheBatchConclusionAsCsv) {
  // In these raw strings the backslashes reach the file, where they are the data format's escapes.
  // The CSV shows the same name with doubled quotes instead.
  write_data("kurs1.dat", {R"(поставщик(1,"Alpha, \"Ltd\"","Sugar","Plant 3",10,500,12.5,7))",
                           R"(поставщик(2,"Gamma","Sugar","Plant 3",10,500,11,3))",
                           R"(поставщик(3,"Far","Sugar","Elsewhere",10,500,11,3))"});
  // The buyer asks for North, and the network puts Plant 3 below North, so both suppliers from
  // Plant 3 match. The supplier from Elsewhere lies outside the network and gets no row, nor does
  // the buyer of Salt, which nobody offers.
  write_data("kurs2.dat", {R"(покупатель(5,"Beta\nline","Sugar","North",20,14,10))",
                           R"(покупатель(6,"Nobody","Salt","North",20,14,10))"});
  write_data("web.dat", {R"(sup("производитель","North"))", R"(sup("North","Plant 3"))"});
  const auto before = data_files();
  Outcome r = tarvel({"--report"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred\n"
            "5,\"Beta\nline\",1,\"Alpha, \"\"Ltd\"\"\",Sugar,Plant 3,250,7,1\n"
            "5,\"Beta\nline\",2,Gamma,Sugar,Plant 3,220,3,0\n");
  EXPECT_EQ(data_files(), before);  // nothing saved
}

// The report's rows on registers of many names, some of them quoted in CSV, each row as
// the CSV writer of the other tools makes it field by field from the pages of the batch.
TEST_F(Tools, ReportRowsAreTheFieldsOfEveryContractOnRegistersOfManyNames) {
  // The standard fixes this generator's sequence, and pick() takes a plain remainder, so the seed
  // gives the same registers on any platform. The picks in the braced initialisers below run from
  // left to right, so changing their order changes the data.
  std::mt19937 rng(19);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // A comma, a quote or a line break makes a CSV field need quoting, Cyrillic needs converting,
  // and x needs neither. The index added to each name keeps the names distinct.
  const std::vector<std::string> forms = {"Товар ", "Salt, ", "\"Rye\" ", "Ёж\n", "x"};
  std::vector<std::string> goods, producers;
  for (int i = 0; i < 60; ++i) goods.push_back(cp(forms[static_cast<std::size_t>(i % 5)] + std::to_string(i)));
  for (int i = 0; i < 12; ++i) producers.push_back(cp(forms[static_cast<std::size_t>(i % 5)] + "P" + std::to_string(i)));
  const std::string root = cp("производитель");
  // These stores belong to the whole test process, so records left by another test would enter the
  // expected rows, and records left here would reach later tests.
  auto clear = [] {
    store::remove_all_records(store::supplier_store);
    store::remove_all_records(store::buyer_store);
    store::remove_all_records(store::network_store);
  };
  clear();
  // Only the first six of the twelve producers get a place in the network, so the suppliers and
  // buyers below name producers both inside and outside it.
  for (int i = 0; i < 6; ++i) store::append_record(store::network_store, store::sup{root, producers[static_cast<std::size_t>(i)]});
  // Prices run from 1 to 2.75 in steps of 0.25, which a double holds exactly, so no rounding can
  // make the file and the store in memory differ.
  for (int i = 0; i < 600; ++i) {
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(1 + i), cp("Фирма, ") + std::to_string(i),
                                         goods[static_cast<std::size_t>(pick(60))],
                                         producers[static_cast<std::size_t>(pick(12))],
                                         static_cast<std::int16_t>(pick(3)), static_cast<std::int16_t>(5 + pick(5)),
                                         1 + pick(8) * 0.25, static_cast<std::int16_t>(pick(9))});
  }
  // About one buyer in three names the root of the network as producer, the rest one of the
  // twelve.
  for (int i = 0; i < 300; ++i) {
    store::append_record(store::buyer_store,
                         store::Buyer{static_cast<std::int16_t>(i), cp("Покупатель ") + std::to_string(i),
                                      goods[static_cast<std::size_t>(pick(60))],
                                      pick(3) == 0 ? root : producers[static_cast<std::size_t>(pick(12))],
                                      static_cast<std::int16_t>(1 + pick(6)), 1 + pick(8) * 0.25,
                                      static_cast<std::int16_t>(pick(9))});
  }
  // The program gets the same records as files, written from the stores before the batch runs on
  // them here. next() gives null after the last record, which ends each walk.
  std::string kurs1, kurs2, web;
  for (auto w = store::StoreWalk<store::Supplier>(store::supplier_store); auto* r = w.next();) store::append_line(kurs1, *r);
  for (auto w = store::StoreWalk<store::Buyer>(store::buyer_store); auto* r = w.next();) store::append_line(kurs2, *r);
  for (auto w = store::StoreWalk<store::sup>(store::network_store); auto* r = w.next();) store::append_line(web, *r);
  write_bytes(data() / "kurs1.dat", kurs1);
  write_bytes(data() / "kurs2.dat", kurs2);
  write_bytes(data() / "web.dat", web);

  std::string expected = "buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred\n";
  std::size_t rows = 0;
  contracts::conclude_contracts_quietly([&](const contracts::BatchPage& page) {
    for (const contracts::PageContract& c : page.contracts) {
      const store::Supplier& s = *c.offer;
      // Names are in CP866 in the store and pass through out_text to match the program's UTF-8
      // output. The preferred offer is found by comparing pointers, so suppliers with equal fields
      // are still told apart.
      text::append_csv_row(expected, {std::to_string(page.buyer->number), exchange::out_text(page.buyer->firm),
                                      std::to_string(s.number), exchange::out_text(s.firm),
                                      exchange::out_text(s.goods), exchange::out_text(s.producer),
                                      std::to_string(static_cast<long long>(c.value)), std::to_string(c.term),
                                      c.offer == page.preferred ? "1" : "0"});
      ++rows;
    }
  });
  // Only now may the stores be emptied, since the pages refer to buyers and offers by pointer
  // while the rows are built.
  clear();
  // Without this floor the test could pass on a bare header on both sides, having compared no row
  // at all.
  ASSERT_GT(rows, 150u);  // contracts of most goods and producers
  Outcome r = tarvel({"--report"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST_F(Tools, ReportAndExportOfAFileThatCannotBeLoadedGiveTheFaultAndStatus1) {
  // The first line is good and the second is not. Output must still be empty, not even a header,
  // so that a partial result cannot be taken for a full one.
  write_data("kurs1.dat", {R"(поставщик(1,"A","g","p",1,2,3.5,4))", "oops"});
  write_data("kurs2.dat", {});
  write_data("web.dat", {});
  for (auto args : std::vector<std::vector<std::string>>{{"--report"}, {"--export", "suppliers"}}) {
    Outcome r = tarvel(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("kurs1.dat:2: ожидалось слово поставщик (ошибка 1107)\n"), std::string::npos)
        << r.err;
  }
  // The other registers are exported all the same.
  EXPECT_EQ(tarvel({"--export", "buyers"}).out,
            "number,firm,goods,producer,required_lot,price,term\n");
}

// A missing file is an empty register, as at start-up: status 0 and the header alone,
// and standard error names each missing file the tool reads, in the check's words.
TEST_F(Tools, ReportAndExportNameTheMissingFilesTheyRead) {
  const std::string report_header = "buyer,buyer_firm,supplier,supplier_firm,goods,producer,value,term,preferred\n";
  // The files in present are written empty and the others are absent. The report reads the three
  // files and an export only its own, which decides the names expected in err.
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{}, {"--report"}, report_header,
       "tarvel: kurs1.dat: файла нет\ntarvel: kurs2.dat: файла нет\ntarvel: web.dat: файла нет\n"},
      {{"kurs1.dat", "web.dat"}, {"--report"}, report_header, "tarvel: kurs2.dat: файла нет\n"},
      {{"kurs1.dat", "kurs2.dat", "web.dat"}, {"--report"}, report_header, ""},
      {{}, {"--export", "suppliers"}, "number,firm,goods,producer,min_lot,quantity,price,term\n",
       "tarvel: kurs1.dat: файла нет\n"},
      {{"kurs1.dat", "kurs2.dat"}, {"--export", "network"}, "region,object\n", "tarvel: web.dat: файла нет\n"},
      // Only the file exported counts; an empty file is no missing one.
      {{"kurs2.dat"}, {"--export", "buyers"}, "number,firm,goods,producer,required_lot,price,term\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " with " + std::to_string(c.present.size()) + " files");
    // Removing a file that is not there is no error for fs::remove, so the first case needs no
    // special treatment.
    for (const char* file : {"kurs1.dat", "kurs2.dat", "web.dat"}) fs::remove(data() / file);
    for (const std::string& file : c.present) write_data(file, {});
    Outcome r = tarvel(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // A tool that only reads must not create the registers it found missing.
    EXPECT_EQ(data_files().size(), c.present.size());  // nothing made
  }
}

// ---- --export and --import ----

TEST_F(Tools, ExportWritesStringsAsTheStandardConversionAndNumbersInTheFilesForm) {
  std::string file;
  // The raw bytes are added after cp() so that they are not converted. FF is the no-break space of
  // CP866 and comes out as U+00A0. The name ends in a real backslash and the letter n, which must
  // stay two characters, and one third is written with eleven digits.
  store::append_line(file, store::Supplier{-32768, cp("Фирма \"Ё\", ") + "\x01\x1f\x7f\xff\\n", "g", "p",
                                           0, 7, 1.0 / 3, 32767});
  // Here the backslash and n are the file's escape, so the export holds a true line break. The
  // price written as 1.E+09 must come back in that same form.
  file += cp("поставщик(1,\"a\\nb\",\"g\",\"p\",1,2,1.E+09,-1)\r\n");
  write_bytes(data() / "kurs1.dat", file);
  Outcome r = tarvel({"--export", "suppliers"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "number,firm,goods,producer,min_lot,quantity,price,term\n"
            "-32768,\"Фирма \"\"Ё\"\", \x01\x1f\x7f\u00a0\\n\",g,p,0,7,0.33333333333,32767\n"
            "1,\"a\nb\",g,p,1,2,1.E+09,-1\n");
}

// Strings meant to catch every quoting and escaping fault.
std::string awkward_string(std::mt19937& rng) {
  // Pieces are joined at random, so a lone backslash may land before a quote or before another
  // escape, the places where a careless writer or reader goes wrong.
  static const std::vector<std::string> pieces = {
      "\"", ",", "\\", "\n", "\\n", "\\\"", " ", "\"\"", ",\"", "a", "Ж", "ё", "\x01", "\x1a",
      "\x7f", "\xff", "╬", "№", "(", ")", "sup(\"x\",\"y\")", "\t"};
  std::string s;
  // One string in ten is empty and one in ten is long. The rest are made of one to eight pieces.
  const int kind = static_cast<int>(rng() % 10);
  if (kind == 0) return s;  // empty
  if (kind == 1) {  // long: every byte but NUL and CR, many times
    for (int i = 0; i < 3000; ++i) {
      // The sum runs from 1 to 255, so NUL cannot occur. CR becomes a space because the data files
      // read a single CR inside a line as a space, and it would not survive the round trip.
      char c = static_cast<char>(1 + rng() % 255);
      s += c == '\r' ? ' ' : c;
    }
    return s;
  }
  for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) {
    s += cp(pieces[rng() % pieces.size()]);
  }
  return s;
}

double awkward_price(std::mt19937& rng) {
  // The list holds the edges: negative zero, fractions that never end, and very large and very
  // small values.
  static const double fixed[] = {0, -0.0, 12.5, 1e9, 1.0 / 3, 2.0 / 3, 1e-11, 1.5e-10, 1e100,
                                 -3.25, 999999999.99, 1234567890, 0.000123, 1e300};
  if (rng() % 2 == 0) return fixed[rng() % std::size(fixed)];
  std::uniform_real_distribution<double> mantissa(-10, 10);
  // The exponent runs from -20 to 19, so these prices cover some forty orders of magnitude with
  // either sign.
  return mantissa(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
}

// Covers the whole 16-bit range: remainders above 32767 wrap to negative numbers, so 40000 becomes
// -25536.
std::int16_t awkward_integer(std::mt19937& rng) { return static_cast<std::int16_t>(rng() % 65536); }

TEST_F(Tools, ExportThenImportIntoAnEmptySetGivesTheFilesOfALoadAndSave) {
  std::mt19937 rng(20240612);
  for (int round = 0; round < 6; ++round) {
    fs::remove_all(data());
    fs::create_directories(data());
    std::string suppliers, buyers, network;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      store::append_line(suppliers,
                         store::Supplier{awkward_integer(rng), awkward_string(rng), awkward_string(rng),
                                         awkward_string(rng), awkward_integer(rng), awkward_integer(rng),
                                         awkward_price(rng), awkward_integer(rng)});
      store::append_line(buyers, store::Buyer{awkward_integer(rng), awkward_string(rng), awkward_string(rng),
                                              awkward_string(rng), awkward_integer(rng),
                                              awkward_price(rng), awkward_integer(rng)});
      store::append_line(network, store::sup{awkward_string(rng), awkward_string(rng)});
    }
    // A price of more than eleven digits in the file, as a hand-edited file may have it.
    suppliers += cp("поставщик(1,\"x\",\"g\",\"p\",1,2,0.123456789012345,4)\r\n");
    write_bytes(data() / "kurs1.dat", suppliers);
    write_bytes(data() / "kurs2.dat", buyers);
    write_bytes(data() / "web.dat", network);

    // What a load and an unchanged save of these files gives.
    std::map<std::string, std::string> expected;
    {
      // The comparison is with a load and save in this process and not with the bytes written
      // above, because saving may put a number in another form, as with the long price in the last
      // supplier line. load_text returns something that tests true on a fault.
      store::RecordStore<store::Supplier> s;
      store::RecordStore<store::Buyer> b;
      store::RecordStore<store::sup> w;
      ASSERT_FALSE(store::load_text(suppliers, "kurs1.dat", s));
      ASSERT_FALSE(store::load_text(buyers, "kurs2.dat", b));
      ASSERT_FALSE(store::load_text(network, "web.dat", w));
      expected = {{"kurs1.dat", store::store_text(s)},
                  {"kurs2.dat", store::store_text(b)},
                  {"web.dat", store::store_text(w)}};
    }

    // The exports must finish before data/ is removed. The CSV files go to dir_, so they outlive
    // it.
    for (const char* kind : {"network", "suppliers", "buyers"}) {
      Outcome r = tarvel({"--export", kind});
      ASSERT_EQ(r.status, 0) << r.err;
      write_bytes(dir_ / (std::string(kind) + ".csv"), r.out);
    }
    // data/ is empty again, so each import has to create its file as well as fill it.
    fs::remove_all(data());
    fs::create_directories(data());
    for (const char* kind : {"network", "suppliers", "buyers"}) {
      Outcome r = tarvel({"--import", kind, std::string(kind) + ".csv"});
      ASSERT_EQ(r.status, 0) << kind << ": " << r.err;
    }
    // The whole directory is compared, so a journal or temporary file left behind by an import
    // fails the test too.
    EXPECT_EQ(data_files(), expected) << "round " << round;
  }
}

TEST_F(Tools, ImportAppendsAfterTheLastRecordWithColumnsInAnyOrderAndListsWhatTheNetworkLacks) {
  write_data("kurs1.dat", {R"(поставщик(1,"Old","Sugar","Plant",10,500,12.5,7))"});
  write_data("kurs2.dat", {});
  write_data("web.dat", {R"(sup("производитель","Plant"))"});
  write_bytes(dir_ / "offers.csv",
             "term,price,quantity,min_lot,producer,goods,firm,number\r\n"
             "3,1.E+09, 500,10,Plant,Sugar,\"New, \"\"first\"\"\",2\r\n"
             "\r\n"
             "4,007,20,1,Новый завод,Соль,Второй,3\r\n"
             "5,1,20,1,Новый завод,Соль,Третий,4\r\n");
  Outcome r = tarvel({"--import", "suppliers", "offers.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "offers.csv:4: предупреждение: производитель «Новый завод» не размещён в "
            "классифицирующей сети\n"
            "tarvel: добавлено записей в kurs1.dat: 3\n");
  EXPECT_EQ(read_bytes(data() / "kurs1.dat"),
            cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n"
               "поставщик(2,\"New, \\\"first\\\"\",\"Sugar\",\"Plant\",10,500,1.E+09,3)\r\n"
               "поставщик(3,\"Второй\",\"Соль\",\"Новый завод\",1,20,7,4)\r\n"
               "поставщик(4,\"Третий\",\"Соль\",\"Новый завод\",1,20,1,5)\r\n"));

  // Links: one whose object already has a region is kept, with a warning.
  write_bytes(dir_ / "links.csv", "object,region\nPlant,North\nNorth,производитель\n");
  // A dash reads the rows from standard input, which the messages then call <stdin>.
  r = tarvel({"--import", "network", "-"}, dir_ / "links.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "<stdin>:2: предупреждение: у объекта «Plant» уже есть регион «производитель»\n"
            "tarvel: добавлено записей в web.dat: 2\n");
  // The link below North is stored before the row that places North itself: rows are appended in
  // the order of the CSV file and not sorted by the network.
  EXPECT_EQ(read_bytes(data() / "web.dat"),
            cp("sup(\"производитель\",\"Plant\")\r\nsup(\"North\",\"Plant\")\r\n"
               "sup(\"производитель\",\"North\")\r\n"));
}

TEST_F(Tools, AnImportWithFaultsReportsEveryOneAndChangesNothing) {
  write_data("kurs1.dat", {});
  write_data("kurs2.dat", {R"(покупатель(1,"Old","Sugar","Plant",10,12.5,7))"});
  write_data("web.dat", {});
  const auto before = data_files();
  write_bytes(dir_ / "bad.csv",
             "number,firm,goods,producer,required_lot,price,term\n"
             "1,ok,g,p,1,2,3\n"
             "40000,\"two\nlines\",g€,p,x,1e,+3\n"
             "2,a,g,p,1,2\n"
             "3,\"a\"b,g,p,1,2,3\n"
             "4,a,g,\xff,1,2,3\n"
             "5,a,g,p,1,1e999,3\n");
  Outcome r = tarvel({"--import", "buyers", "bad.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "bad.csv:3: поле number: ожидалось целое число от -32768 до 32767\n"
            "bad.csv:4: поле goods: знак «€» (U+20AC) не представим в CP866\n"
            "bad.csv:4: поле required_lot: ожидалось целое число от -32768 до 32767\n"
            "bad.csv:4: поле term: ожидалось целое число от -32768 до 32767\n"
            "bad.csv:5: полей в строке 6, а столбцов в заголовке 7\n"
            "bad.csv:6: после закрывающей кавычки поля лишние знаки\n"
            "bad.csv:7: поле producer: неверная последовательность UTF-8 (байт 1)\n"
            "bad.csv:8: поле price: число вне допустимых пределов\n"
            "tarvel: ошибок в файле bad.csv: 8; реестры не изменены\n"
            "tarvel: файл bad.csv не в кодировке UTF-8; файл в кодировке Windows-1251 перекодируйте "
            "так: iconv -f CP1251 -t UTF-8 bad.csv > bad.csv.utf8\n");
  EXPECT_EQ(data_files(), before);

  // Registers that cannot be loaded are the fault told, whatever the CSV file holds: its
  // rows are looked at while they load, and their faults are then left unsaid.
  write_data("kurs1.dat", {"oops"});
  const auto unloadable = data_files();
  r = tarvel({"--import", "buyers", "bad.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kurs1.dat:1: ожидалось слово поставщик (ошибка 1107)\n"
            "tarvel: файл kurs1.dat не загружен\n");
  EXPECT_EQ(data_files(), unloadable);
}

// Unsaved changes of an earlier run (its journal) are brought back or declined first: an
// import would leave them a journal of other files.
TEST_F(Tools, AnImportWaitsForTheUnsavedChangesOfAnEarlierRun) {
  write_data("kurs1.dat", {});
  write_data("kurs2.dat", {});
  write_data("web.dat", {});
  // The text is no real journal, so the refusal must come from the file being there and not from
  // reading it.
  write_bytes(data() / "tarvel.journal", "journal of a lost session");
  const auto before = data_files();
  write_bytes(dir_ / "rows.csv", "region,object\nr,o\n");
  Outcome r = tarvel({"--import", "network", "rows.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tarvel: в каталоге данных есть несохранённые изменения прошлого сеанса "
            "(tarvel.journal): запустите программу, чтобы вернуть или отклонить их; реестры не "
            "изменены\n");
  // The journal is part of this snapshot, so the refused import must leave it untouched as well.
  EXPECT_EQ(data_files(), before);
}

TEST_F(Tools, AnImportHeaderWithAMissingRepeatedOrUnknownColumnIsAFaultOfLine1) {
  // A single header gives all three kinds of fault, so the check of the columns must not stop at
  // the first. The row below it adds no fault of its own.
  write_bytes(dir_ / "h.csv", "region,region,place\nA,B,C\n");
  Outcome r = tarvel({"--import", "network", "h.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "h.csv:1: столбец «region» указан дважды\n"
            "h.csv:1: неизвестный столбец «place»\n"
            "h.csv:1: нет столбца «object»\n"
            "tarvel: ошибок в файле h.csv: 3; реестры не изменены\n");
  // web.dat did not exist before, and a refused import must not leave an empty one behind.
  EXPECT_FALSE(fs::exists(data() / "web.dat"));
}

using screen_test::LockHolder;

TEST_F(Tools, AnImportIsRefusedWhileAnotherProgramHoldsTheDirectoryAndTheOthersRun) {
  write_data("kurs1.dat", {});
  write_data("kurs2.dat", {});
  write_data("web.dat", {R"(sup("производитель","p"))"});
  write_bytes(dir_ / "links.csv", "region,object\nA,B\n");
  const auto before = data_files();
  {
    // The lock lasts as long as this object, so the inner block decides when the directory is free
    // again.
    LockHolder holder(data());
    Outcome r = tarvel({"--import", "network", "links.csv"});
    // A held directory has a status of its own, 4, apart from the 1 for faults in the data or the
    // CSV file.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("занят другой работающей программой"), std::string::npos) << r.err;
    EXPECT_EQ(data_files(), before);
    // Reading the registers goes on beside the running program.
    EXPECT_EQ(tarvel({"--check"}).status, 0);
    EXPECT_EQ(tarvel({"--export", "network"}).out, "region,object\nпроизводитель,p\n");
    EXPECT_EQ(tarvel({"--report"}).status, 0);
  }
  // The same import now succeeds, which shows that the lock was the only obstacle and that the
  // refusal left nothing in its way.
  EXPECT_EQ(tarvel({"--import", "network", "links.csv"}).status, 0);
}

TEST_F(Tools, TheToolsRefuseTheScreenOptionsAndEachOther) {
  // In turn: a screen option, two tools at once, an unknown register, an import without a file,
  // one with two files, and a stray argument.
  for (auto args : std::vector<std::vector<std::string>>{{"--check", "--keys", "k"},
                                                        {"--report", "--export", "buyers"},
                                                        {"--export", "sellers"},
                                                        {"--import", "network"},
                                                        {"--import", "network", "a", "b"},
                                                        {"--check", "extra"}}) {
    Outcome r = tarvel(args);
    // The registers are missing here, which alone would give the check status 1. Status 2 shows
    // that the arguments are judged first.
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tarvel: "), std::string::npos);
  }
}

}  // namespace
