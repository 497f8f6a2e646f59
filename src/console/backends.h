// The two backends of the console.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"

namespace console {

// Why the real terminal cannot carry the system, or nothing when it can: standard input
// and output must be a terminal whose type (TERM) is known and can place the cursor.
// Looks without touching the terminal. The message is UTF-8, for standard error.
std::optional<std::string> terminal_refusal();

// The real terminal through ncursesw: raw mode, alternate screen, restored on every way
// out. Call only after terminal_refusal() found nothing.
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
