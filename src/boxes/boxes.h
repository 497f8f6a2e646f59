// The fixed message boxes and questions, and the About window. Each opens its own
// window over the current one, waits for one key and removes itself.
#pragma once

#include <string>

namespace boxes {

// Opens a box window: row 6, column 18, 8 rows by 40 columns, as every box has.
void open_box(int number, int text_attr, int frame_attr, const std::string& title);
// The key prompt of the boxes (CP866).
const std::string& press_any_key();

// Tones.
void sound_menu_beep();
void sound_alarm_beep();
void sound_error_beep();

void show_input_error_box();
void show_error_box();
void show_done_box();
// The registers are open for viewing only: a choice that would change them does nothing.
void show_view_only_box();
// False (stop) only for the capital Н; afterwards the caller's window is cleared.
bool ask_continue_input();
void show_about();

}  // namespace boxes
