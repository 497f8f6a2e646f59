// Browsing the tables at their key wait, through the whole program: the lines as the
// writing left them (a long firm wrapping on the bottom row before its separators are
// written, a term reaching the last column), each browsing key's slice with the position
// on the prompt row, the find, and the keys that end the view as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/screens.h"
#include "support/screen_run.h"

using screen_test::interior;
using screen_test::run;
using namespace view_test;

namespace {

const std::vector<std::string> kHeader = {
    "╔═══════════════════════════════════════════════════════════════════════════╗",
    "║                             ПОСТАВЩИКИ                                    ║",
    "╠══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╣",
    "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
    "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
    "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"};
const std::string kClosing =
    "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝";
const std::string kLongFirm = std::string(74, 'a') + "BCDEFG";

std::string firm_of(int i) {
  if (i == 7) return "ООО Ёлка";
  if (i == 25) return kLongFirm;
  return "Firm " + std::to_string(i);
}

// 60 suppliers; the 25th has a firm of 80 letters, the 40th a term of 1000.
std::vector<std::string> records() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 60; ++i) {
    lines.push_back("поставщик(" + std::to_string(i) + ",\"" + firm_of(i) + "\",\"Sugar\",\"Plant 3\",10,500,12.5," +
                    (i == 40 ? "1000" : "7") + ")");
  }
  return lines;
}

std::string plain_row(int i) {
  std::string number = std::to_string(i);
  std::string firm = firm_of(i);
  int glyphs = 0;
  for (unsigned char c : firm) glyphs += (c & 0xC0) != 0x80 ? 1 : 0;
  return "║" + number + std::string(2 - number.size(), ' ') + "║" + firm + std::string(12 - glyphs, ' ') +
         "║Sugar              ║Plant 3      ║10      ║500     ║12.5║7 ║";
}

// The lines of the table: every one as it was when it scrolled out of the window.
std::vector<std::string> table_lines() {
  std::vector<std::string> lines = kHeader;
  for (int i = 1; i <= 60; ++i) {
    if (i == 25) {
      // Written on the bottom row, the firm wraps and scrolls before its separators come:
      // the first line keeps the number and the firm's first 74 letters and no border; the
      // separators, the other values and the borders go to the line below, the border
      // covering the 75th letter.
      lines.push_back(" 25║" + std::string(74, 'a'));
      lines.push_back("║CDEFG" + std::string(10, ' ') + "║Sugar              ║Plant 3      ║10      ║500     ║12.5║7 ║");
    } else if (i == 40) {
      lines.push_back(" 40║Firm 40     ║Sugar              ║Plant 3      ║10      ║500     ║12.5║1000");
      lines.push_back("║" + std::string(75, ' ') + "║");
    } else {
      lines.push_back(plain_row(i));
    }
  }
  lines.push_back(kClosing);
  return lines;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

screen_test::Setup table_setup() {
  auto setup = with_files({}, {}, {});
  setup.files["kurs1.dat"] = data_file(records());
  return setup;
}

void expect_slice(const screen_test::Run& r, std::size_t top, const std::string& trace) {
  const std::vector<std::string> lines = table_lines();
  ASSERT_EQ(r.status, 3) << trace << "\n" << r.dump();
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(interior(r, row), trimmed(lines.at(top + static_cast<std::size_t>(row))))
        << trace << ", row " << row << "\n" << r.dump();
  }
  const std::string position =
      "строки " + std::to_string(top + 1) + "-" + std::to_string(top + 22) + " из " + std::to_string(lines.size());
  EXPECT_EQ(r.text(23, 27, 24), "Нажмите на любую клавишу") << trace << "\n" << r.dump();
  EXPECT_NE(interior(r, 22).find(position), std::string::npos) << trace << "\n" << r.dump();
  EXPECT_EQ(interior(r, 22).rfind(position), interior(r, 22).size() - position.size()) << trace;
}

TEST(TableBrowsing, TheTableHasTheLinesOfItsWriting) {
  // 6 header lines, 60 records of which two take two lines, the closing line.
  ASSERT_EQ(table_lines().size(), 69u);
  // Without a browsing key, the screen is the one of today: the last 22 lines, the prompt.
  auto first = run(kSupplierTable, table_setup());
  ASSERT_EQ(first.status, 3) << first.dump();
  const std::vector<std::string> lines = table_lines();
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(interior(first, row), trimmed(lines[47 + static_cast<std::size_t>(row)])) << row << "\n" << first.dump();
  }
  EXPECT_EQ(interior(first, 22), kPressKey) << first.dump();

  // End gives back that screen, with the position beside the prompt.
  auto back = run(kSupplierTable + "{Home}{End}", table_setup());
  for (int row = 0; row < 23; ++row) {
    if (row < 22) {
      EXPECT_EQ(interior(back, row), interior(first, row)) << row << "\n" << back.dump();
    }
  }
  // The position row names the keys that do something new here.
  EXPECT_EQ(interior(back, 22), " F7 поиск  F10 выход" + std::string(6, ' ') + "Нажмите на любую клавишу" +
                                    std::string(10, ' ') + "строки 48-69 из 69")
      << back.dump();
  EXPECT_EQ(back.cursor_row, first.cursor_row);
  EXPECT_EQ(back.cursor_col, first.cursor_col);
  for (int row = 1; row < 24; ++row) EXPECT_EQ(back.attr(row, 1), 0x1F) << row;
}

TEST(TableBrowsing, EachKeyShowsItsSlice) {
  struct Case {
    std::string keys;
    std::size_t top;
  };
  const std::vector<Case> cases = {
      {"{Home}", 0},          {"{Home}{PgDn}", 22},   {"{Home}{PgDn}{PgDn}", 44},
      {"{Home}{PgDn}{PgDn}{PgDn}", 47},                {"{PgUp}", 25},
      {"{PgUp}{PgUp}", 3},    {"{PgUp}{PgUp}{PgUp}", 0}, {"{Up}", 46},
      {"{Down}", 47},         {"{Home}{Up}", 0},      {"{Home}{Down}{Down}", 2},
      {"{PgUp}{End}{Up}", 46},
  };
  for (const Case& c : cases) expect_slice(run(kSupplierTable + c.keys, table_setup()), c.top, c.keys);
}

TEST(TableBrowsing, FindMovesToTheNextRecordHoldingTheText) {
  struct Case {
    std::string keys;
    std::size_t top;
    int marked_row;  // -1: none
  };
  const std::vector<Case> cases = {
      // From the last screen the first record in view is the 40th: the next with the text
      // is the 50th, whose line is already in view.
      {"{F7}firm 5{Enter}", 47, 10},
      {"{F7}FIRM 5{Enter}", 47, 10},
      // From the top, where the header is in view, the find starts at the first record.
      {"{Home}{F7}firm 1{Enter}", 6, 0},
      {"{Home}{Down}{F7}sugar{Enter}", 6, 0},
      // With a record at the top, a new find starts after it.
      {"{Home}{F7}firm 1{Enter}{F7}firm 1{Enter}", 15, 0},
      // An empty entry finds the next one with the last text.
      {"{Home}{F7}firm 1{Enter}{F7}{Enter}", 15, 0},
      // Past the last record the find goes round to the first.
      {"{F7}firm 3{Enter}", 8, 0},
      // Numbers in their text forms, and Russian letters in any case.
      {"{Home}{F7}1000{Enter}", 46, 0},
      {"{Home}{F7}оОо ёЛКА{Enter}", 12, 0},
      // е and ё are one letter.
      {"{Home}{F7}ооо елка{Enter}", 12, 0},
      {"{Home}{F7}ООО ЕЛКА{Enter}", 12, 0},
      // The line editor's keys: F8 brings back the last entry, a new find of it.
      {"{Home}{F7}firm 1{Enter}{F7}{F8}{Enter}", 15, 0},
  };
  for (const Case& c : cases) {
    auto r = run(kSupplierTable + c.keys, table_setup());
    expect_slice(r, c.top, c.keys);
    for (int row = 0; row < 22; ++row) {
      EXPECT_EQ(r.attr(row + 1, 10), row == c.marked_row ? 0x71 : 0x1F) << c.keys << ", row " << row;
    }
    EXPECT_EQ(std::count(r.tones.begin(), r.tones.end(), "294 70"), 0) << c.keys;
  }
  // The mark stays until the next key.
  auto moved = run(kSupplierTable + "{Home}{F7}firm 1{Enter}{Down}", table_setup());
  expect_slice(moved, 7, "after the find, Down");
  for (int row = 0; row < 22; ++row) EXPECT_EQ(moved.attr(row + 1, 10), 0x1F) << row;
}

// A find repeated with an empty entry goes on after the record it found, also from one on
// the last screen, which can never come to the top, and goes round past the last record.
// "firm 5" is held by the 5th and the 50th to 59th records; the 50th is on line 57, the
// last screen shows lines 48 to 69.
TEST(TableBrowsing, ARepeatedFindGoesOnAfterTheRecordItFound) {
  auto repeats = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "{F7}{Enter}";
    return keys;
  };
  struct Case {
    std::string keys;
    std::size_t top;
    int marked_row;
  };
  const std::vector<Case> cases = {
      {"{F7}firm 5{Enter}", 47, 10},
      {"{F7}firm 5{Enter}" + repeats(1), 47, 11},
      {"{F7}firm 5{Enter}" + repeats(9), 47, 19},
      // Past the 59th, round to the 5th, then on to the 50th again.
      {"{F7}firm 5{Enter}" + repeats(10), 10, 0},
      {"{F7}firm 5{Enter}" + repeats(11), 47, 10},
      // Wherever the view has been moved meanwhile.
      {"{F7}firm 5{Enter}{Home}" + repeats(1), 47, 11},
      {"{F7}firm 5{Enter}{PgUp}{PgUp}" + repeats(2), 47, 12},
      // A text typed again is a new find: after the first record in view (the 40th).
      {"{F7}firm 5{Enter}" + repeats(3) + "{F7}firm 5{Enter}", 47, 10},
      // The only record holding a text is found again and again.
      {"{F7}елка{Enter}" + repeats(2), 12, 0},
  };
  for (const Case& c : cases) {
    auto r = run(kSupplierTable + c.keys, table_setup());
    expect_slice(r, c.top, c.keys);
    for (int row = 0; row < 22; ++row) {
      EXPECT_EQ(r.attr(row + 1, 10), row == c.marked_row ? 0x71 : 0x1F) << c.keys << ", row " << row;
    }
    EXPECT_EQ(std::count(r.tones.begin(), r.tones.end(), "294 70"), 0) << c.keys;
  }
}

TEST(TableBrowsing, AFindWithoutResultOrGivenUpLeavesTheSlice) {
  auto missing = run(kSupplierTable + "{PgUp}{F7}нет такой{Enter}", table_setup());
  expect_slice(missing, 25, "not found");
  EXPECT_EQ(interior(missing, 22).substr(0, 1 + std::string("Не найдено").size()), " Не найдено") << missing.dump();
  EXPECT_EQ(std::count(missing.tones.begin(), missing.tones.end(), "294 70"), 1);
  // The notice goes with the next key.
  auto after = run(kSupplierTable + "{PgUp}{F7}нет такой{Enter}{Up}", table_setup());
  expect_slice(after, 24, "not found, then Up");
  EXPECT_EQ(interior(after, 22).find("Не найдено"), std::string::npos);

  // Esc gives the prompt up; while it is open, the prompt row holds it.
  auto given_up = run(kSupplierTable + "{PgUp}{F7}firm{Esc}", table_setup());
  expect_slice(given_up, 25, "Esc");
  EXPECT_EQ(std::count(given_up.tones.begin(), given_up.tones.end(), "294 70"), 0);
  auto typing = run(kSupplierTable + "{F7}firm", table_setup());
  EXPECT_EQ(interior(typing, 22), "Найти: firm") << typing.dump();
  EXPECT_EQ(typing.cursor_row, 23);
  EXPECT_EQ(typing.cursor_col, 1 + 11);
}

TEST(TableBrowsing, OtherKeysStillEndTheView) {
  for (const char* keys : {"x", "{Home}x", "{PgDn}{Enter}", "{Home}{F7}firm 2{Enter} ", "{Esc}"}) {
    auto r = run(kSupplierTable + keys, table_setup());
    EXPECT_EQ(r.status, 3) << keys << "\n" << r.dump();
    EXPECT_TRUE(view_menu_shown(r)) << keys << "\n" << r.dump();
  }
  // An extended key that does not browse ends the view and leaves its scan code to the
  // next read, as before: F1's code 59 is the character ";" in the submenu's entry.
  auto f1 = run(kSupplierTable + "{Home}{F1}", table_setup());
  EXPECT_TRUE(view_menu_shown(f1)) << f1.dump();
  EXPECT_EQ(interior(f1, 11), "                    =>;") << f1.dump();
}

TEST(TableBrowsing, F10EndsTheViewAndIsTakenWhole) {
  // F10 ends the view from wherever it stands, and leaves nothing to the submenu's entry:
  // its scan code would be the character "D".
  for (const char* keys : {"{F10}", "{Home}{F10}", "{F7}firm 5{Enter}{F10}", "{PgUp}{F7}нет{Enter}{F10}"}) {
    auto r = run(kSupplierTable + keys, table_setup());
    EXPECT_EQ(r.status, 3) << keys << "\n" << r.dump();
    EXPECT_TRUE(view_menu_shown(r)) << keys << "\n" << r.dump();
    EXPECT_EQ(interior(r, 11), "                    =>") << keys << "\n" << r.dump();
  }
  // At the find's prompt F10 accepts the entry, as everywhere a line is read.
  auto accepted = run(kSupplierTable + "{Home}{F7}firm 1{F10}", table_setup());
  expect_slice(accepted, 6, "F10 at the prompt");
  EXPECT_EQ(accepted.attr(1, 10), 0x71);
}

TEST(TableBrowsing, TheBuyerTableBrowsesAndFindsToo) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) {
    lines.push_back("покупатель(" + std::to_string(i) + ",\"Buyer " + std::to_string(i) +
                    "\",\"Salt\",\"North\",20,14.5,10)");
  }
  auto setup = with_files({}, {}, {});
  setup.files["kurs2.dat"] = data_file(lines);
  auto home = run(kBuyerTable + "{Home}", setup);
  ASSERT_EQ(home.status, 3) << home.dump();
  EXPECT_EQ(interior(home, 1), "║                               ПОКУПАТЕЛИ                                  ║");
  EXPECT_EQ(interior(home, 6), "║1  ║Buyer 1        ║Salt                 ║North         ║20       ║14.5║10 ║");
  EXPECT_NE(interior(home, 22).find("строки 1-22 из 37"), std::string::npos) << home.dump();
  auto found = run(kBuyerTable + "{Home}{F7}buyer 2{Enter}", setup);
  EXPECT_EQ(interior(found, 0), "║2  ║Buyer 2        ║Salt                 ║North         ║20       ║14.5║10 ║")
      << found.dump();
  EXPECT_EQ(found.attr(1, 10), 0x71);
}

}  // namespace
