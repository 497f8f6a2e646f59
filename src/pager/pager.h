// The pager: a long text that a view writes into a full window, kept as a terminal's
// scroll-back keeps it, and browsed a screen at a time at the view's key wait, with the
// position on the prompt row and a find.
//
// A view describes its writing (a head, then items such as the records of a table, then a
// tail) instead of writing it into the window. The writing is laid out on off-screen
// windows by the same rules as on the screen; once the window is full every further item
// starts on a blank bottom row, so its lines follow from the item alone and are made only
// when they come into view. The lines of the text are every row as it was when it
// scrolled out of the top, then the rows of the last screen above its bottom row, which
// holds the view's prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/offscreen.h"

namespace pager {

struct Writing {
  // Written first, on a copy of the current window as it stands.
  std::function<void(console::OffscreenWindow&)> head;
  std::size_t items = 0;
  // Writes item i from where the cursor stands (the start of a row).
  std::function<void(std::size_t, console::OffscreenWindow&)> write_item;
  // How many lines item i makes from the start of a blank bottom row, when its fields tell
  // it at once (nothing: the item is written to tell). May be empty.
  std::function<std::optional<std::size_t>(std::size_t)> count_item;
  // Instead of counting every item: the items, in order, whose lines from the start of a
  // blank bottom row are not one, with their lines (every other item makes one). For a
  // writing of many items whose lines are known beforehand. May be empty.
  std::function<std::vector<std::pair<std::size_t, std::size_t>>()> tall_items;
  // Written last. The window's bottom row is rows() - 1.
  std::function<void(console::OffscreenWindow&)> tail;
};

class Layout {
 public:
  // Lays out `writing` on a copy of the current window. Looks at the keyboard now and then
  // as writing does: typed keys are kept, and Ctrl-S holds with the part laid out so far
  // on the screen.
  explicit Layout(Writing writing);
  // Lays out `writing` on `start` instead, never looking at the keyboard: for a writing
  // laid out away from the screen's thread, which it leaves alone. A writing of fewer than
  // kQuietItems items is laid out exactly as the constructor above lays it out on a window
  // that stands as `start` does, which then never looks at the keyboard either.
  Layout(Writing writing, console::OffscreenWindow start);
  static constexpr std::size_t kQuietItems = 256;
  // As the constructor above, in place of what the layout held, keeping its room: for
  // many layouts made one after the other.
  void lay_out_again(Writing writing, const console::OffscreenWindow& start);

  std::size_t line_count() const { return head_lines_ + item_lines_ + tail_lines_; }
  // Line i (0 is the first), as many bytes as the window is wide; valid until the next call.
  std::string_view line(std::size_t i) const;
  // The bottom row of the last screen, and where the writing left the cursor.
  const std::string& bottom_row() const { return bottom_; }
  console::Position cursor() const { return cursor_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  std::size_t item_count() const { return writing_.items; }
  // The line item i starts on.
  std::size_t first_line_of(std::size_t item) const;
  // The last item that starts on line i or before it; nothing before the first item.
  std::optional<std::size_t> item_at(std::size_t line) const;

  // The items laid out on a blank bottom row (from first_steady_item() on) whose lines are
  // not one, in order, with their lines: what another layout of the same items in another
  // order can be told instead of counting every item again.
  std::size_t first_steady_item() const { return steady_first_; }
  std::vector<std::pair<std::size_t, std::size_t>> tall_items() const;

  // Puts the last screen into the current window as the writing would have left it.
  void show_last_screen() const;

 private:
  // An item of the full window whose lines are not one.
  struct TallItem {
    std::size_t item;
    std::size_t start;  // its first line, counted from the first full-window item's
    std::size_t lines;
  };
  struct Place {
    std::size_t item, offset;
  };
  Place locate(std::size_t steady_line) const;
  // The lines of an item written from the start of a blank bottom row, one after the other.
  // Valid until the next call.
  const std::string& write_steady(std::size_t item) const;
  std::string_view row_of(const std::string& rows, std::size_t i) const {
    return std::string_view(rows).substr(i * static_cast<std::size_t>(cols_), static_cast<std::size_t>(cols_));
  }
  void lay_out(console::OffscreenWindow& grid);
  void lay_out_steady(std::size_t first);
  void show_so_far() const;
  // The first `count` lines end the window's rows above the bottom one; then `bottom`.
  void show_ending(std::size_t count, std::string_view bottom, console::Position cursor) const;

  Writing writing_;
  bool polls_ = true;  // looks at the keyboard while laying out
  int rows_ = 0, cols_ = 0;
  // The lines before the first item that starts on a blank bottom row, and after the last
  // item: one after the other.
  std::string head_;
  std::size_t head_lines_ = 0;
  std::vector<std::size_t> early_starts_;  // first lines of the items before the window filled
  std::size_t steady_first_ = 0;           // the first item that starts on a blank bottom row
  std::vector<TallItem> tall_;
  std::size_t item_lines_ = 0;  // lines of the items from steady_first_ on
  std::string tail_;
  std::size_t tail_lines_ = 0;
  std::string bottom_;
  console::Position cursor_{0, 0};
  // The lines above the bottom row of the last screen where items laid out on the bottom
  // row show there, made with the layout so that showing it makes no line.
  std::string last_screen_;
  // The lines of the item made last: the lines of a screen come item by item.
  mutable std::size_t cached_item_ = static_cast<std::size_t>(-1);
  mutable std::string cached_lines_;
  // The window of one row the items from steady_first_ on are written in, used again.
  mutable console::OffscreenWindow steady_row_{1, 1};
};

// How a browsed view finds a text (already folded with text::fold_case).
struct Find {
  // Whether item i of the layout holds the text; empty: the view finds nothing within.
  std::function<bool(std::size_t item, std::string_view needle)> item_holds;
  // For a view whose find looks past it (the later pages of the batch): whether the text
  // was found there, which ends the browsing. Empty: the view finds only within.
  std::function<bool(std::string_view needle)> beyond;
};

// What a view of records adds to the browsing; each part may be left empty.
struct Extras {
  // F3: shows item i whole, waits for a key and leaves the screen as it was.
  std::function<void(std::size_t item)> show_item;
  // F5: whether item i bears the number.
  std::function<bool(std::size_t item, std::int16_t number)> item_numbered;
  // Extended keys (scan codes) the view answers itself: browsing ends with
  // BrowseEnd::handed_back and the key in Standing::key.
  std::vector<std::uint8_t> handed_back;
  // Left on the prompt row in place of the keys, once the position shows: what is in force.
  std::string in_force;
  // How many items the whole holds, when the layout shows a part of it.
  std::optional<std::size_t> whole;
};

// Where a browsing stands, for a view that browses its records in several layouts one
// after the other.
struct Standing {
  // In: the first line in view (nothing: the last screen), and whether the prompt row
  // shows the position at once rather than after the first key.
  std::optional<std::size_t> top;
  bool drawn = false;
  // Out, when a key was handed back: that key, the first item whose first line was in
  // view, and the first line in view (in `top`).
  std::uint8_t key = 0;
  std::optional<std::size_t> first_in_view;
};

// How the browsing ended: by a key that goes on as the view always did, by a find that
// looked past the view, by F10, which leaves the view and whatever called it up, or by a
// key the view answers itself.
enum class BrowseEnd { key, found_beyond, quit, handed_back };

// The view's key wait: the last screen is in the window. Up and Down move one line, PgUp and
// PgDn a screen, Home and End to the first and the last lines, F7 finds, Shift-F7 and Alt-F7
// find the last text again forward and back, F10 (taken whole) ends the view; with Extras,
// F3 shows the record in view whole and F5 goes to a number. Any other key ends the
// browsing (the scan code of an extended key stays for the next read). After the first of
// these keys the prompt row shows the lines in view and names F7 and F10.
//
// A find with a new text looks for the next item after the first one in view (from the
// first item while the lines above it are in view); a find repeated with an empty entry, or
// with Shift-F7, goes on after the item it found last in this view; Alt-F7 goes back from
// it (from the first item in view when none was found). All go round past the end.
// F5 brings the first item of a number to the top, an empty entry the next one of the last
// number; like a find, it marks the item's first line.
BrowseEnd browse(const Layout& layout, const Find& find = {});
BrowseEnd browse(const Layout& layout, const Find& find, const Extras& extras, Standing& standing);

// Asks for a text in a window of one row over the prompt row of `layout`, with the line
// editor: nothing when abandoned with Esc.
std::optional<std::string> ask(const Layout& layout, std::string_view prompt);

// The first item whose first line is at `top` or below it, while in view: as
// Standing::first_in_view.
std::optional<std::size_t> first_item_in_view(const Layout& layout, std::size_t top);

}  // namespace pager
