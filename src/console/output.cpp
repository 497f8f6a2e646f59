// Writing into the current window: characters, integers, reals, newlines; tones.

#include <algorithm>

#include "console/console.h"
#include "console/internal.h"
#include "text/numbers.h"

namespace console {
namespace {

constexpr std::uint8_t kCtrlS = 19;
constexpr int kPollEvery = 11;

void put_blank_to_edge(Window& w) {
  for (int c = w.cursor_col; c <= w.inner.right; ++c)
    cell_at(w.cursor_row, c) = Cell{' ', w.text_attr};
}

void next_row(Window& w) {
  w.cursor_col = w.inner.left;
  if (w.cursor_row == w.inner.bottom)
    scroll_interior(w);
  else
    ++w.cursor_row;
}

void queue_key(const Key& key) {
  std::deque<std::uint8_t>& queue = state().typeahead;
  std::size_t needed = key.extended ? 2 : 1;
  if (queue.size() + needed > kTypeaheadLimit) return;  // a full queue drops the key
  if (key.extended) queue.push_back(0);
  queue.push_back(key.code);
}

}  // namespace

// Moves whole rows: a table of many records scrolls once per row written.
void scroll_interior(Window& w) {
  int width = w.inner.right - w.inner.left + 1;
  for (int r = w.inner.top; r < w.inner.bottom; ++r)
    std::copy_n(&cell_at(r + 1, w.inner.left), width, &cell_at(r, w.inner.left));
  std::fill_n(&cell_at(w.inner.bottom, w.inner.left), width, Cell{' ', w.text_attr});
}

void advance_cursor(Window& w) {
  ++w.cursor_col;
  if (w.cursor_col > w.inner.right) next_row(w);
}

void put_char(std::uint8_t ch) {
  Window& w = current_window();
  switch (ch) {
    case '\r':
      return;
    case '\n':
      write_newline();
      return;
    case '\t':
      do {
        cell_at(w.cursor_row, w.cursor_col) = Cell{' ', w.text_attr};
        advance_cursor(w);
      } while ((w.cursor_col - w.inner.left) % 8 != 0);
      return;
    default:
      cell_at(w.cursor_row, w.cursor_col) = Cell{ch, w.text_attr};
      advance_cursor(w);
  }
}

void poll_keyboard() {
  ConsoleState& s = state();
  if (!s.backend) return;
  std::optional<Key> key = s.backend->poll_key();
  if (!key) return;
  if (!key->extended && key->code == kCtrlS) {
    // Ctrl-S holds the output until the operator presses a key, which is then dropped.
    if (s.key_wait_hook) s.key_wait_hook();
    s.backend->wait_key(current_view());
    return;
  }
  queue_key(*key);
}

void write_text(std::string_view text) {
  int since_poll = 0;
  for (char ch : text) {
    put_char(static_cast<std::uint8_t>(ch));
    if (++since_poll == kPollEvery) {
      since_poll = 0;
      poll_keyboard();
    }
  }
  poll_keyboard();
}

void write_char(std::uint8_t ch) { put_char(ch); }

void write_integer(std::int16_t value) { write_text(text::format_integer(value)); }

void write_real(double value) { write_text(text::format_real(value)); }

void write_newline() {
  Window& w = current_window();
  put_blank_to_edge(w);
  next_row(w);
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
