// The window stack: frames and titles, saved images and what removing a window
// restores, per-window cursors, and the faults of opening, removing and placing.

#include <gtest/gtest.h>

#include "fake_backend.h"

using namespace text::literals;
using namespace console_test;

namespace {

// With no backend the fault report goes to stderr, so the fault number can be matched.
#define EXPECT_FAULT(statement, number)                                                   \
  EXPECT_EXIT(                                                                            \
      {                                                                                   \
        console::install_backend(nullptr);                                                \
        statement;                                                                        \
      },                                                                                  \
      ::testing::ExitedWithCode(1), "ошибка " number)

// The tests open, fill and remove windows and compare the screen cells, including attributes, with
// what should be there. Windows form a stack: opening one covers what lies beneath, and
// remove_window takes off the top one and must bring back both the covered cells and the cursor of
// the window below. Tests start with the bare screen and call open_main when they need the main
// window. A fault ends the process, so those statements run in a child process and leave the
// windows of the test itself unchanged.
class Windows : public ConsoleTest {};

// The line character takes several bytes in UTF-8, so it is appended as a string; the repeat
// constructor of std::string takes a single char.
std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "─";
  return s;
}

TEST_F(Windows, MainWindowFrameTitleAndAttributes) {
  open_main();
  // The corners, lines and title add up to the screen width: 1 + 32 + 14 + 32 + 1 = 80.
  EXPECT_EQ(screen_row(0), "┌" + lines(32) + "СИСТЕМА ТАРВЕЛ" + lines(32) + "┐");
  EXPECT_EQ(screen_text(0, 33, 14), "СИСТЕМА ТАРВЕЛ");
  EXPECT_EQ(screen_text(24, 0, 1), "└");
  EXPECT_EQ(screen_text(24, 79, 1), "┘");
  for (int r = 1; r < 24; ++r) {
    EXPECT_EQ(screen_text(r, 0, 1), "│") << r;
    EXPECT_EQ(screen_text(r, 79, 1), "│") << r;
    EXPECT_EQ(console::cell_at(r, 0).attr, 0x5E);
    for (int c = 1; c < 79; ++c) ASSERT_EQ(console::cell_at(r, c), (console::Cell{' ', 0x1A})) << r << "," << c;
  }
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(console::cell_at(0, c).attr, 0x5E) << c;
    EXPECT_EQ(console::cell_at(24, c).attr, 0x5E) << c;
  }
  EXPECT_EQ(console::get_cursor().row, 0);
  EXPECT_EQ(console::get_cursor().col, 0);
  // get_cursor counts from the interior, current_view from the screen, so the frame adds one to
  // each coordinate.
  EXPECT_EQ(console::current_view().cursor_row, 1);
  EXPECT_EQ(console::current_view().cursor_col, 1);
}

TEST_F(Windows, TitlePlacementInTheTopLine) {
  struct Case {
    int width;
    std::string title;
    std::string top;  // the whole top line
  };
  // The line left of the title has (width - 1 - length) / 2 characters, with the length counted in
  // code page bytes. For width 40 and 12 letters that is (39 - 12) / 2 = 13, which leaves 40 - 2 -
  // 13 - 12 = 13 on the right.
  const Case cases[] = {
      {10, "", "┌" + lines(8) + "┐"},
      {10, "ab", "┌" + lines(3) + "ab" + lines(3) + "┐"},       // (9-2)/2 = 3
      {11, "ab", "┌" + lines(4) + "ab" + lines(3) + "┐"},       // (10-2)/2 = 4
      {10, "abcdefgh", "┌abcdefgh┐"},                           // width - 2: right after the corner
      {10, "abcdefghijk", "┌abcdefgh┐"},                        // cut to width - 2
      {3, "xyz", "┌x┐"},
      {40, "ОШИБКА ВВОДА", "┌" + lines(13) + "ОШИБКА ВВОДА" + lines(13) + "┐"},
  };
  for (const Case& c : cases) {
    // Without the reset the windows would pile up, and each case would be drawn over the frames of
    // the earlier ones.
    console::reset_console();
    console::open_window(2, 0x1A, 0x30, text::to_cp866(c.title), 3, 5, 4, c.width);
    EXPECT_EQ(screen_text(3, 5, c.width), c.top) << "width " << c.width << " title \"" << c.title << "\"";
    EXPECT_EQ(screen_text(3, 4, 1), " ") << "nothing drawn left of the window";
  }
}

TEST_F(Windows, TabAndNewlineInTitleShownAsGlyphs) {
  // In a title these two bytes take one cell each, unlike in window text, where they move the
  // cursor. The five characters just fill width - 2.
  console::open_window(2, 0x1A, 0x30, "a\tb\nc", 0, 0, 3, 7);  // (6-5)/2 = 0
  EXPECT_EQ(screen_text(0, 0, 7), "┌a►b◄c┐");
}

TEST_F(Windows, WindowWithoutFrameUsesItsWholeRectangle) {
  // A frame attribute of 0 means no border, so the title is not drawn and all four cells can be
  // written.
  console::open_window(3, 0x2B, 0, "ignored", 5, 10, 1, 4);
  EXPECT_EQ(screen_text(5, 10, 4), "    ");
  console::write_text("abc");
  // Six cells are read for a window of four, to show that the neighbour on each side stays blank.
  EXPECT_EQ(screen_text(5, 9, 6), " abc  ");
  EXPECT_EQ(console::cell_at(5, 10).attr, 0x2B);
  EXPECT_EQ(console::cell_at(5, 9).attr, 7);
  // The last cell of a one-row window wraps at once: the row scrolls away.
  console::write_text("d");
  EXPECT_EQ(screen_text(5, 9, 6), "      ");
  EXPECT_EQ(console::get_cursor().col, 0);
  console::set_cursor(0, 3);
  EXPECT_EQ(console::current_view().cursor_col, 13);
}

TEST_F(Windows, RemovingABoxRestoresTheMenuBeneathExactly) {
  open_main();
  // Each row gets its own number and letter, so a cell restored from the wrong row would show. The
  // longest text has 67 characters and cannot wrap or scroll.
  for (int r = 0; r < 23; ++r) {
    console::set_cursor(r, 0);
    console::write_text("row " + std::to_string(r) + " " + std::string(60, static_cast<char>('a' + r)));
  }
  console::set_cursor(14, 29);
  console::ScreenImage before = console::current_view().cells;

  console::open_window(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp, 6, 18, 8, 40);
  EXPECT_EQ(screen_text(6, 18, 40), "┌" + lines(13) + "ОШИБКА ВВОДА" + lines(13) + "┐");
  EXPECT_EQ(screen_text(13, 18, 1), "└");
  EXPECT_EQ(console::cell_at(7, 19), (console::Cell{' ', 0x4A}));
  // Writing moves the cursor of the box, which must not disturb the position (14, 29) kept for the
  // main window.
  console::write_text("        Введите число от 0 до 6,"_cp);

  console::remove_window();
  console::ScreenImage after = console::current_view().cells;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(after[r * 80 + c], before[r * 80 + c]) << "cell " << r << "," << c << "\n" << dump_screen();
  EXPECT_EQ(console::get_cursor().row, 14);
  EXPECT_EQ(console::get_cursor().col, 29);
}

TEST_F(Windows, NestedWindowsRestoreLayerByLayer) {
  open_main();
  console::write_text("main");
  console::ScreenImage main_only = console::current_view().cells;
  console::open_window(4, 0x30, 0x6B, "two", 2, 2, 10, 30);
  console::write_text("second");
  console::ScreenImage with_two = console::current_view().cells;
  console::open_window(5, 0x31, 0x71, "three", 5, 20, 12, 50);
  console::write_text("third");

  console::remove_window();
  // Comparing inside EXPECT_TRUE makes a failure print the screen dump, not the raw images.
  EXPECT_TRUE(console::current_view().cells == with_two) << dump_screen();
  console::write_text("!");  // output goes to window two, after its own text
  // The window starts at (2, 2), so its interior starts at (3, 3). The "!" lands after "second"
  // because the window kept its own cursor while it was covered.
  EXPECT_EQ(screen_text(3, 3, 7), "second!");
  console::remove_window();
  EXPECT_TRUE(console::current_view().cells == main_only) << dump_screen();
  EXPECT_EQ(console::get_cursor().col, 4);
  console::remove_window();
  // A default image equals the bare screen, so the last removal must leave nothing behind.
  EXPECT_TRUE(console::current_view().cells == console::ScreenImage{}) << dump_screen();
}

TEST_F(Windows, SameNumberTwiceOpensASecondWindow) {
  open_main();
  console::open_window(16, 0x1F, 0x1A, "table"_cp, 0, 0, 25, 80);
  console::write_text("table text");
  console::open_window(16, 0x4A, 0x4F, "box"_cp, 6, 18, 8, 40);
  // With two windows numbered 16 open, the one opened last goes; the number plays no part in the
  // choice.
  console::remove_window();
  EXPECT_EQ(interior_row(0), "table text");
  // The title starts at (79 - 5) / 2 + 1 = column 38.
  EXPECT_EQ(screen_text(0, 38, 5), "table");
  console::write_text("+");
  EXPECT_EQ(interior_row(0), "table text+");
  console::remove_window();
  EXPECT_EQ(screen_text(0, 33, 14), "СИСТЕМА ТАРВЕЛ");
}

TEST_F(Windows, ClearBlanksTheInteriorOnly) {
  open_main();
  console::write_text("some text");
  console::set_cursor(10, 10);
  console::write_text("more");
  console::clear_window();
  for (int r = 0; r < 23; ++r) EXPECT_EQ(interior_row(r), "") << r;
  EXPECT_EQ(screen_text(0, 33, 14), "СИСТЕМА ТАРВЕЛ");
  EXPECT_EQ(console::cell_at(5, 0).ch, 0xB3);
  EXPECT_EQ(console::get_cursor().row, 0);
  EXPECT_EQ(console::get_cursor().col, 0);
}

TEST_F(Windows, CursorInsideTheInteriorIsAccepted) {
  open_main();
  console::set_cursor(22, 77);
  EXPECT_EQ(console::current_view().cursor_row, 23);
  EXPECT_EQ(console::current_view().cursor_col, 78);
  console::open_window(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp, 6, 18, 8, 40);
  // A frame leaves 6 rows and 38 columns of an 8 by 40 box, so this is the last position. On the
  // screen it is row 6 + 1 + 5 = 12 and column 18 + 1 + 37 = 56.
  console::set_cursor(5, 37);
  EXPECT_EQ(console::get_cursor().row, 5);
  EXPECT_EQ(console::get_cursor().col, 37);
  EXPECT_EQ(console::current_view().cursor_row, 12);
  EXPECT_EQ(console::current_view().cursor_col, 56);
}

TEST_F(Windows, CursorOutsideTheInteriorIsFault1001) {
  open_main();
  EXPECT_FAULT(console::set_cursor(23, 0), "1001");
  EXPECT_FAULT(console::set_cursor(0, 78), "1001");
  EXPECT_FAULT(console::set_cursor(-1, 0), "1001");
  EXPECT_FAULT(console::set_cursor(0, -1), "1001");
  console::open_window(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp, 6, 18, 8, 40);
  // Row 6 would be valid in the main window; the limits are those of the window on top.
  EXPECT_FAULT(console::set_cursor(6, 0), "1001");
  EXPECT_FAULT(console::set_cursor(0, 38), "1001");
}

TEST_F(Windows, FaultWithABackendEndsWithStatus1EvenWithoutAKey) {
  open_main();
  // The fake has no key queued, so the fault must end the process without waiting for one. The
  // empty pattern accepts any stderr output.
  EXPECT_EXIT(console::set_cursor(23, 0), ::testing::ExitedWithCode(1), "");
}

TEST_F(Windows, GeometryOutsideTheScreenIsFault1000) {
  struct Case {
    int frame, row, col, height, width;
  };
  // A framed window needs at least 3 by 3, which leaves one interior cell; without a frame 1 by 1
  // is enough. Row 23 with height 3 would end at 26 of 25 rows, and column 78 with width 3 at 81
  // of 80 columns.
  const Case cases[] = {
      {0x30, -1, 0, 3, 3}, {0x30, 0, -1, 3, 3}, {0x30, 23, 0, 3, 3}, {0x30, 0, 78, 3, 3},
      {0x30, 0, 0, 2, 10}, {0x30, 0, 0, 10, 2}, {0, 0, 0, 0, 1},     {0, 0, 0, 1, 0},
      {0x30, 0, 0, 26, 80}, {0x30, 0, 0, 25, 81},
  };
  for (const Case& c : cases) {
    EXPECT_FAULT(console::open_window(1, 7, c.frame, "", c.row, c.col, c.height, c.width), "1000")
        << c.frame << " " << c.row << " " << c.col << " " << c.height << " " << c.width;
  }
  // The smallest windows and the corners of the screen are fine.
  console::open_window(1, 7, 0x30, "", 22, 77, 3, 3);
  console::open_window(1, 7, 0, "", 24, 79, 1, 1);
}

TEST_F(Windows, NumberOutsideRangeIsFault1015AfterTheGeometry) {
  EXPECT_FAULT(console::open_window(0, 7, 0x30, "", 0, 0, 5, 5), "1015");
  EXPECT_FAULT(console::open_window(128, 7, 0x30, "", 0, 0, 5, 5), "1015");
  EXPECT_FAULT(console::open_window(-3, 7, 0x30, "", 0, 0, 5, 5), "1015");
  // Both the number 0 and the height 2 are bad here, and the geometry fault must win.
  EXPECT_FAULT(console::open_window(0, 7, 0x30, "", 0, 0, 2, 5), "1000");
  console::open_window(127, 7, 0x30, "", 0, 0, 5, 5);
}

TEST_F(Windows, ThirtySecondWindowIsFault1016) {
  // i % 20 keeps the lowest window within row 19 + 5 = 24, and the columns end at 30 + 10 = 40, so
  // geometry cannot cause a fault here.
  for (int i = 0; i < 31; ++i) console::open_window(1 + i, 7, 0x30, "", i % 20, i, 5, 10);
  EXPECT_FAULT(console::open_window(99, 7, 0x30, "", 0, 0, 5, 5), "1016");
  // Bad geometry is still reported first.
  EXPECT_FAULT(console::open_window(99, 7, 0x30, "", 0, 0, 50, 5), "1000");
  console::remove_window();
  // Removing one window frees its place, so the call that failed above now succeeds.
  console::open_window(99, 7, 0x30, "", 0, 0, 5, 5);
}

TEST_F(Windows, RemovingTheScreenWindowIsFault5101) {
  EXPECT_FAULT(console::remove_window(), "5101");
  open_main();
  console::remove_window();
  // Once the main window is gone only the bare screen is left, and that cannot be removed.
  EXPECT_FAULT(console::remove_window(), "5101");
}

}  // namespace
