// A keyboard for unit tests that run operations directly: the keys a test types, handed
// out one by one. A key awaited after the last one is a test failure that ends the
// operation at once (KeysRanOut, out through the test's body): answering it with anything
// would leave a menu that redraws on each answer waiting for ever.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "text/cp866.h"

namespace screen_test {

struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("a key was awaited after the last typed one") {}
};

class ScriptedKeys : public console::Backend {
 public:
  std::deque<console::Key> keys;

  // UTF-8 text typed key by key ("\r" is Enter, "\x1b" is Esc).
  void type(const std::string& utf8) {
    for (char c : text::to_cp866(utf8)) keys.push_back({static_cast<std::uint8_t>(c), false});
  }

  console::Key wait_key(const console::ScreenView&) override {
    if (keys.empty()) {
      ADD_FAILURE() << "a key was awaited after the last typed one";
      throw KeysRanOut();
    }
    console::Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

// The scripted keyboard, with something done (and the screen looked at) when a given key
// is awaited: the n-th from 0.
class KeysWithActions : public ScriptedKeys {
 public:
  std::map<std::size_t, std::function<void(const console::ScreenView&)>> at;
  console::Key wait_key(const console::ScreenView& view) override {
    auto action = at.find(awaited_++);
    if (action != at.end()) action->second(view);
    return ScriptedKeys::wait_key(view);
  }

 private:
  std::size_t awaited_ = 0;
};

// The screen's characters in UTF-8, a line for each row.
inline std::string screen_text(const console::ScreenView& view) {
  std::string out;
  for (int r = 0; r < console::kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < console::kScreenCols; ++c) {
      row += static_cast<char>(view.cells[r * console::kScreenCols + c].ch);
    }
    out += text::to_utf8(row) + "\n";
  }
  return out;
}

}  // namespace screen_test
