// A backend in memory for the console's unit tests: keys from a list, keys "typed
// during output" from a second list, and a record of every tone and of the finish.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "console/internal.h"
#include "text/cp866.h"

namespace console_test {

struct Tone {
  int duration, frequency, ticks;
  bool operator==(const Tone&) const = default;
};

class FakeBackend : public console::Backend {
 public:
  std::deque<console::Key> keys;      // handed out by wait_key
  std::deque<console::Key> typed;     // handed out by poll_key, one per poll
  std::vector<Tone> tones;
  int polls = 0;
  int waits = 0;
  console::Position last_wait_cursor{-1, -1};

  console::Key wait_key(const console::ScreenView& view) override {
    ++waits;
    last_wait_cursor = {view.cursor_row, view.cursor_col};
    if (keys.empty()) console::end_run(3);
    console::Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<console::Key> poll_key() override {
    ++polls;
    if (typed.empty()) return std::nullopt;
    console::Key k = typed.front();
    typed.pop_front();
    return k;
  }
  void tone(const console::ScreenView&, int duration, int frequency, int ticks) override {
    tones.push_back({duration, frequency, ticks});
  }
  void finish(const console::ScreenView&, int) override {}
};

// Keys in the key script notation's spirit but built in code: plain(c), ext(scan).
inline console::Key plain(std::uint8_t c) { return {c, false}; }
inline console::Key ext(std::uint8_t scan) { return {scan, true}; }

// Every character of a UTF-8 string as a plain key.
inline std::vector<console::Key> typed_text(const std::string& utf8) {
  std::vector<console::Key> keys;
  for (char c : text::to_cp866(utf8)) keys.push_back(plain(static_cast<std::uint8_t>(c)));
  return keys;
}

// Screen row as UTF-8 glyphs, all 80 columns.
inline std::string screen_row(int row) {
  std::string out;
  for (int c = 0; c < console::kScreenCols; ++c) text::append_utf8(out, text::glyph_of(console::cell_at(row, c).ch));
  return out;
}

// `length` glyphs of screen row `row` from column `col`.
inline std::string screen_text(int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c) text::append_utf8(out, text::glyph_of(console::cell_at(row, c).ch));
  return out;
}

// Interior row of a full-screen framed window, trailing blanks dropped.
inline std::string interior_row(int row) {
  std::string out = screen_text(row + 1, 1, 78);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::string dump_screen() {
  std::string out;
  for (int r = 0; r < console::kScreenRows; ++r) out += (r < 10 ? " " : "") + std::to_string(r) + "|" + screen_row(r) + "|\n";
  console::Position p = console::get_cursor();
  out += "cursor (interior) " + std::to_string(p.row) + " " + std::to_string(p.col) + "\n";
  return out;
}

// Every test starts from a blank console with a fresh fake backend installed.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::reset_console();
    auto backend = std::make_unique<FakeBackend>();
    fake = backend.get();
    console::install_backend(std::move(backend));
  }
  void TearDown() override { console::reset_console(); }

  void push_keys(const std::vector<console::Key>& ks) { fake->keys.insert(fake->keys.end(), ks.begin(), ks.end()); }
  void push_text(const std::string& utf8) { push_keys(typed_text(utf8)); }
  void push(console::Key k) { fake->keys.push_back(k); }

  // The main window of the system: full screen, framed.
  static void open_main() {
    using namespace text::literals;
    console::open_window(1, 0x1A, 0x5E, "СИСТЕМА ТАРВЕЛ"_cp, 0, 0, 25, 80);
  }

  FakeBackend* fake = nullptr;
};

}  // namespace console_test

namespace console_test {

// Keys in the key script notation ("ab{Left}{Enter}"); a bad script fails the test.
inline std::vector<console::Key> keys(const std::string& script) {
  std::string error;
  auto parsed = console::parse_key_script(script, error);
  EXPECT_TRUE(parsed.has_value()) << error;
  return parsed.value_or(std::vector<console::Key>{});
}

}  // namespace console_test
