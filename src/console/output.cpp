// Writing into the current window: characters, integers, reals, newlines; tones.

#include <algorithm>

#include "console/console.h"
#include "console/internal.h"
#include "console/offscreen.h"
#include "console/write_rules.h"
#include "text/numbers.h"

namespace console {
namespace {

constexpr int kPollEvery = 11;

// A window of the screen as the write rules see it.
struct OnScreen {
  Window& w;
  const Rect& inner;
  int& cursor_row;
  int& cursor_col;
  std::uint8_t text_attr;
  explicit OnScreen(Window& window)
      : w(window), inner(window.inner), cursor_row(window.cursor_row),
        cursor_col(window.cursor_col), text_attr(window.text_attr) {}
  Cell& at(int row, int col) { return cell_at(row, col); }
  void scroll() { scroll_interior(w); }
};

}  // namespace

void queue_typed_key(const Key& key) {
  std::deque<std::uint8_t>& queue = state().typeahead;
  std::size_t needed = key.extended ? 2 : 1;
  if (queue.size() + needed > kTypeaheadLimit) return;  // a full queue drops the key
  if (key.extended) queue.push_back(0);
  queue.push_back(key.code);
}

// Moves whole rows: a table of many records scrolls once per row written.
void scroll_interior(Window& w) {
  int width = w.inner.right - w.inner.left + 1;
  for (int r = w.inner.top; r < w.inner.bottom; ++r)
    std::copy_n(&cell_at(r + 1, w.inner.left), width, &cell_at(r, w.inner.left));
  std::fill_n(&cell_at(w.inner.bottom, w.inner.left), width, Cell{' ', w.text_attr});
}

void advance_cursor(Window& w) {
  OnScreen g(w);
  rules::advance(g);
}

// Ctrl-S holds the output until the operator presses a key, which is then dropped.
void poll_keyboard() { poll_keyboard(std::function<void()>{}); }

void write_text(std::string_view text) {
  int since_poll = 0;
  for (char ch : text) {
    write_char(static_cast<std::uint8_t>(ch));
    if (++since_poll == kPollEvery) {
      since_poll = 0;
      poll_keyboard();
    }
  }
  poll_keyboard();
}

// One character by the write rules, without the keyboard poll: write_text polls once for
// several of them.
void write_char(std::uint8_t ch) {
  OnScreen g(current_window());
  rules::put_char(g, ch);
}

void write_integer(std::int16_t value) { write_text(text::format_integer(value)); }

void write_real(double value) { write_text(text::format_real(value)); }

void write_newline() {
  OnScreen g(current_window());
  rules::newline(g);
}

void show_screen() {
  ConsoleState& s = state();
  if (s.backend) s.backend->show(current_view());
}

void WorkNotice::note_progress() {
  if (shown_ || std::chrono::steady_clock::now() - since_ < after_) return;
  // One column more than the text, so that writing it does not scroll the window.
  open_window(19, 0x1F, 0, "", 23, 27, 1, static_cast<int>(text_.size()) + 1);
  write_text(text_);
  show_screen();
  shown_ = true;
}

void WorkNotice::take_away() {
  if (shown_) remove_window();
  shown_ = false;
}

void play_tone(int duration, int frequency) {
  // Clock ticks of 1/18.2 s; a tone of 40 Hz or less is silent and does not wait,
  // but still reaches the backend, which may record it.
  int ticks = duration / 5 - (duration / 5 - duration / 6) / 2;
  if (ticks < 0 || frequency <= 40) ticks = 0;
  ConsoleState& s = state();
  if (s.backend) s.backend->tone(current_view(), duration, frequency, ticks);
}

}  // namespace console
