// Start-up and exit as the operator meets them: the loaded line or the missing-file
// window, the save question on exit, and what each answer leaves on the disk.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/screen_run.h"

using screen_test::cp;
using screen_test::run;

namespace {

// Files as written by hand: leading zeros, blanks before numbers, text after ")", a
// last line without its CR LF, a lone CR. A save writes them back in the program's own
// form, so an untouched file is told from a rewritten one by its bytes.
const std::string kHandSuppliers =
    cp("поставщик(007,\"Alpha\",\"Sugar\",\"Plant 3\", 10,500,12.50,7) checked\r\n"
       "поставщик(2,\"B\\\"q\",\"Tea\",\"Plant 3\",1,2,1.E+09,3)");
const std::string kHandBuyers = cp("покупатель(2,\"Beta\",\"Sugar\",\"Plant 3\",20,14.0,10)\r\n");
const std::string kHandNetwork = cp("sup(\"производитель\",\"North\")\r\nsup(\"North\",\"Plant 3\")\r");

const std::string kSavedSuppliers =
    cp("поставщик(7,\"Alpha\",\"Sugar\",\"Plant 3\",10,500,12.5,7)\r\n"
       "поставщик(2,\"B\\\"q\",\"Tea\",\"Plant 3\",1,2,1.E+09,3)\r\n");
const std::string kSavedBuyers = cp("покупатель(2,\"Beta\",\"Sugar\",\"Plant 3\",20,14,10)\r\n");
const std::string kSavedNetwork = cp("sup(\"производитель\",\"North\")\r\nsup(\"North\",\"Plant 3\")\r\n");

const char* const kFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

screen_test::Setup hand_written() {
  screen_test::Setup s;
  s.files = {{"kurs1.dat", kHandSuppliers}, {"kurs2.dat", kHandBuyers}, {"web.dat", kHandNetwork}};
  return s;
}

std::string saved_form(const std::string& file) {
  return file == "kurs1.dat" ? kSavedSuppliers : file == "kurs2.dat" ? kSavedBuyers : kSavedNetwork;
}
std::string hand_form(const std::string& file) {
  return file == "kurs1.dat" ? kHandSuppliers : file == "kurs2.dat" ? kHandBuyers : kHandNetwork;
}

// A change that alters no record: deleting a node the network does not hold still sets
// the changed mark. Ends back in the main menu.
const std::string kChange = "2{Enter}3{Enter}zz{Enter} 4{Enter}";
const std::string kLeave = "6{Enter}";

const std::string kLoaded = "*Базы загружены*";
const std::vector<std::string> kAlarm = {"494 20", "392 30"};

bool shows_loaded(const screen_test::Run& r) { return r.text(22, 31, 16) == kLoaded; }

TEST(StartUpScreen, AllFilesPresent) {
  auto r = run("", hand_written());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_TRUE(shows_loaded(r)) << r.dump();
  EXPECT_TRUE(r.tones.empty());
  EXPECT_EQ(r.attr(22, 31), 0x1A);
}

TEST(StartUpScreen, ZeroByteFiles) {
  screen_test::Setup s;
  s.files = {{"kurs1.dat", ""}, {"kurs2.dat", ""}, {"web.dat", ""}};
  auto r = run("", s);
  EXPECT_TRUE(shows_loaded(r)) << r.dump();
  EXPECT_TRUE(r.tones.empty());
  // A save of the empty stores keeps them empty.
  auto saved = run(kChange + kLeave + "Д", s);
  EXPECT_EQ(saved.status, 0) << saved.dump();
  for (const char* f : kFiles) EXPECT_EQ(saved.file(f), "") << f;
}

// Whichever file is missing: one error beep, no loaded line, and the files after it are
// read all the same, so a save writes every record back and creates the missing file.
TEST(StartUpScreen, EachMissingFile) {
  for (const char* missing : kFiles) {
    SCOPED_TRACE(missing);
    auto setup = hand_written();
    setup.files.erase(missing);
    auto r = run("", setup);
    EXPECT_EQ(r.status, 3) << r.dump();
    EXPECT_EQ(r.tones, std::vector<std::string>{"294 70"});
    EXPECT_FALSE(shows_loaded(r)) << r.dump();
    EXPECT_EQ(r.trimmed(22), "│                                                                              │")
        << r.dump();
    // The window is gone and the main menu stands where it was.
    EXPECT_EQ(r.row(0).find("ОШИБКА"), std::string::npos) << r.dump();
    EXPECT_NE(r.row(15).find("=>"), std::string::npos) << r.dump();

    auto saved = run(kChange + kLeave + "Д", setup);
    EXPECT_EQ(saved.status, 0) << saved.dump();
    for (const char* f : kFiles) {
      EXPECT_EQ(saved.file(f), f == std::string(missing) ? "" : saved_form(f)) << f;
    }
  }
}

TEST(StartUpScreen, NoFileAtAll) {
  auto r = run("", {});
  EXPECT_EQ(r.tones, std::vector<std::string>{"294 70"});  // one window, not three
  EXPECT_FALSE(shows_loaded(r)) << r.dump();
  auto saved = run(kChange + kLeave + "Д", {});
  EXPECT_EQ(saved.status, 0) << saved.dump();
  for (const char* f : kFiles) {
    EXPECT_TRUE(saved.has_file(f)) << f;
    EXPECT_EQ(saved.file(f), "") << f;
  }
}

TEST(StartUpScreen, MalformedFileEndsTheRunWithItsLine) {
  auto setup = hand_written();
  setup.files["kurs2.dat"] = kHandBuyers + cp("покупатель(3,\"C\",\"S\",\"P\",1,1,1)\r\n\r\n");
  auto r = run(" ", setup);
  EXPECT_EQ(r.status, 1) << r.dump();
  std::string screen = r.dump();
  EXPECT_NE(screen.find("1107"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Файл kurs2.dat, строка 3: "), std::string::npos) << screen;
  // Nothing is written.
  for (const char* f : kFiles) EXPECT_EQ(r.file(f), setup.files[f]) << f;
}

// A file an editor wrote in UTF-8: the report says so under the line at fault, each
// line within a row of the screen, and gives the command that converts it; on standard
// error too.
TEST(StartUpScreen, AFileInUtf8EndsTheRunWithTheCommandThatConvertsIt) {
  auto setup = hand_written();
  setup.files["web.dat"] = "sup(\"производитель\",\"Завод\")\n";  // loads: no fault, no word
  setup.files["kurs2.dat"] = "покупатель(2,\"Бета\",\"Сахар\",\"Завод\",20,14,10)\r\n";
  auto r = run(" ", setup);
  EXPECT_EQ(r.status, 1) << r.dump();
  const std::vector<std::string> report = {
      "Фатальная ошибка 1107",
      "Неверное ключевое слово в файле данных",
      "Файл kurs2.dat, строка 1: ожидалось слово покупатель",
      "Файл kurs2.dat похож на UTF-8, а файлы данных пишутся в кодовой странице 866.",
      "iconv -f UTF-8 -t CP866 kurs2.dat > kurs2.866 && mv kurs2.866 kurs2.dat",
      "Press the SPACE bar",
  };
  std::string stderr_text;
  for (std::size_t i = 0; i < report.size(); ++i) {
    EXPECT_EQ(r.trimmed(19 + static_cast<int>(i)), report[i]) << r.dump();
    if (i + 1 < report.size()) stderr_text += report[i] + "\n";
  }
  EXPECT_EQ(r.stderr_text, stderr_text);

  // The same file in CP866 with its fault gets no word of UTF-8.
  setup.files["kurs2.dat"] = cp("покупатель(2,\"Бета\",\"Сахар\",\"Завод\",20,x,10)\r\n");
  auto cp866 = run(" ", setup);
  EXPECT_EQ(cp866.status, 1) << cp866.dump();
  EXPECT_EQ(cp866.stderr_text.find("UTF-8"), std::string::npos) << cp866.stderr_text;
}

TEST(ExitScreen, WithoutAChangeAsksNothingAndWritesNothing) {
  auto r = run(kLeave, hand_written());
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.tones.empty());
  for (const char* f : kFiles) EXPECT_EQ(r.file(f), hand_form(f)) << f;
}

TEST(ExitScreen, TheSaveQuestion) {
  auto r = run(kChange + kLeave, hand_written());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.row(6).find("Сохранение изменений"), std::string::npos) << r.dump();
  EXPECT_EQ(r.text(8, 19, 32), "        Сохранить произведённые ") << r.dump();
  // The menu beep of the delete submenu, then the alarm before the key is read.
  ASSERT_GE(r.tones.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(r.tones.end() - 2, r.tones.end()), kAlarm);
}

// Only the capital Д saves; every other answer leaves the files byte for byte.
TEST(ExitScreen, AnswersToTheSaveQuestion) {
  struct Case {
    const char* key;
    bool saves;
  } cases[] = {{"Д", true}, {"д", false}, {"Н", false}, {"{Enter}", false}, {"D", false},
               {"{Esc}", false}, {"{F1}", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = run(kChange + kLeave + c.key, hand_written());
    EXPECT_EQ(r.status, 0) << r.dump();
    for (const char* f : kFiles) EXPECT_EQ(r.file(f), c.saves ? saved_form(f) : hand_form(f)) << f;
    // Nothing is left beside the data files: no temporary, commit record or journal; a
    // save keeps the version it replaced in the history.
    for (const auto& e : std::filesystem::directory_iterator(r.dir)) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "kurs1.dat" || name == "kurs2.dat" || name == "web.dat" ||
                  (c.saves && name == "tarvel.history"))
          << name;
    }
  }
}

// A data file without write permission is not replaced behind it, root or not: the save
// fails with a box naming the file, every file stays as it was, and the run goes on with
// the changes still marked, so that choice 6 asks again.
TEST(ExitScreen, AFailedSaveShowsItsBoxAndKeepsTheSession) {
  for (const char* locked : kFiles) {
    SCOPED_TRACE(locked);
    auto setup = hand_written();
    setup.modes = {{locked, 0444}};
    auto r = run(kChange + kLeave + "Д", setup);
    EXPECT_EQ(r.status, 3) << r.dump();
    EXPECT_NE(r.row(6).find("ОШИБКА"), std::string::npos) << r.dump();
    std::string box = r.dump();
    EXPECT_NE(box.find("Базы не сохранены, файлы на диске"), std::string::npos) << box;
    EXPECT_NE(box.find("Файл " + std::string(locked) + ": нет прав доступа"), std::string::npos) << box;
    for (const char* f : kFiles) EXPECT_EQ(r.file(f), hand_form(f)) << f;

    // After the box, the main menu; choice 6 asks again, and Н ends the run.
    auto again = run(kChange + kLeave + "Д " + kLeave, setup);
    EXPECT_EQ(again.status, 3) << again.dump();
    EXPECT_NE(again.row(6).find("Сохранение изменений"), std::string::npos) << again.dump();
    auto ends = run(kChange + kLeave + "Д " + kLeave + "Н", setup);
    EXPECT_EQ(ends.status, 0) << ends.dump();
    for (const char* f : kFiles) EXPECT_EQ(ends.file(f), hand_form(f)) << f;
    for (const auto& e : std::filesystem::directory_iterator(ends.dir)) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "kurs1.dat" || name == "kurs2.dat" || name == "web.dat") << name;
    }
  }
}

TEST(ExitScreen, SaveInAReadOnlyDirectoryLeavesTheOldFiles) {
  auto setup = hand_written();
  setup.read_only_dir = true;
  setup.unprivileged = true;
  auto r = run(kChange + kLeave + "Д", setup);
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_NE(r.dump().find("Базы не сохранены"), std::string::npos) << r.dump();
  for (const char* f : kFiles) EXPECT_EQ(r.file(f), hand_form(f)) << f;
}

}  // namespace
