// The main menu loop as the operator meets it: start-up screen, rejected and accepted
// entries, the input-error box, the About window and the normal end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_run.h"

using screen_test::interior;
using screen_test::run;

namespace {

// Leading blanks count and trailing ones are left off, to match what interior() returns. The last
// entry is the prompt, kept open so that an echo can be appended to it.
const std::vector<std::string> kMenu = {
    "                           0 - О системе...",
    "                           1 - Корректировка данных",
    "                           2 - Уничтожение записей",
    "                           3 - Просмотр баз данных",
    "                           4 - Заключение договоров",
    "                           5 - Интерактивный режим",
    "                           6 - Выход из программы",
    "                           =>",
};

// Files present, so start-up loads quietly.
screen_test::Setup with_empty_files() {
  screen_test::Setup s;
  s.files = {{"kurs1.dat", ""}, {"kurs2.dat", ""}, {"web.dat", ""}};
  return s;
}

// Interior rows leave out the frame, so interior row 7 is screen row 8. The prompt row is compared
// whole: with the default empty echo, any character left after "=>" fails the check.
void expect_menu(const screen_test::Run& r, const std::string& echo = "") {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(interior(r, 7 + i), kMenu[i]) << r.dump();
  EXPECT_EQ(interior(r, 14), kMenu[7] + echo) << r.dump();
}

void expect_blank_rows(const screen_test::Run& r, std::initializer_list<int> rows) {
  for (int row : rows) EXPECT_EQ(interior(r, row), "") << "interior row " << row << "\n" << r.dump();
}

TEST(MainMenu, StartUpShowsFramedWindowTitleAndMenu) {
  // With no keys scripted, the run stops at the first key wait, so this is the screen as start-up
  // leaves it; status 3 marks a script that ran out.
  auto r = run("", with_empty_files());
  EXPECT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(r.row(0), "┌" + std::string() + [] {
    std::string s;
    // 32 dashes on each side of the 14-character title, plus two corners, fill the 80 columns.
    for (int i = 0; i < 32; ++i) s += "─";
    s += "СИСТЕМА ТАРВЕЛ";
    for (int i = 0; i < 32; ++i) s += "─";
    return s;
  }() + "┐");
  EXPECT_EQ(r.text(24, 0, 1), "└");
  EXPECT_EQ(r.text(24, 79, 1), "┘");
  EXPECT_EQ(r.text(12, 0, 1), "│");
  EXPECT_EQ(r.text(12, 79, 1), "│");
  EXPECT_EQ(r.attr(0, 0), 0x5E);
  EXPECT_EQ(r.attr(0, 40), 0x5E);
  EXPECT_EQ(r.attr(10, 10), 0x1A);
  expect_menu(r);
  EXPECT_EQ(interior(r, 21), std::string(30, ' ') + "*Базы загружены*");
  // The entry is echoed right after the prompt, from column 29 of row 14.
  EXPECT_EQ(r.cursor_row, 15);
  // One column of frame, 27 blanks and the two characters of "=>" put the entry at screen column
  // 30.
  EXPECT_EQ(r.cursor_col, 30);
}

TEST(MainMenu, ChoiceSixWithoutChangeEndsAtOnceAndRestoresTheScreen) {
  // Nothing was changed, so no save question may come up: it would wait for a key the script lacks
  // and end the run with 3 instead of 0.
  auto r = run("6{Enter}", with_empty_files());
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.tones.empty());
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(r.trimmed(row), "") << r.dump();
    // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
    for (int col = 0; col < 80; ++col) ASSERT_EQ(r.attr(row, col), 7) << row << "," << col;
  }
}

TEST(MainMenu, RejectedEntriesRedrawTheMenuOverItself) {
  struct Case {
    std::string keys;
    std::string echo;  // what stays visible after the prompt
  };
  // These never reach the range check, so no box opens. 40000 does not fit a signed 16-bit number,
  // and 65536 would become a valid 0 if it were cut to 16 bits. 12 is given up with Esc; with
  // Enter it would be out of range.
  const Case cases[] = {
      {"abc{Enter}", "abc"}, {"3x{Enter}", "3x"},   {"+3{Enter}", "+3"},
      {"40000{Enter}", "40000"}, {"65536{Enter}", "65536"}, {"{Enter}", ""},
      {"1.5{Enter}", "1.5"}, {"12{Esc}", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto r = run(c.keys, with_empty_files());
    EXPECT_EQ(r.status, 3);
    expect_menu(r, c.echo);
    // Not cleared: the start-up line below the menu is still there.
    EXPECT_EQ(interior(r, 21), std::string(30, ' ') + "*Базы загружены*") << r.dump();
    EXPECT_TRUE(r.tones.empty());
    // The old echo stays visible, yet the cursor is back at the start of the entry.
    EXPECT_EQ(r.cursor_row, 15);
    EXPECT_EQ(r.cursor_col, 30);
  }
}

TEST(MainMenu, NextEntryOverwritesTheOldEchoAsFarAsItReaches) {
  // The second entry starts over the first, so x replaces only the a.
  auto r = run("abcd{Enter}x", with_empty_files());
  expect_menu(r, "xbcd");
  EXPECT_EQ(r.cursor_col, 31);
}

TEST(MainMenu, OutOfRangeNumbersShowTheInputErrorBox) {
  // Both ends of the signed 16-bit range still read as numbers and get the box, unlike 40000,
  // which is rejected silently; 007 reads as 7.
  for (std::string entry : {"7", "-1", "32767", "007", "-32768"}) {
    SCOPED_TRACE(entry);
    auto r = run(entry + "{Enter}", with_empty_files());
    EXPECT_EQ(r.status, 3) << r.dump();
    // Box at screen rows 6-13, columns 18-57, over the cleared main window.
    std::string top = "┌";
    for (int i = 0; i < 13; ++i) top += "─";
    top += "ОШИБКА ВВОДА";
    for (int i = 0; i < 13; ++i) top += "─";
    top += "┐";
    EXPECT_EQ(r.text(6, 18, 40), top) << r.dump();
    // text() keeps trailing blanks, so these also check that the box is blank up to its right
    // edge.
    EXPECT_EQ(r.text(8, 19, 38), "        Введите число от 0 до 6,      ");
    EXPECT_EQ(r.text(9, 19, 38), "  соответствующее выбранному пункту   ");
    EXPECT_EQ(r.text(12, 19, 38), "        Нажмите на любую клавишу      ");
    EXPECT_EQ(r.attr(6, 18), 0x4F);
    EXPECT_EQ(r.attr(8, 30), 0x4A);
    EXPECT_EQ(r.tones, (std::vector<std::string>{"494 20", "392 30"}));
    // The main window beneath was cleared before the box opened.
    expect_blank_rows(r, {0, 4, 14, 21});
  }
}

TEST(MainMenu, AnyKeyClosesTheErrorBoxAndTheMenuReturnsInAClearedWindow) {
  for (std::string key : {"x", "{Esc}", "{Enter}", "{F1}"}) {
    SCOPED_TRACE(key);
    auto r = run("9{Enter}" + key, with_empty_files());
    // F1 arrives as two codes, a zero and then scan code 59. The first closes the box and the
    // second lands in the next entry as ";".
    expect_menu(r, key == "{F1}" ? ";" : "");
    expect_blank_rows(r, {0, 6, 15, 21});
  }
}

TEST(MainMenu, AcceptedEntriesClearTheStartUpLine) {
  // The x is used up closing the About window, so the prompt comes back without an echo.
  auto r = run("0{Enter}x", with_empty_files());
  expect_menu(r);
  expect_blank_rows(r, {21});
}

TEST(MainMenu, EntriesWithBlanksSignsAndLeadingZeros) {
  // " 3 " is 3 (the view submenu), "-0" is 0 (About).
  auto view = run(" 3 {Enter}", with_empty_files());
  // The p ending the first word is a Latin letter, unlike the one in kMenu; retyping it in
  // Cyrillic breaks the match.
  EXPECT_NE(view.row(0).find("Просмотp баз данных"), std::string::npos) << view.dump();
  auto about = run("-0{Enter}", with_empty_files());
  EXPECT_NE(about.row(0).find("О системе..."), std::string::npos) << about.dump();
}

TEST(AboutWindow, ShowsItsTextsSoundsAndClosesOnAnyKey) {
  auto r = run("0{Enter}", with_empty_files());
  EXPECT_EQ(r.status, 3);
  std::string top = "┌";
  for (int i = 0; i < 33; ++i) top += "─";
  top += "О системе...";
  for (int i = 0; i < 33; ++i) top += "─";
  top += "┐";
  EXPECT_EQ(r.row(0), top) << r.dump();
  EXPECT_EQ(r.attr(0, 0), 0x1E);
  EXPECT_EQ(r.attr(5, 5), 0x1B);
  EXPECT_EQ(interior(r, 2), "                     Инфоpмационно-спpавочная система");
  EXPECT_EQ(interior(r, 4), "                               Тарвел");
  EXPECT_NE(interior(r, 8), "");
  EXPECT_EQ(interior(r, 22), std::string(26, ' ') + "Нажмите на любую клавишу");
  EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"});
  EXPECT_EQ(r.cursor_row, 23);
  // The 24-character key request starts at screen column 27, and the cursor rests just after it.
  EXPECT_EQ(r.cursor_col, 27 + 24);

  auto closed = run("0{Enter}{Down}", with_empty_files());
  expect_menu(closed, "P");  // the arrow's scan code 80 reaches the next read as "P"
}

TEST(MainMenu, ChoiceFourWithEmptyStoresReturnsToTheMenu) {
  auto r = run("4{Enter}", with_empty_files());
  EXPECT_EQ(r.status, 3);
  // No key follows the choice, so a window that waited for one would still be on the screen here.
  expect_menu(r);
  EXPECT_TRUE(r.tones.empty());
}

}  // namespace
