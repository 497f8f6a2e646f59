// Writing into windows: wrap, scroll, newline, tab stops, numbers; tones; and the
// keyboard poll that queues keys typed during output and pauses on Ctrl-S.

#include <gtest/gtest.h>

#include "fake_backend.h"

using namespace text::literals;
using namespace console_test;

namespace {

// The tests write into the main window and read back its cells, its cursor and what the fake
// backend recorded. The interior has 23 rows of 78 columns inside a one-cell frame, so interior
// position (r, c) is screen cell (r + 1, c + 1). The later tests follow keys from fake->typed,
// which output polls, into the typeahead queue and out through read_key, which turns to fake->keys
// once that queue is empty.
class Output : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    open_main();
  }
  // Converting to the code page first makes one character one byte, and so one cell.
  static void write(const std::string& utf8) { console::write_text(text::to_cp866(utf8)); }
  static void expect_cursor(int row, int col) {
    EXPECT_EQ(console::get_cursor().row, row) << dump_screen();
    EXPECT_EQ(console::get_cursor().col, col) << dump_screen();
  }
};

TEST_F(Output, TextReachingTheLastColumnWrapsAtOnce) {
  // Columns 0 to 76 are filled and the cursor rests on 77, the last one; the next character fills
  // it and moves the cursor down without waiting for another.
  write(std::string(77, 'a'));
  expect_cursor(0, 77);
  write("b");
  expect_cursor(1, 0);
  write("c");
  EXPECT_EQ(interior_row(0), std::string(77, 'a') + "b");
  EXPECT_EQ(interior_row(1), "c");
}

TEST_F(Output, SeventyEightCharactersThenNewlineLeaveAnEmptyRow) {
  write(std::string(78, 'x'));
  // The 78th character has already wrapped to row 1, so this newline leaves row 1 empty and moves
  // on to row 2.
  console::write_newline();
  write("next");
  EXPECT_EQ(interior_row(0), std::string(78, 'x'));
  EXPECT_EQ(interior_row(1), "");
  EXPECT_EQ(interior_row(2), "next");
}

TEST_F(Output, NewlineBlanksTheRestOfTheRowInTheTextAttribute) {
  write("0123456789 old text on this row");
  console::set_cursor(0, 5);
  console::write_newline();
  EXPECT_EQ(interior_row(0), "01234");
  // Interior columns 5 to 77 are screen columns 6 to 78. Comparing whole cells checks the
  // attribute as well as the blank.
  for (int c = 6; c < 79; ++c) EXPECT_EQ(console::cell_at(1, c), (console::Cell{' ', 0x1A})) << c;
  expect_cursor(1, 0);
}

TEST_F(Output, NewlineOnTheLastRowScrollsTheInteriorAndKeepsTheFrame) {
  for (int r = 0; r < 23; ++r) {
    // Rows are reached with set_cursor, not with newlines, so filling the last one does not
    // scroll.
    console::set_cursor(r, 0);
    write("line " + std::to_string(r));
  }
  console::set_cursor(22, 3);
  console::write_newline();
  for (int r = 0; r < 21; ++r) EXPECT_EQ(interior_row(r), "line " + std::to_string(r + 1)) << r;
  EXPECT_EQ(interior_row(21), "lin");  // the rest of row 22 was blanked before it moved up
  EXPECT_EQ(interior_row(22), "");
  expect_cursor(22, 0);
  EXPECT_EQ(screen_text(0, 33, 14), "СИСТЕМА ТАРВЕЛ");
  EXPECT_EQ(screen_text(24, 0, 2), "└─");
  EXPECT_EQ(screen_text(23, 0, 1), "│");
  EXPECT_EQ(screen_text(23, 79, 1), "│");
  EXPECT_EQ(console::cell_at(23, 40).attr, 0x1A);
}

TEST_F(Output, WrapOnTheLastRowScrollsFirst) {
  console::set_cursor(21, 0);
  write("above");
  console::set_cursor(22, 70);
  // Eight characters fill columns 70 to 77, the wrap scrolls everything up one row, and "XY"
  // starts the new last row.
  write("12345678XY");
  EXPECT_EQ(interior_row(20), "above");
  EXPECT_EQ(interior_row(21), std::string(70, ' ') + "12345678");
  EXPECT_EQ(interior_row(22), "XY");
  expect_cursor(22, 2);
}

TEST_F(Output, CarriageReturnIgnoredAndLinefeedIsANewline) {
  write("ab\rc\nd");
  EXPECT_EQ(interior_row(0), "abc");
  EXPECT_EQ(interior_row(1), "d");
}

TEST_F(Output, TabGoesToTheNextMultipleOfEight) {
  struct Case {
    int from;
    int to;
  };
  // The stop is (from / 8 + 1) * 8, so 69 goes to 72. From 72 it would be 80, past the 78 columns,
  // and the cursor goes to the start of the next row.
  const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {69, 72}, {72, 0}, {76, 0}};
  for (const Case& c : cases) {
    console::clear_window();
    console::set_cursor(3, c.from);
    console::write_char('\t');
    console::Position p = console::get_cursor();
    EXPECT_EQ(p.col, c.to) << "tab from column " << c.from;
    EXPECT_EQ(p.row, c.to == 0 ? 4 : 3) << "tab from column " << c.from;
  }
  console::clear_window();
  write("ab\tc");
  EXPECT_EQ(interior_row(0), "ab      c");
  EXPECT_EQ(console::cell_at(1, 5), (console::Cell{' ', 0x1A}));
}

TEST_F(Output, IntegersAndReals) {
  console::write_integer(0);
  console::write_char(' ');
  console::write_integer(-32768);
  console::write_char(' ');
  console::write_integer(32767);
  console::write_char(' ');
  console::write_integer(7);
  EXPECT_EQ(interior_row(0), "0 -32768 32767 7");
  console::write_newline();
  console::write_real(12.5);
  EXPECT_EQ(interior_row(1), "12.5");
}

TEST_F(Output, CharactersTakeTheTextAttributeAndAnyByte) {
  console::write_char(0xDB);
  console::write_char(16);
  EXPECT_EQ(console::cell_at(1, 1), (console::Cell{0xDB, 0x1A}));
  EXPECT_EQ(console::cell_at(1, 2), (console::Cell{16, 0x1A}));
}

TEST_F(Output, ToneTicksAndEveryCallReachesTheBackend) {
  struct Case {
    int duration, frequency, ticks;
  };
  // The limits show in pairs: duration 5 gives one tick and 4 gives none, frequency 41 waits and
  // 40 does not. Calls with zero ticks must still be recorded.
  const Case cases[] = {{5, 220, 1}, {20, 494, 4}, {30, 392, 6}, {70, 294, 13},
                        {100, 41, 18}, {4, 1000, 0}, {0, 1000, 0}, {60, 500, 11},
                        // silent: no wait
                        {100, 40, 0},  {70, 0, 0}};
  for (const Case& c : cases) {
    fake->tones.clear();
    console::play_tone(c.duration, c.frequency);
    ASSERT_EQ(fake->tones.size(), 1u) << c.duration;
    EXPECT_EQ(fake->tones[0], (Tone{c.duration, c.frequency, c.ticks})) << c.duration << " " << c.frequency;
  }
}

TEST_F(Output, PollAfterEveryEleventhCharacterAndAtTheEnd) {
  struct Case {
    std::size_t length;
    int polls;
  };
  // The count is length / 11 + 1: 10 characters give 1 poll, 11 give 2, and 30 give 2 + 1 = 3.
  const Case cases[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {12, 2}, {22, 3}, {30, 3}};
  for (const Case& c : cases) {
    fake->polls = 0;
    console::write_text(std::string(c.length, 'z'));
    EXPECT_EQ(fake->polls, c.polls) << "string of " << c.length;
  }
  fake->polls = 0;
  console::write_char('q');
  console::write_newline();
  EXPECT_EQ(fake->polls, 0);
}

TEST_F(Output, KeysTypedDuringOutputAreQueuedInOrder) {
  fake->typed = {plain('a'), ext(72), plain(0xA0), plain(13)};
  console::write_text(std::string(44, '.'));  // polls 4 times, then once more
  EXPECT_TRUE(fake->typed.empty());
  // An extended key takes two places, a 0 and then its scan code, so four keys make five bytes.
  EXPECT_EQ(console::state().typeahead, (std::deque<std::uint8_t>{'a', 0, 72, 0xA0, 13}));
  EXPECT_EQ(console::read_key(), 'a');
  EXPECT_EQ(console::read_key(), 0);
  EXPECT_EQ(console::read_key(), 72);
  EXPECT_EQ(console::read_key(), 0xA0);
  EXPECT_EQ(fake->waits, 0);
}

TEST_F(Output, CtrlSPausesUntilAKeyWhichIsDropped) {
  fake->typed = {plain('a'), plain(19), plain('b')};
  // Keys in this list are handed out only when the console waits: 'x' ends the pause and is lost,
  // 'y' is left for the last read_key.
  fake->keys = {plain('x'), plain('y')};
  console::write_text(std::string(33, '.'));  // polls after 11, 22, 33 and at the end
  EXPECT_EQ(fake->waits, 1);
  EXPECT_EQ(console::state().typeahead, (std::deque<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(fake->keys.size(), 1u);
  EXPECT_EQ(console::read_key(), 'a');
  EXPECT_EQ(console::read_key(), 'b');
  EXPECT_EQ(console::read_key(), 'y');
}

TEST_F(Output, AFullQueueDropsFurtherKeys) {
  for (int i = 0; i < 127; ++i) fake->typed.push_back(plain('k'));
  // The queue holds 128 bytes. This key is dropped whole, never half stored, so 'l' can still take
  // the last place and 'm' finds none.
  fake->typed.push_back(ext(80));  // needs two places, only one is left
  fake->typed.push_back(plain('l'));
  fake->typed.push_back(plain('m'));
  // An empty text polls once, so 130 calls are enough for the 127 + 3 typed keys at one key a
  // poll.
  for (int i = 0; i < 130; ++i) console::write_text("");
  const std::deque<std::uint8_t>& q = console::state().typeahead;
  ASSERT_EQ(q.size(), 128u);
  EXPECT_EQ(q[126], 'k');
  EXPECT_EQ(q[127], 'l');
}

}  // namespace
