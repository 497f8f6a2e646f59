// The console's own state and the small operations its parts share: the screen
// model, the window stack, the typeahead queue and the installed backend.
// Only src/console and its tests include this header.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/console.h"

namespace console {

struct Rect {
  int top, left, bottom, right;  // screen coordinates, inclusive
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
};

struct Window {
  int number;  // 0 for the screen window
  std::uint8_t text_attr;
  std::uint8_t frame_attr;  // 0: no frame
  std::string title;
  Rect outer;
  Rect inner;
  int cursor_row, cursor_col;  // screen coordinates
  std::vector<Cell> saved;     // the outer rectangle as it showed when covered last
};

inline constexpr int kMaxOpenWindows = 31;
inline constexpr std::size_t kTypeaheadLimit = 128;

struct ConsoleState {
  ScreenImage screen;
  std::vector<Window> windows;  // [0] is the screen window; back() is current
  std::unique_ptr<Backend> backend;
  std::deque<std::uint8_t> typeahead;
  std::string last_line;  // offered by F8
  // While the fault report is up, the cursor it writes with (screen coordinates).
  std::optional<Position> report_cursor;
  bool reporting_fault = false;
  void (*key_wait_hook)() = nullptr;
  void (*run_end_hook)() = nullptr;
  // The fault report as text (UTF-8), for standard error once the backend has finished,
  // so that it stays in the shell's scroll-back after the screen is gone.
  std::string fault_report;
  bool ending = false;
};

ConsoleState& state();
Window& current_window();
Cell& cell_at(int row, int col);

// Puts the console as a run starts with it: blank screen, only the screen window, empty
// queue and last line, no backend, no hooks. The first use of the console does; tests
// that run many scenarios in one process do again.
void reset_console();

// Scrolls the current window's interior up one row, the new bottom row blank.
void scroll_interior(Window& w);
// Moves the cursor one column right, wrapping (and scrolling) past the right edge.
void advance_cursor(Window& w);

// Looks once for a key typed during output (queue it, or pause on Ctrl-S).
void poll_keyboard();
// Keeps a key typed during output for the next read (a full queue drops it).
void queue_typed_key(const Key& key);
// The next key code: typeahead first, then the keyboard (an extended key gives 0 and
// leaves its scan code at the front of the queue).
std::uint8_t next_key_code();

// The fault report's message for a fault number (CP866); a generic one for numbers
// the system does not raise.
std::string fault_message(int number);

// The keys of a key script (UTF-8, line breaks ignored, named keys in braces); on a
// fault in it, nothing, and `error` names what is wrong.
std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string& error);

}  // namespace console
