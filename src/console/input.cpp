// Keyboard input: single keys, the line editor, and integer and real entry.

#include <algorithm>

#include "console/console.h"
#include "console/internal.h"
#include "text/numbers.h"

namespace console {
namespace {

constexpr std::size_t kMaxLine = 127;

// Key codes the line editor acts on.
namespace code {
constexpr std::uint8_t ctrl_a = 1, ctrl_b = 2, ctrl_d = 4, ctrl_f = 6, ctrl_g = 7, backspace = 8,
                       enter = 13, ctrl_k = 11, ctrl_q = 17, ctrl_r = 18, ctrl_s = 19, ctrl_y = 25,
                       ctrl_z = 26,
                       esc = 27, ctrl_backspace = 127, blank_255 = 255;
}
namespace scan {
constexpr std::uint8_t home = 71, left = 75, right = 77, end = 79, del = 83, f8 = 66, f10 = 68,
                       ctrl_left = 115, ctrl_right = 116;
}

// The control keys the editor leaves alone (Ctrl-B and Ctrl-K start sequences and are
// handled apart).
bool is_ignored_control(std::uint8_t c) {
  switch (c) {
    case 3: case 5: case 12: case 14: case 15: case 18: case 20: case 22: case 23: case 24:
    case 26: case code::blank_255:
      return true;
    default:
      return false;
  }
}

struct EditKey {
  std::uint8_t code;
  bool extended;
};

EditKey next_edit_key() {
  std::uint8_t c = next_key_code();
  if (c != 0) return {c, false};
  return {next_key_code(), true};
}

// A line being edited: the text, the editing index, and where the text starts on the
// screen. The start moves up a row whenever echo scrolls the interior.
class LineEditor {
 public:
  explicit LineEditor(Window& w, bool menu_keys = false)
      : w_(w), start_row_(w.cursor_row), start_col_(w.cursor_col), menu_keys_(menu_keys) {}

  // The menu key that ended the line (a menu's entry only).
  MenuKey menu_key() const { return menu_key_; }

  std::optional<std::string> run() {
    for (;;) {
      place_cursor(index_);
      EditKey key = next_edit_key();
      if (key.extended) {
        if (key.code == scan::f10) return accept();
        on_extended(key.code);
        continue;
      }
      switch (key.code) {
        case code::enter: return accept();
        case code::esc: return std::nullopt;
        case code::ctrl_q: on_ctrl_q(); break;
        case code::ctrl_b:
        case code::ctrl_k: next_edit_key(); break;  // the sequence is ignored whole
        case code::ctrl_z:
        case code::ctrl_r:
          // Undo and redo at a menu's entry; any other line ignores them.
          if (!menu_keys_) break;
          menu_key_ = key.code == code::ctrl_z ? MenuKey::undo : MenuKey::redo;
          return std::nullopt;
        default: on_plain(key.code);
      }
    }
  }

 private:
  void on_extended(std::uint8_t scan_code) {
    switch (scan_code) {
      case scan::left: move_to(index_ == 0 ? 0 : index_ - 1); break;
      case scan::right: move_to(std::min(index_ + 1, text_.size())); break;
      case scan::ctrl_left: move_to(index_ >= 8 ? index_ - 8 : 0); break;
      case scan::ctrl_right: move_to(std::min(index_ + 8, text_.size())); break;
      case scan::home: move_to(0); break;
      case scan::end: move_to(text_.size()); break;
      case scan::del: delete_range(index_, index_ + 1); break;
      case scan::f8: recall(); break;
      default: break;
    }
  }

  void on_plain(std::uint8_t c) {
    switch (c) {
      case code::ctrl_s: on_extended(scan::left); return;
      case code::ctrl_d: on_extended(scan::right); return;
      case code::ctrl_a: on_extended(scan::ctrl_left); return;
      case code::ctrl_f: on_extended(scan::ctrl_right); return;
      case code::ctrl_g: on_extended(scan::del); return;
      case code::backspace:
        if (index_ > 0) {
          --index_;
          delete_range(index_, index_ + 1);
        }
        return;
      case code::ctrl_backspace:
      case code::ctrl_y:
        index_ = 0;
        delete_range(0, text_.size());
        return;
      default:
        if (is_ignored_control(c)) return;
        insert(c);
    }
  }

  void on_ctrl_q() {
    EditKey key = next_edit_key();
    if (key.extended) return;
    switch (key.code) {
      case 'S': case 's': case code::ctrl_s: move_to(0); break;
      case 'D': case 'd': case code::ctrl_d: move_to(text_.size()); break;
      case 'Y': case 'y': case code::ctrl_y: delete_range(index_, text_.size()); break;
      default: break;
    }
  }

  void insert(std::uint8_t c) {
    if (text_.size() >= kMaxLine) return;
    // The arrow glyphs 250-253 of the keyboard's table are kept as the codes 24-27.
    if (c >= 250 && c <= 253) c = static_cast<std::uint8_t>(c - 250 + 24);
    text_.insert(index_, 1, static_cast<char>(c));
    redraw_from(index_);
    ++index_;
  }

  void recall() {
    const std::string& last = state().last_line;
    if (text_.size() >= last.size()) return;
    text_ = text_.substr(0, index_) + last.substr(index_);
    redraw_from(index_);
  }

  void delete_range(std::size_t from, std::size_t to) {
    to = std::min(to, text_.size());
    if (from >= to) return;
    std::size_t old_size = text_.size();
    text_.erase(from, to - from);
    redraw_from(from);
    for (std::size_t i = text_.size(); i < old_size; ++i) blank_cell(i);
  }

  void move_to(std::size_t index) { index_ = index; }

  std::optional<std::string> accept() {
    place_cursor(text_.size());
    write_newline();
    state().last_line = text_;
    return text_;
  }

  // Screen position of text index i, counted in reading order from the start.
  Position position_of(std::size_t i) const {
    int width = w_.inner.width();
    int offset = (start_col_ - w_.inner.left) + static_cast<int>(i);
    return {start_row_ + offset / width, w_.inner.left + offset % width};
  }

  void place_cursor(std::size_t i) {
    Position p = position_of(i);
    w_.cursor_row = std::clamp(p.row, w_.inner.top, w_.inner.bottom);
    w_.cursor_col = p.col;
  }

  static std::uint8_t shown_as(char c) { return c == '\t' ? 16 : static_cast<std::uint8_t>(c); }

  // Echo of the text from index `from` on, by the write rules: a character put in the
  // bottom-right corner of the interior scrolls it, and the line's start goes up a row.
  void redraw_from(std::size_t from) {
    for (std::size_t i = from; i < text_.size(); ++i) {
      Position p = position_of(i);
      if (p.row < w_.inner.top) continue;  // scrolled out of the window
      cell_at(p.row, p.col) = Cell{shown_as(text_[i]), w_.text_attr};
      if (p.row == w_.inner.bottom && p.col == w_.inner.right) {
        scroll_interior(w_);
        --start_row_;
      }
    }
  }

  void blank_cell(std::size_t i) {
    Position p = position_of(i);
    if (p.row < w_.inner.top || p.row > w_.inner.bottom) return;
    cell_at(p.row, p.col) = Cell{' ', w_.text_attr};
  }

  Window& w_;
  std::string text_;
  std::size_t index_ = 0;
  int start_row_;
  int start_col_;
  bool menu_keys_;
  MenuKey menu_key_ = MenuKey::none;
};

bool only_spaces(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

std::string_view skip_spaces(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

}  // namespace

std::uint8_t next_key_code() {
  ConsoleState& s = state();
  if (!s.typeahead.empty()) {
    std::uint8_t c = s.typeahead.front();
    s.typeahead.pop_front();
    return c;
  }
  // Without a keyboard the run is over, as when a key script runs out.
  if (!s.backend) end_run(3);
  if (s.key_wait_hook) s.key_wait_hook();
  Key key = s.backend->wait_key(current_view());
  if (!key.extended) return key.code;
  s.typeahead.push_front(key.code);
  return 0;
}

std::uint8_t read_key() { return next_key_code(); }

void put_back_key(std::uint8_t code) { state().typeahead.push_front(code); }

void set_key_wait_hook(void (*hook)()) { state().key_wait_hook = hook; }

void set_run_end_hook(void (*hook)()) { state().run_end_hook = hook; }

std::optional<std::string> read_line() {
  LineEditor editor(current_window());
  return editor.run();
}

std::optional<std::int16_t> integer_of_entry(std::string_view line) {
  std::string_view rest = skip_spaces(line);
  text::IntegerScan scan = text::scan_integer(rest);
  if (scan.status != text::ScanStatus::ok || !only_spaces(rest.substr(scan.length)))
    return std::nullopt;
  return scan.value;
}

std::optional<double> real_of_entry(std::string_view line) {
  std::string_view rest = skip_spaces(line);
  if (rest.empty()) return std::nullopt;
  text::RealScan scan = text::scan_real(rest);
  if (scan.status != text::ScanStatus::ok || !only_spaces(rest.substr(scan.length)))
    return std::nullopt;
  return scan.value;
}

std::optional<std::int16_t> read_integer() {
  std::optional<std::string> line = read_line();
  if (!line) return std::nullopt;
  return integer_of_entry(*line);
}

MenuEntry read_menu_entry() {
  LineEditor editor(current_window(), true);
  std::optional<std::string> line = editor.run();
  MenuEntry entry;
  entry.key = editor.menu_key();
  if (line) entry.number = integer_of_entry(*line);
  return entry;
}

std::optional<double> read_real() {
  std::optional<std::string> line = read_line();
  if (!line) return std::nullopt;
  return real_of_entry(*line);
}

}  // namespace console
