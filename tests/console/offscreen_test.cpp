// An off-screen window takes a text written at once exactly as it takes its bytes written
// one by one: short texts of plain bytes go in whole, and the rest follows the rules.

#include <gtest/gtest.h>

#include <string>

#include "console/offscreen.h"

namespace {

struct Seen {
  std::string rows, scrolled;
  console::Position cursor;
};

Seen seen(const console::OffscreenWindow& w) {
  Seen s;
  for (int r = 0; r < w.rows(); ++r) s.rows += w.row_text(r);
  s.scrolled = w.scrolled_text();
  s.cursor = w.get_cursor();
  return s;
}

// Texts of every length up to past sixteen bytes, with a byte the rules treat apart (or a
// control character they write as any other) at every position, written from columns
// near both ends of a row, on the last row too, where a wrap scrolls.
TEST(OffscreenWindow, ATextAtOnceIsItsBytesOneByOne) {
  constexpr int kRows = 3, kCols = 20;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const char special : {'\0', '\r', '\n', '\t', '\x01', '\x0D', '\x0E'}) {
        std::string text = letters.substr(0, length);
        if (at < length) text[at] = special;
        for (const int row : {0, kRows - 1}) {
          for (const int col : {0, 3, kCols - 1 - static_cast<int>(length), kCols - static_cast<int>(length), kCols - 2, kCols - 1}) {
            if (col < 0 || col >= kCols) continue;
            console::OffscreenWindow whole(kRows, kCols), bytes(kRows, kCols);
            for (console::OffscreenWindow* w : {&whole, &bytes}) {
              w->write_text(std::string(kRows * kCols, '.'));  // every cell taken, and one row scrolled
              w->set_cursor(row, col);
            }
            whole.write_text(text);
            for (const char c : text) bytes.write_text(std::string(1, c));
            const Seen a = seen(whole), b = seen(bytes);
            const std::string where = "length " + std::to_string(length) + ", byte " + std::to_string(int(special)) +
                                      " at " + std::to_string(at) + ", from " + std::to_string(row) + "," +
                                      std::to_string(col);
            EXPECT_EQ(a.rows, b.rows) << where;
            EXPECT_EQ(a.scrolled, b.scrolled) << where;
            EXPECT_EQ(a.cursor.row, b.cursor.row) << where;
            EXPECT_EQ(a.cursor.col, b.cursor.col) << where;
          }
        }
      }
    }
  }
}

// A newline blanks the rest of the row, from any column, and moves to the next row; on
// the last row it scrolls.
TEST(OffscreenWindow, ANewlineBlanksTheRestOfTheRow) {
  for (int col = 0; col < 6; ++col) {
    console::OffscreenWindow w(2, 6);
    w.write_text("abcdefghijk");
    w.set_cursor(1, col);
    w.write_newline();
    EXPECT_EQ(w.row_text(0), std::string("ghijk ").substr(0, static_cast<std::size_t>(col)) +
                                 std::string(static_cast<std::size_t>(6 - col), ' '))
        << col;
    EXPECT_EQ(w.row_text(1), "      ");
    EXPECT_EQ(w.scrolled_text(), "abcdef");
    EXPECT_EQ(w.get_cursor().row, 1);
    EXPECT_EQ(w.get_cursor().col, 0);
  }
}

}  // namespace
