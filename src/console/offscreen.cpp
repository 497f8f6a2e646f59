// Off-screen windows and the drawing of laid-out rows into the current window.

#include "console/offscreen.h"
#include "text/byte_scan.h"


#include <algorithm>
#include <cstddef>
#include <cstring>

#include "console/internal.h"
#include "console/write_rules.h"
#include "text/cp866.h"

using namespace text::literals;

namespace console {

// An off-screen window as the write rules see it: one byte per cell, the attribute
// being the one of the window the text is laid out for.
struct OffscreenGrid {
  struct CharCell {
    char& ch;
    CharCell& operator=(const Cell& c) {
      ch = static_cast<char>(c.ch);
      return *this;
    }
  };
  OffscreenWindow& o;
  Rect inner;
  int& cursor_row;
  int& cursor_col;
  std::uint8_t text_attr = 0;
  explicit OffscreenGrid(OffscreenWindow& w)
      : o(w), inner{0, 0, w.rows_ - 1, w.cols_ - 1}, cursor_row(w.cursor_row_),
        cursor_col(w.cursor_col_) {}
  CharCell at(int row, int col) {
    return {o.cells_[static_cast<std::size_t>(row * o.cols_ + col)]};
  }
  void scroll() {
    const auto width = static_cast<std::size_t>(o.cols_);
    o.scrolled_.append(o.cells_, 0, width);
    std::copy(o.cells_.begin() + static_cast<std::ptrdiff_t>(width), o.cells_.end(), o.cells_.begin());
    std::fill(o.cells_.end() - static_cast<std::ptrdiff_t>(width), o.cells_.end(), ' ');
  }
};

OffscreenWindow::OffscreenWindow(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols), ' ') {}

void OffscreenWindow::clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  scrolled_.clear();
  cursor_row_ = 0;
  cursor_col_ = 0;
}

OffscreenWindow OffscreenWindow::copy_of_current_window() {
  const Window& w = current_window();
  OffscreenWindow o(w.inner.height(), w.inner.width());
  char* to = o.cells_.data();
  for (int r = 0; r < o.rows_; ++r) {
    const Cell* from = &cell_at(w.inner.top + r, w.inner.left);
    for (int c = 0; c < o.cols_; ++c) *to++ = static_cast<char>(from[c].ch);
  }
  o.cursor_row_ = w.cursor_row - w.inner.top;
  o.cursor_col_ = w.cursor_col - w.inner.left;
  return o;
}

void OffscreenWindow::outside(int row, int col) {
  fatal_fault(1001, "строка "_cp + std::to_string(row) + ", колонка "_cp + std::to_string(col));
}

namespace {

bool follows_rules(char c) { return c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

void OffscreenWindow::write_by_rules(std::string_view text) {
  OffscreenGrid g(*this);
  std::size_t i = 0;
  while (i < text.size()) {
    // Ordinary characters that end before the last column only move the cursor on: they
    // go in at once, found eight at a time. The rest follows the rules one by one.
    const std::size_t most = std::min(static_cast<std::size_t>(cols_ - 1 - cursor_col_), text.size() - i);
    std::size_t run = 0;
    for (std::uint64_t w; run + 8 <= most; run += 8) {
      std::memcpy(&w, text.data() + i + run, 8);
      if (any_below_14(w)) break;
    }
    while (run < most && !follows_rules(text[i + run])) ++run;
    if (run > 0) {
      std::memcpy(&cells_[static_cast<std::size_t>(cursor_row_ * cols_ + cursor_col_)], text.data() + i, run);
      cursor_col_ += static_cast<int>(run);
      i += run;
      continue;
    }
    rules::put_char(g, static_cast<std::uint8_t>(text[i++]));
  }
}

void OffscreenWindow::write_newline() {
  // The rest of the row blanked, as the rules blank it, and on to the next row.
  std::memset(&cells_[static_cast<std::size_t>(cursor_row_ * cols_ + cursor_col_)], ' ',
              static_cast<std::size_t>(cols_ - cursor_col_));
  OffscreenGrid g(*this);
  rules::next_row(g);
}

std::string_view OffscreenWindow::row_text(int row) const {
  return std::string_view(cells_).substr(static_cast<std::size_t>(row * cols_),
                                         static_cast<std::size_t>(cols_));
}

bool OffscreenWindow::row_is_blank(int row) const {
  std::string_view r = row_text(row);
  return std::all_of(r.begin(), r.end(), [](char c) { return c == ' '; });
}

void put_row(int row, std::string_view text, std::uint8_t attr) {
  const Window& w = current_window();
  if (row < 0 || row >= w.inner.height()) fatal_fault(1001, "строка "_cp + std::to_string(row));
  const auto width = static_cast<std::size_t>(w.inner.width());
  Cell* to = &cell_at(w.inner.top + row, w.inner.left);
  const std::size_t n = std::min(width, text.size());
  const auto* from = reinterpret_cast<const std::uint8_t*>(text.data());
  // Each byte beside the attribute, as a cell holds them.
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
  text::interleave(reinterpret_cast<std::uint8_t*>(to), from, n, attr);
  std::fill(to + n, to + width, Cell{' ', attr});
}

std::uint8_t text_attribute() { return current_window().text_attr; }

void poll_keyboard(const std::function<void()>& show_progress) {
  ConsoleState& s = state();
  if (!s.backend) return;
  std::optional<Key> key = s.backend->poll_key();
  if (!key) return;
  if (!key->extended && key->code == 19) {  // Ctrl-S
    if (show_progress) show_progress();
    if (s.key_wait_hook) s.key_wait_hook();
    s.backend->wait_key(current_view());
    return;
  }
  queue_typed_key(*key);
}

}  // namespace console
