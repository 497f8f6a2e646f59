// The fixed message boxes and questions, and the About window. Each opens its own
// window over the current one, waits for one key and removes itself.
#pragma once

namespace boxes {

// Tones.
void sound_menu_beep();
void sound_alarm_beep();
void sound_error_beep();

void show_input_error_box();
void show_error_box();
void show_done_box();
// False (stop) only for the capital Н; afterwards the caller's window is cleared.
bool ask_continue_input();
void show_about();

}  // namespace boxes
