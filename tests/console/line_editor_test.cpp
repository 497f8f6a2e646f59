// The line editor: its key table, echo and cursor, the length limit, F8 recall,
// wrap and scroll of long lines, and keys arriving through the typeahead queue.

#include <gtest/gtest.h>

#include "fake_backend.h"

using namespace text::literals;
using namespace console_test;

namespace {

// Fixture whose tests edit inside the framed main window. Its interior is 23 rows by 78 columns
// with text attribute 0x1A, and interior position (0, 0) is screen cell (1, 1), which explains the
// offset of one between get_cursor and cell_at in the checks below.
class LineEditor : public ConsoleTest {
 protected:
  // The base class must run first: it resets the console and installs the fake backend, and a
  // reset after open_main would undo the window.
  void SetUp() override {
    ConsoleTest::SetUp();
    open_main();
  }
  // Adds the script to the fake's queue behind keys still waiting there, then reads one line; the
  // result is empty when Esc abandons it. A script has to finish the line with {Enter}, {F10} or
  // {Esc}, because the fake ends the whole process with status 3 once its queue is empty.
  std::optional<std::string> read(const std::string& script) {
    push_keys(keys(script));
    return console::read_line();
  }
  // Gives F8 a last line to recall. Clearing the window afterwards brings the cursor back to the
  // top left without touching that stored line, so the next read starts on a blank row 0.
  void accept_line(const std::string& utf8) {
    auto line = read(utf8 + "{Enter}");
    ASSERT_TRUE(line);
    console::clear_window();
  }
};

// One row of the key table. The keys carry no ending of their own because KeyTable plays them
// twice, once closed with Esc to see the echo and cursor, once with Enter to see the stored text.
struct EditCase {
  const char* keys;      // key script, neither Enter nor Esc at the end
  const char* text;      // the text accepted with Enter (UTF-8 of the stored bytes' glyphs)
  const char* echo;      // interior row 0 while editing
  int cursor;            // the editing cursor's column
};

// {Ctrl-Left} and {Ctrl-Right} move by eight and stop at the ends: from 20 to 12, 4 and 0.
// {Ctrl-Q}, {Ctrl-K} and {Ctrl-B} take the following key with them, so in "ab{Ctrl-Q}zc" the z
// vanishes. After {Ctrl-Q} the letters s, d and y act alike in lower case, upper case and with
// Ctrl: to the start, to the end, and cut from the cursor on.
const EditCase kEditCases[] = {
    {"abc", "abc", "abc", 3},
    {"Привет", "Привет", "Привет", 6},
    {"abc{Left}{Left}X", "aXbc", "aXbc", 2},
    {"abc{Ctrl-S}{Ctrl-S}X", "aXbc", "aXbc", 2},
    {"{Left}a", "a", "a", 1},
    {"ab{Right}", "ab", "ab", 2},
    {"ab{Home}{Right}X", "aXb", "aXb", 2},
    {"ab{Home}{Ctrl-D}X", "aXb", "aXb", 2},
    {"abc{Home}X", "Xabc", "Xabc", 1},
    {"abc{Home}{End}X", "abcX", "abcX", 4},
    {"abc{Ctrl-Q}sX", "Xabc", "Xabc", 1},
    {"abc{Ctrl-Q}SX", "Xabc", "Xabc", 1},
    {"abc{Ctrl-Q}{Ctrl-S}X", "Xabc", "Xabc", 1},
    {"abc{Home}{Ctrl-Q}dX", "abcX", "abcX", 4},
    {"abc{Home}{Ctrl-Q}DX", "abcX", "abcX", 4},
    {"abc{Home}{Ctrl-Q}{Ctrl-D}X", "abcX", "abcX", 4},
    {"abcdef{Left}{Left}{Left}{Ctrl-Q}y", "abc", "abc", 3},
    {"abcdef{Left}{Left}{Left}{Ctrl-Q}Y", "abc", "abc", 3},
    {"abcdef{Left}{Left}{Left}{Ctrl-Q}{Ctrl-Y}", "abc", "abc", 3},
    {"ab{Ctrl-Q}zc", "abc", "abc", 3},
    {"ab{Ctrl-Q}{Up}c", "abc", "abc", 3},
    {"ab{Ctrl-Q}{Ctrl-Q}c", "abc", "abc", 3},
    {"ab{Ctrl-B}xc", "abc", "abc", 3},
    {"ab{Ctrl-K}xc", "abc", "abc", 3},
    {"ab{Ctrl-K}{Del}c", "abc", "abc", 3},
    {"abcdefghijklmnopqrst{Ctrl-Left}", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 12},
    {"abcdefghijklmnopqrst{Ctrl-Left}{Ctrl-Left}", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 4},
    {"abcdefghijklmnopqrst{Ctrl-A}{Ctrl-A}{Ctrl-A}", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 0},
    {"abcdefghijklmnopqrst{Home}{Ctrl-Right}", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 8},
    {"abcdefghijklmnopqrst{Home}{Ctrl-F}{Ctrl-F}{Ctrl-F}", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 20},
    {"abc{BS}", "ab", "ab", 2},
    {"{BS}a", "a", "a", 1},
    {"abc{Home}{BS}", "abc", "abc", 0},
    {"abc{Left}{BS}", "ac", "ac", 1},
    {"abc{Left}{Left}{Del}", "ac", "ac", 1},
    {"abc{Home}{Ctrl-G}", "bc", "bc", 0},
    {"abc{Del}", "abc", "abc", 3},
    {"abc{Left}{Ctrl-Y}", "", "", 0},
    {"abc{Left}{Ctrl-BS}", "", "", 0},
    {"{Ctrl-Y}x", "x", "x", 1},
    // ignored keys: the control keys of the table, 255, extended keys without an action
    {"a{Ctrl-C}{Ctrl-E}{Ctrl-L}{Ctrl-N}{Ctrl-O}{Ctrl-R}{Ctrl-T}{Ctrl-V}{Ctrl-W}{Ctrl-X}{Ctrl-Z}b", "ab", "ab", 2},
    {"a{xFF}{F1}{F9}{Up}{Down}{PgUp}{PgDn}{Ins}{Ctrl-Home}{Alt-X}b", "ab", "ab", 2},
    // inserted as typed, some stored differently or shown as their glyph
    {"{xFA}{xFB}{xFC}{xFD}", "↑↓→←", "↑↓→←", 4},
    {"a{Tab}b", "a\x09" "b", "a►b", 3},
    {"{Ctrl-P}{Ctrl-U}", "►§", "►§", 2},
    {"{Ctrl-P}{Ctrl-U}{Ctrl-H}", "►", "►", 1},  // Ctrl-H is code 8: Backspace
    {"{x7B}{x7D}", "{}", "{}", 2},
};

TEST_F(LineEditor, KeyTable) {
  for (const EditCase& c : kEditCases) {
    // A fresh console for each row keeps screen contents, queued keys and the last line from
    // leaking into the next one.
    console::reset_console();
    install_backend(std::make_unique<FakeBackend>());
    // Installing the new backend replaces the one SetUp made, so the fixture's pointer must follow
    // it before read pushes keys. The cast holds because the line above has just installed a
    // FakeBackend.
    fake = static_cast<FakeBackend*>(console::state().backend.get());
    open_main();
    // Esc leaves echo and cursor as they were, which lets the editing state be inspected from
    // outside.
    auto abandoned = read(std::string(c.keys) + "{Esc}");
    EXPECT_FALSE(abandoned) << c.keys;
    EXPECT_EQ(interior_row(0), c.echo) << c.keys << "\n" << dump_screen();
    EXPECT_EQ(console::get_cursor().row, 0) << c.keys;
    EXPECT_EQ(console::get_cursor().col, c.cursor) << c.keys;

    console::clear_window();
    auto accepted = read(std::string(c.keys) + "{Enter}");
    ASSERT_TRUE(accepted) << c.keys;
    std::string expected = c.text;
    // The row with a tab already holds the stored bytes, so it is compared without conversion; its
    // echo shows ► although the byte kept is 9.
    if (expected.find('\t') == std::string::npos) expected = text::to_cp866(expected);
    EXPECT_EQ(*accepted, expected) << c.keys;
    EXPECT_EQ(console::get_cursor().row, 1) << c.keys;
    EXPECT_EQ(console::get_cursor().col, 0) << c.keys;
  }
}

TEST_F(LineEditor, F10AcceptsLikeEnter) {
  auto line = read("ab{Left}{F10}");
  ASSERT_TRUE(line);
  // The cursor stood between a and b, yet the whole line is returned, not just the part before it.
  EXPECT_EQ(*line, "ab");
  EXPECT_EQ(console::get_cursor().row, 1);
}

TEST_F(LineEditor, AcceptBlanksTheRestOfTheRowAndMovesToTheNextRow) {
  console::write_text("=>old text here");
  console::set_cursor(0, 2);
  auto value = read("12{Home}{Enter}");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "12");
  // "12" overwrote "ol", and accepting blanked the leftover "d text here". Blanking starts after
  // the end of the entry, not at the cursor, which {Home} had put back on the 1.
  EXPECT_EQ(interior_row(0), "=>12");
  EXPECT_EQ(console::get_cursor().row, 1);
  EXPECT_EQ(console::get_cursor().col, 0);
  EXPECT_EQ(console::cell_at(1, 3).attr, 0x1A);
  EXPECT_EQ(console::cell_at(1, 10), (console::Cell{' ', 0x1A}));
}

TEST_F(LineEditor, EscLeavesTheEchoAndTheCursor) {
  console::write_text("=>old text here");
  console::set_cursor(0, 2);
  EXPECT_FALSE(read("12{Left}{Esc}"));
  EXPECT_EQ(interior_row(0), "=>12d text here");
  EXPECT_EQ(console::get_cursor().row, 0);
  // The entry began at column 2; two characters typed and one step left give 3.
  EXPECT_EQ(console::get_cursor().col, 3);
  EXPECT_EQ(console::state().last_line, "");
}

TEST_F(LineEditor, EchoIsInTheTextAttributeAndTheCursorShowsAtTheEditingPlace) {
  console::open_window(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp, 6, 18, 8, 40);
  console::set_cursor(2, 5);
  push_keys(keys("xyz{Left}"));
  push_keys(keys("{Esc}"));
  EXPECT_FALSE(console::read_line());
  // The box's top left corner is at (6, 18); adding one for the border and the position (2, 5)
  // gives screen cell (9, 24).
  EXPECT_EQ(console::cell_at(9, 24), (console::Cell{'x', 0x4A}));
  EXPECT_EQ(fake->last_wait_cursor.row, 9);   // at Esc: after "xy"
  EXPECT_EQ(fake->last_wait_cursor.col, 26);
}

TEST_F(LineEditor, TakesAtMost127Characters) {
  std::string many(127, 'a');
  auto line = read(many + "bc{BS}d{Enter}");
  ASSERT_TRUE(line);
  // With 127 characters held, b and c are refused. Backspace then removes the last a and makes
  // room for d.
  EXPECT_EQ(*line, std::string(126, 'a') + "d");
  EXPECT_EQ(interior_row(0), std::string(78, 'a'));
  // The first 78 characters fill row 0; the remaining 49 are 48 letters a and the d.
  EXPECT_EQ(interior_row(1), std::string(48, 'a') + "d");
  EXPECT_EQ(console::get_cursor().row, 2);
}

TEST_F(LineEditor, F8RecallsTheRestOfTheLastLine) {
  accept_line("abc def");
  EXPECT_FALSE(read("ab{F8}{Esc}"));
  EXPECT_EQ(interior_row(0), "abc def");
  EXPECT_EQ(console::get_cursor().col, 2);
  console::clear_window();
  EXPECT_EQ(*read("ab{F8}{Enter}"), "abc def");
  console::clear_window();
  // From the cursor on: what stood right of the cursor is replaced.
  EXPECT_EQ(*read("XY{Left}{F8}{Enter}"), "Xbc def");
  console::clear_window();
  // Not shorter than the last line: nothing happens.
  EXPECT_EQ(*read("1234567{F8}{Enter}"), "1234567");
  console::clear_window();
  // What counts is the length of the line, 9 against the 7 of the line accepted just before, and
  // not the cursor, which stands at 0.
  EXPECT_EQ(*read("123456789{Home}{F8}{Enter}"), "123456789");
}

TEST_F(LineEditor, RejectedReadLeavesTheLastLine) {
  accept_line("first");
  EXPECT_FALSE(read("second{Esc}"));
  console::clear_window();
  EXPECT_EQ(*read("{F8}{Enter}"), "first");
  EXPECT_FALSE(read("{F8}{Esc}"));
  EXPECT_EQ(console::state().last_line, "first");
}

TEST_F(LineEditor, F8WithNothingAcceptedYetDoesNothing) {
  EXPECT_EQ(*read("{F8}{Enter}"), "");
}

TEST_F(LineEditor, NumberEntryAlsoBecomesTheLastLine) {
  push_keys(keys("  42{Enter}"));
  EXPECT_EQ(console::read_integer(), 42);
  // The text is kept as typed, leading blanks included, rather than the number read from it.
  EXPECT_EQ(console::state().last_line, "  42");
}

TEST_F(LineEditor, EchoAtTheBottomRightCornerScrollsAndTheStartMovesUp) {
  console::set_cursor(21, 0);
  console::write_text("above");
  console::set_cursor(22, 70);
  EXPECT_FALSE(read("0123456789{Home}X{Esc}"));
  EXPECT_EQ(interior_row(20), "above");
  // Eight digits fit from column 70 to the edge. Filling the corner scrolls the window, so the
  // entry now starts on row 21, and {Home} must go there and not to the row where typing began.
  EXPECT_EQ(interior_row(21), std::string(70, ' ') + "X0123456");
  EXPECT_EQ(interior_row(22), "789");
  EXPECT_EQ(console::get_cursor().row, 21);
  EXPECT_EQ(console::get_cursor().col, 71);
}

TEST_F(LineEditor, DeletingAcrossARowBlanksTheFreedCells) {
  console::set_cursor(0, 75);
  EXPECT_FALSE(read("abcdefg{Home}{Del}{Del}{Esc}"));
  EXPECT_EQ(interior_row(0), std::string(75, ' ') + "cde");
  EXPECT_EQ(interior_row(1), "fg");
  // Before the deletions row 1 held "defg", afterwards "fg". Screen cell (2, 3) is interior (1,
  // 2), one of the two cells freed, and must not keep an old letter.
  EXPECT_EQ(console::cell_at(2, 3), (console::Cell{' ', 0x1A}));
  EXPECT_EQ(console::get_cursor().col, 75);
}

TEST_F(LineEditor, AcceptAtTheBottomRowScrolls) {
  console::set_cursor(22, 0);
  EXPECT_EQ(*read("last{Enter}"), "last");
  // There is no row below 22, so moving to the next row scrolls the line up to 21 while the cursor
  // stays on 22.
  EXPECT_EQ(interior_row(21), "last");
  EXPECT_EQ(interior_row(22), "");
  EXPECT_EQ(console::get_cursor().row, 22);
}

TEST_F(LineEditor, ExtendedKeyAtReadKeyLeavesItsScanCodeForTheNextLine) {
  push_keys(keys("{Up}i{Enter}"));
  EXPECT_EQ(console::read_key(), 0);
  auto line = console::read_line();
  ASSERT_TRUE(line);
  // {Up} arrives as 0 followed by its scan code 72, which the line editor takes as the letter H.
  EXPECT_EQ(*line, "Hi");
}

TEST_F(LineEditor, ExtendedKeyTypedDuringOutputActsAsThatKey) {
  fake->typed = {plain('a'), plain('b'), ext(75), plain('X')};
  // The fake hands out one typed key per poll, so four writes are made to collect the four keys.
  // The Enter pushed below is read after them.
  for (int i = 0; i < 4; ++i) console::write_text("");
  console::set_cursor(2, 0);
  push_keys(keys("{Enter}"));
  EXPECT_EQ(*console::read_line(), "aXb");
}

TEST_F(LineEditor, ReadKeyReturnsCodesWithoutEcho) {
  push_keys(keys("{Ctrl-Z}{Enter}{Esc}Д{F10}"));
  EXPECT_EQ(console::read_key(), 26);
  EXPECT_EQ(console::read_key(), 13);
  EXPECT_EQ(console::read_key(), 27);
  EXPECT_EQ(console::read_key(), 0x84);
  EXPECT_EQ(console::read_key(), 0);
  // {F10} takes two reads, 0 and then its scan code 68.
  EXPECT_EQ(console::read_key(), 68);
  EXPECT_EQ(interior_row(0), "");
  EXPECT_EQ(console::get_cursor().col, 0);
}

TEST_F(LineEditor, ReadKeyShowsTheCurrentWindowsCursor) {
  console::set_cursor(4, 9);
  push(plain('k'));
  console::read_key();
  EXPECT_EQ(fake->last_wait_cursor.row, 5);
  EXPECT_EQ(fake->last_wait_cursor.col, 10);
}

TEST_F(LineEditor, RunningOutOfKeysEndsTheRunWithStatus3) {
  // No key ends the line, so the editor asks for a third one and the fake ends the run.
  // EXPECT_EXIT runs its statement in a child process, so removing the backend in the second check
  // does not disturb this fixture.
  push_keys(keys("ab"));
  EXPECT_EXIT(console::read_line(), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        console::install_backend(nullptr);
        console::read_key();
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
