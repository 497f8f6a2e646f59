// Off-screen windows: a window's interior that is never shown, written by the same rules
// as the windows on the screen. A view that lays out long text writes it there to learn
// how its lines wrap and scroll, and then draws only the lines in view (put_row).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "text/byte_scan.h"

namespace console {

class OffscreenWindow {
 public:
  // A blank interior of `rows` by `cols` cells, the cursor at (0, 0).
  OffscreenWindow(int rows, int cols);
  // The interior of the current window as it stands, with its cursor.
  static OffscreenWindow copy_of_current_window();

  // Blank again, the cursor at (0, 0), nothing scrolled out; keeps its room.
  void clear();
  // Room for `rows` rows scrolling out of the top without growing.
  void reserve_scrolled(std::size_t rows) { scrolled_.reserve(rows * static_cast<std::size_t>(cols_)); }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // As the functions of the same names write into the current window (fault 1001 for a
  // cursor outside the interior), but without looking at the keyboard.
  void set_cursor(int row, int col) {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) [[unlikely]] outside(row, col);
    cursor_row_ = row;
    cursor_col_ = col;
  }
  Position get_cursor() const { return {cursor_row_, cursor_col_}; }
  void write_text(std::string_view text) {
    // A short text of plain bytes that ends before the last column only moves the cursor
    // on: it goes in at once (a table's row writes many such).
    if (text.size() > 16 || text.size() > static_cast<std::size_t>(cols_ - 1 - cursor_col_) ||
        !put_plain(text)) {
      write_by_rules(text);
    }
  }
  void write_newline();

  // The CP866 bytes of an interior row.
  std::string_view row_text(int row) const;
  bool row_is_blank(int row) const;
  // The rows that have scrolled out of the top, oldest first, as they were then: one after
  // the other, each as many bytes as the window is wide.
  std::size_t scrolled_rows() const { return scrolled_.size() / static_cast<std::size_t>(cols_); }
  const std::string& scrolled_text() const { return scrolled_; }

 private:
  friend struct OffscreenGrid;
  [[noreturn, gnu::cold]] static void outside(int row, int col);
  void write_by_rules(std::string_view text);
  // Whether any of the eight bytes of `w` is below 14: the rules' CR, LF and tab are, and
  // so are a few control characters that the rules write as any other.
  static bool any_below_14(std::uint64_t w) { return text::any_below_14(w); }
  // Puts a text of at most 16 bytes, which fits before the last column, at the cursor and
  // moves the cursor past it, when it holds no byte below 14; false, leaving all as it
  // was, otherwise. It is read and written as a few words that may overlap.
  bool put_plain(std::string_view t) {
    const std::size_t n = t.size();
    char* const to = &cells_[static_cast<std::size_t>(cursor_row_ * cols_ + cursor_col_)];
    if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, t.data(), 8);
      std::memcpy(&b, t.data() + n - 8, 8);
      if (any_below_14(a) || any_below_14(b)) return false;
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, t.data(), 4);
      std::memcpy(&b, t.data() + n - 4, 4);
      if (any_below_14(a | std::uint64_t{b} << 32)) return false;
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(t[i]) < 14) return false;
      }
      for (std::size_t i = 0; i < n; ++i) to[i] = t[i];
    }
    cursor_col_ += static_cast<int>(n);
    return true;
  }
  int rows_, cols_;
  int cursor_row_ = 0, cursor_col_ = 0;
  std::string cells_;  // rows x cols bytes
  std::string scrolled_;
};

// Puts `text` (its first bytes, as many as the interior is wide; blanks after a shorter
// one) into interior row `row` of the current window with attribute `attr`, without the
// write rules: the cursor stays where it is.
void put_row(int row, std::string_view text, std::uint8_t attr);
// The text attribute of the current window.
std::uint8_t text_attribute();

// For work that shows long text without writing it: looks once for a key typed meanwhile,
// as writing does. An ordinary key is kept for the next read; Ctrl-S first calls
// `show_progress`, which puts on the screen what stands written so far, then holds until
// the next key, which is dropped.
void poll_keyboard(const std::function<void()>& show_progress);

}  // namespace console
