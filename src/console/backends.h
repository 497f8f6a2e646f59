// The two backends of the console.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"

namespace console {

// The real terminal through ncursesw: raw mode, alternate screen, restored on every way out.
std::unique_ptr<Backend> make_terminal_backend();

struct HeadlessOptions {
  std::string keys_file;    // UTF-8 key script
  std::string screen_file;  // written when the run ends; empty for none
  std::string tones_file;   // one line "FREQUENCY DURATION" per play_tone; empty for none
};

// A run driven by a key script, drawing nothing. On a script that cannot be read or
// names an unknown key, gives nothing and sets `error` to a message for the operator.
std::unique_ptr<Backend> make_headless_backend(const HeadlessOptions& options, std::string& error);

}  // namespace console
