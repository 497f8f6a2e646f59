// The boundary between the screen model and whatever shows it: the real terminal or
// a headless run driven by a key script. Application code never sees a backend.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace console {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// One cell: a CP866 byte and the PC attribute (foreground bits 0-3, background 4-6, blink 7).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

using ScreenImage = std::array<Cell, kScreenRows * kScreenCols>;

// What the screen model looks like at a moment the backend may show it.
struct ScreenView {
  const ScreenImage& cells;
  int cursor_row;  // screen coordinates of the current window's cursor
  int cursor_col;
};

// A key as typed: an ordinary character code 1..255, or an extended key with its PC scan code.
struct Key {
  std::uint8_t code;
  bool extended;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the screen (only what changed) and waits for one key.
  virtual Key wait_key(const ScreenView& view) = 0;
  // A key already typed, taken without waiting and without drawing; nothing when none.
  virtual std::optional<Key> poll_key() = 0;
  // Shows the screen (only what changed) without waiting: a notice of long work.
  virtual void show(const ScreenView&) {}
  // One play_tone call (also the silent ones): shows the screen, sounds, waits `ticks` clock ticks.
  virtual void tone(const ScreenView& view, int duration, int frequency, int ticks) = 0;
  // The run ends with `status`: restore the terminal, or write out what a headless run records.
  virtual void finish(const ScreenView& view, int status) = 0;
};

// Makes `backend` the one the console uses; the console owns it from now on.
void install_backend(std::unique_ptr<Backend> backend);

// The one way the process ends: the backend finishes, then exit with `status`.
[[noreturn]] void end_run(int status);

// The screen model as it stands (for backends and tests).
ScreenView current_view();

}  // namespace console
