// The write rules of a window's interior, for the windows on the screen and the
// off-screen ones alike: a character goes to the cursor and moves it right, past the last
// column to the start of the next row; a newline blanks the rest of the row and moves to
// the next one; leaving the bottom row scrolls the interior up by one row.
//
// `G` gives the interior (`inner`, in its own coordinates), the cursor (`cursor_row`,
// `cursor_col`), the text attribute (`text_attr`), the cells (`at(row, col)`) and
// `scroll()`. Only src/console includes this header.
#pragma once

#include <cstdint>

namespace console::rules {

template <class G>
void next_row(G& g) {
  g.cursor_col = g.inner.left;
  if (g.cursor_row == g.inner.bottom)
    g.scroll();
  else
    ++g.cursor_row;
}

template <class G>
void advance(G& g) {
  ++g.cursor_col;
  if (g.cursor_col > g.inner.right) next_row(g);
}

template <class G>
void newline(G& g) {
  for (int c = g.cursor_col; c <= g.inner.right; ++c) g.at(g.cursor_row, c) = {' ', g.text_attr};
  next_row(g);
}

// CR is dropped, LF is a newline, a tab blanks up to the next multiple of eight columns.
template <class G>
void put_char(G& g, std::uint8_t ch) {
  switch (ch) {
    case '\r':
      return;
    case '\n':
      newline(g);
      return;
    case '\t':
      do {
        g.at(g.cursor_row, g.cursor_col) = {' ', g.text_attr};
        advance(g);
      } while ((g.cursor_col - g.inner.left) % 8 != 0);
      return;
    default:
      g.at(g.cursor_row, g.cursor_col) = {ch, g.text_attr};
      advance(g);
  }
}

}  // namespace console::rules
