// Laying out a view's writing: the head and the first items on a copy of the window until
// the window is full, then each further item on a window of one row, which is all of the
// window such an item ever writes to.

#include <algorithm>

#include "pager/pager.h"

namespace pager {
namespace {

// How often laying out looks at the keyboard, in items: never for a writing of fewer.
constexpr std::size_t kPollEvery = Layout::kQuietItems;

}  // namespace

Layout::Layout(Writing writing) : writing_(std::move(writing)) {
  console::OffscreenWindow grid = console::OffscreenWindow::copy_of_current_window();
  lay_out(grid);
}

Layout::Layout(Writing writing, console::OffscreenWindow start)
    : writing_(std::move(writing)), polls_(false) {
  lay_out(start);
}

void Layout::lay_out_again(Writing writing, const console::OffscreenWindow& start) {
  writing_ = std::move(writing);
  polls_ = false;
  head_.clear();
  head_lines_ = 0;
  early_starts_.clear();
  steady_first_ = 0;
  tall_.clear();
  item_lines_ = 0;
  tail_.clear();
  tail_lines_ = 0;
  bottom_.clear();
  cursor_ = {0, 0};
  last_screen_.clear();
  cached_item_ = static_cast<std::size_t>(-1);
  cached_lines_.clear();
  // The window written on is this thread's, used again too.
  static thread_local console::OffscreenWindow grid(1, 1);
  grid = start;
  lay_out(grid);
}

void Layout::lay_out(console::OffscreenWindow& grid) {
  rows_ = grid.rows();
  cols_ = grid.cols();
  if (steady_row_.cols() != cols_) steady_row_ = console::OffscreenWindow(1, cols_);
  // What the head and the first items scroll out while the window fills, mostly.
  grid.reserve_scrolled(static_cast<std::size_t>(2 * rows_));
  if (writing_.head) writing_.head(grid);

  // The window is full once an item starts on a blank bottom row: from then on every item
  // writes to the bottom row alone, and ends on a blank one.
  auto filled = [&] {
    const console::Position p = grid.get_cursor();
    return p.row == rows_ - 1 && p.col == 0 && grid.row_is_blank(rows_ - 1);
  };
  std::size_t i = 0;
  early_starts_.reserve(std::min(writing_.items, static_cast<std::size_t>(rows_)));
  for (; i < writing_.items && !filled(); ++i) {
    early_starts_.push_back(grid.scrolled_rows() + static_cast<std::size_t>(grid.get_cursor().row));
    writing_.write_item(i, grid);
  }
  steady_first_ = i;

  auto take_screen = [&](const console::OffscreenWindow& w) {
    head_.reserve(w.scrolled_text().size() + static_cast<std::size_t>((rows_ - 1) * cols_));
    head_ = w.scrolled_text();
    for (int r = 0; r + 1 < rows_; ++r) head_.append(w.row_text(r));
    head_lines_ = head_.size() / static_cast<std::size_t>(cols_);
  };
  if (i == writing_.items) {
    if (writing_.tail) writing_.tail(grid);
    take_screen(grid);
    bottom_ = grid.row_text(rows_ - 1);
    cursor_ = grid.get_cursor();
    return;
  }
  take_screen(grid);
  lay_out_steady(i);
  console::OffscreenWindow& bottom = steady_row_;
  bottom.clear();
  if (writing_.tail) writing_.tail(bottom);
  tail_ = bottom.scrolled_text();
  tail_lines_ = bottom.scrolled_rows();
  bottom_ = bottom.row_text(0);
  cursor_ = {rows_ - 1, bottom.get_cursor().col};
  const std::size_t count = line_count(), shown = static_cast<std::size_t>(rows_ - 1);
  last_screen_.reserve(shown * static_cast<std::size_t>(cols_));
  for (std::size_t i = count > shown ? count - shown : 0; i < count; ++i) {
    const std::string_view l = line(i);
    last_screen_.append(l);
    last_screen_.append(static_cast<std::size_t>(cols_) - l.size(), ' ');
  }
}

void Layout::lay_out_steady(std::size_t first) {
  if (writing_.tall_items) {
    item_lines_ = writing_.items - first;
    for (const auto& [item, lines] : writing_.tall_items()) {
      if (item < first) continue;
      tall_.push_back(TallItem{item, item_lines_ - (writing_.items - item), lines});
      item_lines_ += lines - 1;
    }
    return;
  }
  for (std::size_t k = first; k < writing_.items; ++k) {
    std::optional<std::size_t> lines;
    if (writing_.count_item) lines = writing_.count_item(k);
    if (!lines) lines = write_steady(k).size() / static_cast<std::size_t>(cols_);
    if (*lines != 1) tall_.push_back(TallItem{k, item_lines_, *lines});
    item_lines_ += *lines;
    if (polls_ && (k - first) % kPollEvery == kPollEvery - 1) {
      console::poll_keyboard([this] { show_so_far(); });
    }
  }
}

const std::string& Layout::write_steady(std::size_t item) const {
  steady_row_.clear();
  writing_.write_item(item, steady_row_);
  return steady_row_.scrolled_text();
}

Layout::Place Layout::locate(std::size_t j) const {
  auto after = std::upper_bound(tall_.begin(), tall_.end(), j,
                                [](std::size_t line, const TallItem& t) { return line < t.start; });
  if (after == tall_.begin()) return {steady_first_ + j, 0};
  const TallItem& t = *(after - 1);
  if (j < t.start + t.lines) return {t.item, j - t.start};
  return {t.item + 1 + (j - t.start - t.lines), 0};
}

std::string_view Layout::line(std::size_t i) const {
  if (i < head_lines_) return row_of(head_, i);
  i -= head_lines_;
  if (i >= item_lines_) return row_of(tail_, i - item_lines_);
  const Place p = locate(i);
  if (cached_item_ != p.item) {
    cached_lines_ = write_steady(p.item);
    cached_item_ = p.item;
  }
  // An item counted by its values is written with as many lines.
  if ((p.offset + 1) * static_cast<std::size_t>(cols_) <= cached_lines_.size()) return row_of(cached_lines_, p.offset);
  return {};
}

std::size_t Layout::first_line_of(std::size_t item) const {
  if (item < steady_first_) return early_starts_[item];
  auto at = std::lower_bound(tall_.begin(), tall_.end(), item,
                             [](const TallItem& t, std::size_t k) { return t.item < k; });
  std::size_t extra = 0;
  if (at != tall_.begin()) {
    const TallItem& t = *(at - 1);
    extra = t.start + t.lines - (t.item - steady_first_ + 1);
  }
  return head_lines_ + (item - steady_first_) + extra;
}

std::optional<std::size_t> Layout::item_at(std::size_t line) const {
  if (writing_.items == 0 || line < first_line_of(0)) return std::nullopt;
  if (steady_first_ < writing_.items && line >= head_lines_) {
    const std::size_t j = line - head_lines_;
    if (j >= item_lines_) return writing_.items - 1;
    return locate(j).item;
  }
  auto after = std::upper_bound(early_starts_.begin(), early_starts_.end(), line);
  return static_cast<std::size_t>(after - early_starts_.begin()) - 1;
}

std::vector<std::pair<std::size_t, std::size_t>> Layout::tall_items() const {
  std::vector<std::pair<std::size_t, std::size_t>> items;
  items.reserve(tall_.size());
  for (const TallItem& t : tall_) items.emplace_back(t.item, t.lines);
  return items;
}

void Layout::show_last_screen() const {
  if (last_screen_.empty()) {
    show_ending(line_count(), bottom_, cursor_);
    return;
  }
  const std::uint8_t attr = console::text_attribute();
  const std::size_t lines = last_screen_.size() / static_cast<std::size_t>(cols_);
  for (std::size_t r = 0; r + 1 < static_cast<std::size_t>(rows_); ++r) {
    console::put_row(static_cast<int>(r), r < lines ? row_of(last_screen_, r) : std::string_view(), attr);
  }
  console::put_row(rows_ - 1, bottom_, attr);
  console::set_cursor(cursor_.row, cursor_.col);
}

// While laying out is held by Ctrl-S: the lines laid out so far end the screen, and the
// next item would start on the blank bottom row.
void Layout::show_so_far() const { show_ending(head_lines_ + item_lines_, {}, {rows_ - 1, 0}); }

void Layout::show_ending(std::size_t count, std::string_view bottom, console::Position cursor) const {
  const std::uint8_t attr = console::text_attribute();
  const std::size_t shown = static_cast<std::size_t>(rows_ - 1);
  const std::size_t top = count > shown ? count - shown : 0;
  for (std::size_t r = 0; r < shown; ++r) {
    console::put_row(static_cast<int>(r), top + r < count ? line(top + r) : std::string_view(), attr);
  }
  console::put_row(rows_ - 1, bottom, attr);
  console::set_cursor(cursor.row, cursor.col);
}

}  // namespace pager
