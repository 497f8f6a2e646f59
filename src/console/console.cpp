#include "console/console.h"

#include <cstdlib>

#include "console/backends.h"

// Placeholder console until the screen model is built.

namespace console {

void open_window(int, int, int, std::string_view, int, int, int, int) {}
void remove_window() {}
void clear_window() {}
void set_cursor(int, int) {}
Position get_cursor() { return {0, 0}; }
void write_text(std::string_view) {}
void write_char(std::uint8_t) {}
void write_integer(std::int16_t) {}
void write_real(double) {}
void write_newline() {}
void play_tone(int, int) {}
void fatal_fault(int, std::string_view) { std::exit(1); }
std::optional<std::string> read_line() { return std::nullopt; }
std::optional<std::int16_t> read_integer() { return std::nullopt; }
std::optional<double> read_real() { return std::nullopt; }
std::uint8_t read_key() { std::exit(3); }
void install_backend(std::unique_ptr<Backend>) {}
void end_run(int status) { std::exit(status); }
ScreenView current_view() {
  // Static, so the image outlives the call however the view refers to it.
  static ScreenImage blank{};
  return {blank, 0, 0};
}
std::unique_ptr<Backend> make_terminal_backend() { return nullptr; }
std::unique_ptr<Backend> make_headless_backend(const HeadlessOptions&, std::string&) { return nullptr; }

}  // namespace console
