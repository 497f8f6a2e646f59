// The four submenus: window, tone, list, prompt echo, redraw rules and exit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_run.h"
#include "text/cp866.h"

using screen_test::interior;
using screen_test::run;

namespace {

// What one submenu must look like on the screen and which keys open and leave it. The tests loop
// over a table of these, so a new submenu is covered by adding its entry.
struct Submenu {
  const char* name;
  std::string enter;            // main-menu keys that open it
  std::string title;
  int text_attr, frame_attr;
  // Counted inside the frame, so the list starts on screen row first_row + 1.
  int first_row;
  std::vector<std::string> lines;  // items, then the prompt
  int echo_col;                 // interior column where the entry is echoed
  std::string exit_number;
  // Entries that are numbers but match no item of this submenu's list.
  std::vector<std::string> out_of_range;
};

// The order matters: later tests take the view submenu as element 2 and the interactive one as
// element 3.
const std::vector<Submenu>& submenus() {
  static const std::vector<Submenu> all = {
      {"edit", "1{Enter}", "Коppектировка данных", 0x1A, 0x30, 9,
       {"                     1 - Изменение данных по поставщикам",
        "                     2 - Изменение данных по покупателям",
        "                     3 - Добавление данных по поставщикам",
        "                     4 - Добавление данных по покупателям",
        "                     5 - Выход в главное меню", "                         =>"},
       27, "5", {"0", "6", "-1"}},
      {"delete", "2{Enter}", "Уничтожение записей", 0x30, 0x6B, 7,
       {"                    1 - Удаление из базы данных поставщиков",
        "                    2 - Удаление из базы данных покупателей",
        "                    3 - Удаление из классифицирующей сети", "                    4 - Выход",
        "                    => "},
       23, "4", {"5", "0"}},
      {"view", "3{Enter}", "Просмотp баз данных", 0x1E, 0x1A, 7,
       {"                    1 - Просмотр базы данных по поставщикам",
        "                    2 - Просмотр базы данных по покупателям",
        "                    3 - Просмотр связей в классифицирующей сети",
        "                    4 - Выход в главное меню", "                    =>"},
       22, "4", {"5", "0"}},
      {"interactive", "5{Enter}", "Заключение договоров в интерактивном режиме", 0x1A, 0x30, 9,
       {"                              1 - Поиск поставщика",
        "                              2 - Поиск покупателя", "                              3 - Выход",
        "                              =>"},
       32, "3", {"4", "0"}},
  };
  return all;
}

screen_test::Setup submenu_with_empty_files() {
  screen_test::Setup s;
  s.files = {{"kurs1.dat", ""}, {"kurs2.dat", ""}, {"web.dat", ""}};
  return s;
}

// One element per character, so size() can serve as a width in columns; the UTF-8 string counts
// two bytes for a Cyrillic letter. The loop has no step of its own and relies on next_utf8 to
// advance pos.
std::u32string u32(const std::string& utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out += text::next_utf8(utf8, pos);
  return out;
}

void expect_list(const screen_test::Run& r, const Submenu& m, const std::string& echo = "") {
  for (std::size_t i = 0; i < m.lines.size(); ++i) {
    std::string want = m.lines[i];
    // The echo is joined before trailing blanks are trimmed, since the delete prompt ends in a
    // space: it gives "=> xyz" with an entry and "=>" without one, while the view prompt gives
    // "=>xyz".
    if (i + 1 == m.lines.size()) want += echo;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(interior(r, m.first_row + static_cast<int>(i)), want) << m.name << "\n" << r.dump();
  }
}

TEST(Submenus, OpenWithTitleToneListAndPrompt) {
  for (const auto& m : submenus()) {
    SCOPED_TRACE(m.name);
    auto r = run(m.enter, submenu_with_empty_files());
    EXPECT_EQ(r.status, 3);
    // Title centred in the top frame line.
    std::u32string title = u32(m.title);
    // The division drops a half column: the 20 characters of the edit title give 59 / 2 = 29 and
    // start at column 30.
    int start = 1 + static_cast<int>((80 - 1 - title.size()) / 2);
    EXPECT_EQ(r.text(0, start, static_cast<int>(title.size())), m.title) << r.dump();
    // A frame character just before the title shows that it does not begin further left.
    EXPECT_EQ(r.text(0, start - 1, 1), "─");
    EXPECT_EQ(r.attr(0, 0), m.frame_attr);
    EXPECT_EQ(r.attr(3, 3), m.text_attr);
    expect_list(r, m);
    for (int row = 0; row < m.first_row; ++row) EXPECT_EQ(interior(r, row), "") << r.dump();
    EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"});
    // The cursor waits on the prompt, the last of the lines. For the edit submenu that is 1 + 9 +
    // 6 - 1 = 15, the leading 1 being the frame.
    EXPECT_EQ(r.cursor_row, 1 + m.first_row + static_cast<int>(m.lines.size()) - 1);
    EXPECT_EQ(r.cursor_col, 1 + m.echo_col);
  }
}

TEST(Submenus, ExitNumberReturnsToAClearedMainMenu) {
  for (const auto& m : submenus()) {
    SCOPED_TRACE(m.name);
    auto r = run(m.enter + m.exit_number + "{Enter}", submenu_with_empty_files());
    EXPECT_NE(r.row(0).find("СИСТЕМА ТАРВЕЛ"), std::string::npos) << r.dump();
    // The delete and view lists also begin on row 7, so an exact match here shows that their first
    // item is gone.
    EXPECT_EQ(interior(r, 7), "                           0 - О системе...");
    EXPECT_EQ(interior(r, 21), "") << r.dump();
    // The tone sounds once per entry into the submenu.
    EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"});
  }
}

TEST(Submenus, OutOfRangeNumbersRedrawTheListInAClearedWindowSilently) {
  for (const auto& m : submenus()) {
    for (const auto& n : m.out_of_range) {
      SCOPED_TRACE(std::string(m.name) + " " + n);
      auto r = run(m.enter + n + "{Enter}", submenu_with_empty_files());
      EXPECT_EQ(r.status, 3);
      // No echo is passed, so the typed number must have vanished from behind the prompt.
      expect_list(r, m);
      EXPECT_EQ(r.tones, std::vector<std::string>{"220 5"});
    }
  }
}

TEST(Submenus, RejectedEntryRedrawsWithoutClearing) {
  for (const auto& m : submenus()) {
    SCOPED_TRACE(m.name);
    auto r = run(m.enter + "xyz{Enter}", submenu_with_empty_files());
    // The window was not cleared, so the refused entry still stands after the redrawn prompt.
    expect_list(r, m, "xyz");
  }
}

TEST(Submenus, EnteringAgainSoundsAgainButReturningFromAnActionDoesNot) {
  // View submenu: supplier table, any key back, exit, enter again.
  auto r = run("3{Enter}1{Enter}x4{Enter}3{Enter}", submenu_with_empty_files());
  // Two entries from the main menu give two tones; a third would mean that coming back from the
  // table sounded as well.
  EXPECT_EQ(r.tones, (std::vector<std::string>{"220 5", "220 5"})) << r.dump();
  expect_list(r, submenus()[2]);
}

TEST(Submenus, EditAndInteractiveShareWindowNumberButNotTheirLists) {
  // The first 5 leaves the edit submenu, the second opens the interactive one from the main menu.
  auto r = run("1{Enter}5{Enter}5{Enter}", submenu_with_empty_files());
  expect_list(r, submenus()[3]);
  // The interactive list ends on row 12, while the edit list had its exit item on row 13, which
  // would show here if it had survived.
  EXPECT_EQ(interior(r, 13), "") << r.dump();
}

}  // namespace
