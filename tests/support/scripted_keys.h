// A keyboard for unit tests that run operations directly: the keys a test types, handed
// out one by one; a key awaited after the last one is a test failure and answers Esc.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "console/backend.h"
#include "text/cp866.h"

namespace screen_test {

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
      return {27, false};
    }
    console::Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

}  // namespace screen_test
