// A run driven by a key script and drawing nothing: the keys come from a UTF-8 file,
// the final screen and every tone are written to files for whoever drives the run.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "console/backends.h"
#include "console/internal.h"
#include "text/cp866.h"

namespace console {
namespace {

// Replays a UTF-8 key script as the keyboard of a run and records the outcome in files.
// make_headless_backend reads the whole script, has parse_key_script turn it into a list of keys,
// and tries the output files, so a fault in any of these comes back as a null pointer with `error`
// set before the run starts. The backend then gives out one key for each wait_key and ends the run
// when the list is used up. Tones are written as they sound, the screen only in finish.
Key plain(std::uint8_t code) { return {code, false}; }
Key extended(std::uint8_t scan) { return {scan, true}; }

const std::map<std::string, Key>& named_keys() {
  static const std::map<std::string, Key> keys = [] {
    std::map<std::string, Key> k = {
        {"Enter", plain(13)},          {"Esc", plain(27)},           {"Tab", plain(9)},
        {"BS", plain(8)},              {"Ctrl-BS", plain(127)},      {"Up", extended(72)},
        {"Down", extended(80)},        {"Left", extended(75)},       {"Right", extended(77)},
        {"Home", extended(71)},        {"End", extended(79)},        {"PgUp", extended(73)},
        {"PgDn", extended(81)},        {"Ins", extended(82)},        {"Del", extended(83)},
        {"F11", extended(133)},        {"F12", extended(134)},       {"Ctrl-Left", extended(115)},
        {"Ctrl-Right", extended(116)}, {"Ctrl-Home", extended(119)}, {"Ctrl-End", extended(117)},
        {"Ctrl-PgUp", extended(132)},  {"Ctrl-PgDn", extended(118)},
    };
    // F1 gets 59 and F10 gets 68, the code the line editor knows as scan::f10. F11 and F12 do not
    // continue this row, so they stand in the table above.
    for (int f = 1; f <= 10; ++f) k["F" + std::to_string(f)] = extended(static_cast<std::uint8_t>(58 + f));
    // The function keys with Shift and with Alt, as a PC keyboard numbers them.
    for (int f = 1; f <= 10; ++f) k["Shift-F" + std::to_string(f)] = extended(static_cast<std::uint8_t>(83 + f));
    for (int f = 1; f <= 10; ++f) k["Alt-F" + std::to_string(f)] = extended(static_cast<std::uint8_t>(103 + f));
    // Ctrl-A gives 1 and Ctrl-Z 26, so some names share a code: Ctrl-M is the same key as Enter
    // (13), Ctrl-H the same as BS (8).
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      k[std::string("Ctrl-") + letter] = plain(static_cast<std::uint8_t>(letter - 'A' + 1));
    // The PC keyboard's scan codes of the letter keys, row by row.
    const std::pair<const char*, int> rows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
    // Codes run on by one within a row: Alt-Q is 16, Alt-W 17, Alt-P 25, and Alt-A starts again at
    // 30.
    for (const auto& [letters, first] : rows)
      for (int i = 0; letters[i] != '\0'; ++i)
        k[std::string("Alt-") + letters[i]] = extended(static_cast<std::uint8_t>(first + i));
    return k;
  }();
  return keys;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Names match exactly, case included. Failing that, `x` and two hex digits give a plain code: x1b
// is 1 * 16 + 11 = 27, the same as Esc.
std::optional<Key> key_of_name(const std::string& name) {
  auto it = named_keys().find(name);
  if (it != named_keys().end()) return it->second;
  if (name.size() == 3 && name[0] == 'x' && hex_digit(name[1]) >= 0 && hex_digit(name[2]) >= 0)
    return plain(static_cast<std::uint8_t>(hex_digit(name[1]) * 16 + hex_digit(name[2])));
  return std::nullopt;
}

// A few characters of the script from `at`, whole characters only, for a message.
std::string excerpt(std::string_view script, std::size_t at) {
  std::string out;
  for (int n = 0; n < 16 && at < script.size(); ++n) {
    char32_t ch = text::next_utf8(script, at);
    // Stopping at a line break keeps the message on one line.
    if (ch == U'\n' || ch == U'\r') break;
    text::append_utf8(out, ch);
  }
  return out;
}

}  // namespace

std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string& error) {
  std::vector<Key> keys;
  std::size_t pos = 0;
  while (pos < script.size()) {
    // Kept because next_utf8 moves `pos` past the character, while the message must give the byte
    // where the brace stands.
    std::size_t at = pos;
    char32_t ch = text::next_utf8(script, pos);
    // A line break in the script types nothing; the Enter key has to be written {Enter}.
    if (ch == U'\n' || ch == U'\r') continue;
    if (ch == U'{') {
      // The name runs to the first closing brace, so an opening brace can itself be typed only by
      // its code, {x7b}.
      std::size_t close = script.find('}', pos);
      if (close == std::string_view::npos) {
        error = "незакрытая скобка «{» в сценарии клавиш, байт " + std::to_string(at) + ": \"" +
                excerpt(script, at) + "\"";
        return std::nullopt;
      }
      std::string name(script.substr(pos, close - pos));
      std::optional<Key> key = key_of_name(name);
      if (!key) {
        error = "неизвестная клавиша {" + name + "} в сценарии клавиш";
        return std::nullopt;
      }
      keys.push_back(*key);
      pos = close + 1;
      continue;
    }
    std::optional<std::uint8_t> byte = text::cp866_of(ch);
    // Code 0 is refused because next_key_code returns 0 to announce that a scan code follows.
    if (!byte || *byte == 0) {
      std::string shown;
      text::append_utf8(shown, ch);
      error = "у символа «" + shown + "» в сценарии клавиш нет кода клавиши";
      return std::nullopt;
    }
    keys.push_back(plain(*byte));
  }
  return keys;
}

namespace {

std::string hex_byte(std::uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", b);
  return buf;
}

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(std::vector<Key> keys, std::string screen_file, std::ofstream tones)
      : keys_(std::move(keys)), screen_file_(std::move(screen_file)), tones_(std::move(tones)) {}

  Key wait_key(const ScreenView&) override {
    // end_run must not return here: the next line would read past the end of the list.
    if (next_ >= keys_.size()) end_run(3);
    return keys_[next_++];
  }

  // Script keys count as typed when they are read, so output never finds one waiting.
  std::optional<Key> poll_key() override { return std::nullopt; }

  void tone(const ScreenView&, int duration, int frequency, int) override {
    if (!tones_.is_open()) return;
    // The frequency goes first, the reverse of the parameter order.
    tones_ << frequency << ' ' << duration << '\n';
    // Flushed each time, so the tones so far are in the file even if the run stops without closing
    // the stream.
    tones_.flush();
  }

  void finish(const ScreenView& view, int) override {
    if (screen_file_.empty()) return;
    std::ofstream out(screen_file_, std::ios::binary | std::ios::trunc);
    out << screen_text(view);
  }

 private:
  // The glyph rows come first, then the cursor line, then as many rows of attributes, two hex
  // digits a cell, so the attribute of column 10 starts at character 20 of its row.
  static std::string screen_text(const ScreenView& view) {
    std::string text;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c)
        text::append_utf8(text, text::glyph_of(view.cells[static_cast<std::size_t>(r * kScreenCols + c)].ch));
      text += '\n';
    }
    text += "cursor " + std::to_string(view.cursor_row) + " " + std::to_string(view.cursor_col) + "\n";
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c)
        text += hex_byte(view.cells[static_cast<std::size_t>(r * kScreenCols + c)].attr);
      text += '\n';
    }
    return text;
  }

  std::vector<Key> keys_;
  // Index of the next key to give out; equal to keys_.size() once the script is used up.
  std::size_t next_ = 0;
  std::string screen_file_;
  std::ofstream tones_;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(const HeadlessOptions& options, std::string& error) {
  std::ifstream in(options.keys_file, std::ios::binary);
  if (!in) {
    error = "не удалось прочитать сценарий клавиш " + options.keys_file;
    return nullptr;
  }
  std::ostringstream script;
  // An empty file leaves `script` empty, which parses to no keys, and the run then ends at its
  // first wait_key.
  script << in.rdbuf();
  std::optional<std::vector<Key>> keys = parse_key_script(script.str(), error);
  if (!keys) return nullptr;
  // Whoever reads the run's records must not find them silently missing: a file that
  // cannot be made is an error before the run, like a bad script.
  if (!options.screen_file.empty() && !std::ofstream(options.screen_file, std::ios::binary | std::ios::trunc)) {
    error = "не удалось записать файл экрана " + options.screen_file;
    return nullptr;
  }
  std::ofstream tones;
  // With no file named the stream stays closed, which tone() takes as nothing to record.
  if (!options.tones_file.empty()) {
    tones.open(options.tones_file, std::ios::binary | std::ios::trunc);
    if (!tones) {
      error = "не удалось записать файл сигналов " + options.tones_file;
      return nullptr;
    }
  }
  return std::make_unique<HeadlessBackend>(std::move(*keys), options.screen_file, std::move(tones));
}

}  // namespace console
