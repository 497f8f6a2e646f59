// The application shell: start-up, the main menu loop, the submenus and the exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "disk/disk.h"

namespace shell {

// The program: main window, loading, main menu; returns after choice 6. With `access`
// view_only, the read-only program beside a working one: the registers are read without
// the lock, no save of another program is completed or rolled back, no journal is read
// or kept, the choices that would change a store refuse with a box, the exit asks
// nothing, and a newer save is loaded whenever the main menu comes to wait.
void run_system(disk::Access access = disk::Access::work);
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
// The save question; false only when the operator agreed and the save failed. Any answer
// but Д keeps the run's journal aside.
bool ask_save_changes();

// What became of the changes of a run whose save the operator declined.
struct DeclinedSave {
  disk::KeptRun kept;
  std::size_t number = 0;  // the kept journal's number among those kept aside (from 1); 0 when unknown
};
// Nothing unless the save was declined in this run.
const std::optional<DeclinedSave>& declined_save();

}  // namespace shell
