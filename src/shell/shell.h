// The application shell: start-up, the main menu loop, the submenus and the exit.
#pragma once

#include <cstdint>

namespace shell {

// The program: main window, loading, main menu; returns after choice 6.
void run_system();
void run_main_menu();
// Carries out one choice of the main menu; true when the run ends (choice 6, unless its
// save failed).
bool dispatch_main_choice(std::int16_t choice);

void run_edit_menu();
void run_delete_menu();
void run_view_menu();
void run_interactive_menu();

// Exit check of choice 6: consumes one changed mark and asks to save. False when the
// save failed: its box was shown, the changed mark is back and the run goes on.
bool check_exit();
// The save question; false only when the operator agreed and the save failed.
bool ask_save_changes();

}  // namespace shell
