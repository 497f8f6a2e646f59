// Console services: the 80x25 screen model, the stack of framed windows, text and
// number output, tones, the fault report, and keyboard input.
//
// Everything here changes only the screen model; the installed backend (backend.h)
// shows the model and delivers keys. Coordinates are interior coordinates of the
// current window (row 0, column 0 is the first cell inside the frame), except the
// position arguments of open_window, which are screen coordinates.
// All strings are CP866 bytes.
#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

struct Position {
  int row;
  int col;
};

// Opens a window and makes it current: frame and centred title drawn (frame_attr 0
// means no frame), interior blank, cursor at (0, 0). Faults 1000, 1015, 1016.
void open_window(int number, int text_attr, int frame_attr, std::string_view title, int row,
                 int col, int height, int width);
// Removes the current window and restores the screen beneath it. Fault 5101.
void remove_window();
// Blanks the current window's interior; cursor to (0, 0).
void clear_window();
// Moves the cursor of the current window. Fault 1001 outside the interior.
void set_cursor(int row, int col);
Position get_cursor();
// Where the current window's interior starts on the screen.
Position interior_origin();

void write_text(std::string_view text);
void write_char(std::uint8_t ch);
void write_integer(std::int16_t value);
void write_real(double value);
void write_newline();

// Shows the screen as it stands now without waiting for anything, for a notice that
// long work goes on (the screen is otherwise shown only while the program waits).
void show_screen();

// A line on the prompt's row (row 23 from column 27) saying that work goes on, shown once
// the work has gone on for `after` since restart(): a window of its own, so that taking it
// away leaves the screen exactly as it was. note_progress() is called now and then by
// the work; take_away() before what the work shows next.
class WorkNotice {
 public:
  WorkNotice(std::string text, std::chrono::milliseconds after) : text_(std::move(text)), after_(after) {}
  void restart() { since_ = std::chrono::steady_clock::now(); }
  void note_progress();
  void take_away();

 private:
  std::string text_;  // CP866
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  bool shown_ = false;
};

// Duration in hundredths of a second; 40 Hz or less sounds nothing and returns at once.
void play_tone(int duration, int frequency);

// Ends the run with the fault report: the fault number, a message of its own for each
// number, and `detail` (CP866, may be empty) such as the file and line at fault.
// Waits for one key and ends the process with exit status 1.
[[noreturn]] void fatal_fault(int number, std::string_view detail = {});

// Called before every wait for a key (not while the fault report waits): what the
// operator has seen done is made durable there. nullptr for none.
void set_key_wait_hook(void (*hook)());
// Called once when the run ends, however it ends, before the screen is given back: work
// going on on other threads stops there. nullptr for none.
void set_run_end_hook(void (*hook)());

// Line editor. The accepted text (0..127 bytes), or nothing when abandoned with Esc.
std::optional<std::string> read_line();
// A 16-bit integer, or nothing for Esc, an empty, malformed or out-of-range entry.
std::optional<std::int16_t> read_integer();
// The entry of a menu's choice: a number as read_integer reads it, or the key that undoes
// (Ctrl-Z) or redoes (Ctrl-R) the last change, which ends the entry at once.
enum class MenuKey : std::uint8_t { none, undo, redo };
struct MenuEntry {
  std::optional<std::int16_t> number;
  MenuKey key = MenuKey::none;
};
MenuEntry read_menu_entry();
// A real, or nothing for Esc, an empty, malformed or out-of-range entry.
std::optional<double> read_real();
// An accepted line read as read_integer and read_real read it (blanks around the number
// allowed): nothing for an empty, malformed or out-of-range entry. For a dialog that tells
// a malformed number from Esc.
std::optional<std::int16_t> integer_of_entry(std::string_view line);
std::optional<double> real_of_entry(std::string_view line);
// One key without echo: a character code, or 0 for an extended key whose scan code
// then comes first at the next read.
std::uint8_t read_key();
// Gives a code back to the keyboard: it comes first at the next read (the scan code of an
// extended key that a view looked at but leaves to whoever reads next).
void put_back_key(std::uint8_t code);

}  // namespace console
