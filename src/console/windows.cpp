// The screen model and the stack of framed windows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/internal.h"
#include "text/cp866.h"

using namespace text::literals;

namespace console {
namespace {

// Single-line box-drawing characters of code page 866, in the order ┌ ┐ └ ┘ ─ │.
constexpr std::uint8_t kCornerTopLeft = 0xDA;
constexpr std::uint8_t kCornerTopRight = 0xBF;
constexpr std::uint8_t kCornerBottomLeft = 0xC0;
constexpr std::uint8_t kCornerBottomRight = 0xD9;
constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kVertical = 0xB3;

// Window 0 has no frame, so its outer and inner rectangles are both the whole screen. It sits at
// the bottom of the stack and remove_window refuses to take it off.
Window make_screen_window() {
  Rect whole{0, 0, kScreenRows - 1, kScreenCols - 1};
  return Window{0, 7, 0, {}, whole, whole, 0, 0, {}};
}

// The one console of the process. Never destroyed: the process may end from inside a
// backend call, and exit handlers must not pull the backend away under it.
ConsoleState& the_state() {
  static ConsoleState* s = new ConsoleState;
  return *s;
}

}  // namespace

// Goes through the_state(), not state(): the first call of state() runs this function inside its
// static initialiser, and calling back into state() from here would re-enter that unfinished
// initialisation.
void reset_console() {
  ConsoleState& s = the_state();
  s.screen.fill(Cell{});
  s.windows.clear();
  // The stack must hold at least this window, because current_window() takes its back without a
  // check.
  s.windows.push_back(make_screen_window());
  s.backend.reset();
  s.typeahead.clear();
  s.last_line.clear();
  s.report_cursor.reset();
  s.reporting_fault = false;
  s.fault_report.clear();
  s.ending = false;
  s.key_wait_hook = nullptr;
  s.run_end_hook = nullptr;
}

namespace {

std::string geometry_detail(int number, int row, int col, int height, int width) {
  return "окно "_cp + std::to_string(number) + ": строка "_cp + std::to_string(row) +
         ", колонка "_cp + std::to_string(col) + ", высота "_cp + std::to_string(height) +
         ", ширина "_cp + std::to_string(width);
}

// A frame uses two rows and two columns, so a framed window needs 3 by 3 to leave a 1 by 1
// interior. Last row and column are inclusive: row 0 with height 25 ends on row 24.
bool fits_on_screen(bool framed, int row, int col, int height, int width) {
  int min_size = framed ? 3 : 1;
  return row >= 0 && col >= 0 && height >= min_size && width >= min_size &&
         row + height - 1 <= kScreenRows - 1 && col + width - 1 <= kScreenCols - 1;
}

// Copies the window's whole outer rectangle, row by row from its top left corner; restored_cell
// computes its index from that order. An older image is replaced.
void save_image(Window& w) {
  w.saved.clear();
  w.saved.reserve(static_cast<std::size_t>(w.outer.height() * w.outer.width()));
  for (int r = w.outer.top; r <= w.outer.bottom; ++r)
    for (int c = w.outer.left; c <= w.outer.right; ++c) w.saved.push_back(cell_at(r, c));
}

std::uint8_t title_glyph(char ch) {
  // Control characters would disturb the frame line; they get visible stand-ins.
  if (ch == '\t') return 16;
  if (ch == '\n') return 17;
  // The cast keeps codes above 127 positive, so Cyrillic letters stay their code page 866 bytes.
  return static_cast<std::uint8_t>(ch);
}

void draw_frame(const Window& w) {
  const Rect& o = w.outer;
  auto put = [&](int r, int c, std::uint8_t ch) { cell_at(r, c) = Cell{ch, w.frame_attr}; };
  int inner_width = o.width() - 2;
  std::string title = w.title.substr(0, static_cast<std::size_t>(inner_width));
  // Centres the title, an odd spare column going to the left. Width 80 and 23 characters give (79
  // - 23) / 2 = 28, so the title fills columns 29 to 51 of a window at column 0, with 28 line
  // cells before it and 27 after. A title cut to the full 78 gets 0.
  int lead = (o.width() - 1 - static_cast<int>(title.size())) / 2;
  put(o.top, o.left, kCornerTopLeft);
  for (int c = o.left + 1; c < o.right; ++c) put(o.top, c, kHorizontal);
  for (std::size_t i = 0; i < title.size(); ++i)
    put(o.top, o.left + 1 + lead + static_cast<int>(i), title_glyph(title[i]));
  put(o.top, o.right, kCornerTopRight);
  for (int r = o.top + 1; r < o.bottom; ++r) {
    put(r, o.left, kVertical);
    put(r, o.right, kVertical);
  }
  put(o.bottom, o.left, kCornerBottomLeft);
  for (int c = o.left + 1; c < o.right; ++c) put(o.bottom, c, kHorizontal);
  put(o.bottom, o.right, kCornerBottomRight);
}

void blank_interior(Window& w) {
  // The first row blanked, the others copied from it.
  const Cell* first = &cell_at(w.inner.top, w.inner.left);
  std::fill_n(&cell_at(w.inner.top, w.inner.left), w.inner.width(), Cell{' ', w.text_attr});
  for (int r = w.inner.top + 1; r <= w.inner.bottom; ++r)
    std::copy_n(first, w.inner.width(), &cell_at(r, w.inner.left));
  w.cursor_row = w.inner.top;
  w.cursor_col = w.inner.left;
}

bool covers(const Rect& r, int row, int col) {
  return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

// What the topmost remaining window covering the cell held there when it was covered.
Cell restored_cell(const ConsoleState& s, int row, int col) {
  // Searches from the top down, so the window that was visible at the cell wins. An image is
  // indexed from its own corner: for a window at row 5, column 10, width 20, cell (7, 13) is 2 *
  // 20 + 3 = 43.
  for (auto w = s.windows.rbegin(); w != s.windows.rend(); ++w) {
    if (!covers(w->outer, row, col) || w->saved.empty()) continue;
    std::size_t index = static_cast<std::size_t>((row - w->outer.top) * w->outer.width() +
                                                 (col - w->outer.left));
    return w->saved[index];
  }
  return Cell{};
}

}  // namespace

ConsoleState& state() {
  // The console starts as reset_console() puts it.
  static const bool started = (reset_console(), true);
  (void)started;
  return the_state();
}

// The reference names the top window only until the next open or remove; fetch it again after
// either.
Window& current_window() { return state().windows.back(); }

// No bounds check: callers must stay within the screen.
Cell& cell_at(int row, int col) {
  return state().screen[static_cast<std::size_t>(row * kScreenCols + col)];
}

// Every check comes before the first change, so a refused window leaves stack and screen
// untouched. The code runs straight on after fatal_fault, and so relies on it not returning. A
// frame attribute of 0 means no frame.
void open_window(int number, int text_attr, int frame_attr, std::string_view title, int row,
                 int col, int height, int width) {
  ConsoleState& s = state();
  bool framed = frame_attr != 0;
  if (!fits_on_screen(framed, row, col, height, width))
    fatal_fault(1000, geometry_detail(number, row, col, height, width));
  if (number < 1 || number > 127) fatal_fault(1015, "окно "_cp + std::to_string(number));
  // The screen's own window is not counted against the limit.
  if (static_cast<int>(s.windows.size()) - 1 >= kMaxOpenWindows)
    fatal_fault(1016, "окно "_cp + std::to_string(number));

  // Must come before the push and the drawing: the current window is still the one being covered,
  // and its cells are still on the screen.
  save_image(current_window());

  Rect outer{row, col, row + height - 1, col + width - 1};
  Rect inner = framed ? Rect{outer.top + 1, outer.left + 1, outer.bottom - 1, outer.right - 1} : outer;
  s.windows.push_back(Window{number, static_cast<std::uint8_t>(text_attr),
                             static_cast<std::uint8_t>(frame_attr), std::string(title), outer,
                             inner, inner.top, inner.left, {}});
  Window& w = s.windows.back();
  if (framed) draw_frame(w);
  blank_interior(w);
}

void remove_window() {
  ConsoleState& s = state();
  if (s.windows.size() <= 1) fatal_fault(5101);
  // Copied, since pop_back destroys the window that holds it.
  Rect area = s.windows.back().outer;
  // Windows leave only from the top, so the one opened before the removed window is
  // still open and is the new top: it becomes current with its own cursor.
  s.windows.pop_back();
  for (int r = area.top; r <= area.bottom; ++r)
    for (int c = area.left; c <= area.right; ++c) cell_at(r, c) = restored_cell(s, r, c);
}

void clear_window() { blank_interior(current_window()); }

// Takes zero-based interior coordinates but stores screen ones. In a framed window at the screen's
// corner, (1, 1) is stored as (2, 2); get_cursor subtracts the same origin.
void set_cursor(int row, int col) {
  Window& w = current_window();
  if (row < 0 || col < 0 || row >= w.inner.height() || col >= w.inner.width())
    fatal_fault(1001, "строка "_cp + std::to_string(row) + ", колонка "_cp + std::to_string(col));
  w.cursor_row = w.inner.top + row;
  w.cursor_col = w.inner.left + col;
}

Position get_cursor() {
  const Window& w = current_window();
  return {w.cursor_row - w.inner.top, w.cursor_col - w.inner.left};
}

Position interior_origin() {
  const Window& w = current_window();
  return {w.inner.top, w.inner.left};
}

ScreenView current_view() {
  ConsoleState& s = state();
  // While a report cursor is set it replaces the window's own, which stays unchanged.
  if (s.report_cursor) return {s.screen, s.report_cursor->row, s.report_cursor->col};
  const Window& w = current_window();
  return {s.screen, w.cursor_row, w.cursor_col};
}

void install_backend(std::unique_ptr<Backend> backend) { state().backend = std::move(backend); }

void end_run(int status) {
  ConsoleState& s = state();
  // A fault report that waited in vain for its key still ends the run as the fault.
  if (s.reporting_fault) status = 1;
  // Reached when the hook or the backend's finish calls end_run again: the process exits at once
  // and neither is run twice.
  if (s.ending) std::exit(status);
  s.ending = true;
  // Runs before the backend finishes and the process exits, so that work on other threads, such as
  // the batch's page runs, can be stopped first.
  if (s.run_end_hook) s.run_end_hook();
  if (s.backend) s.backend->finish(current_view(), status);
  if (!s.fault_report.empty()) std::fputs(s.fault_report.c_str(), stderr);
  std::exit(status);
}

}  // namespace console
