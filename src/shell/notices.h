// The boxes that tell the operator about the register set on disk: a save that failed,
// a data file kept aside, and the journal of unsaved changes. Each opens over the current
// window, waits for one key (or an answer) and removes itself.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk.h"

namespace shell {

// The question box in the style of the save question: `title`, two lines of question and
// "[Д]а/[Н]ет", with the alarm. The caller reads the answer and removes the box.
void open_yes_no_question(const std::string& title, const std::string& first,
                          const std::string& second);

// The failed save: the file and the system's reason.
void show_save_failed_box(const disk::SaveResult& result);
// A data file changed on disk that was kept aside before the save.
void show_kept_aside_box(const disk::KeptAside& kept);
// The save went on, but the version it replaced could not be kept in the history.
void show_history_failed_box(const std::string& reason);

// The save found no room on the disk, and the history holds `room` bytes: true to remove
// the oldest versions until the save fits (only the capital Д agrees).
bool ask_remove_old_versions(std::uint64_t room);

// The journal could not be written: the changes of this run are not protected until
// they are saved.
void show_journal_failed_box(const std::string& reason);
// A journal of unsaved changes was found: true to bring them back (only Д or Н answer).
bool ask_restore_changes();
// A journal that does not fit the files or cannot be read, kept aside under `aside`.
void show_journal_kept_aside_box(bool foreign, const std::string& aside);

// A change undone (or redone), named by its label.
void show_undone_box(bool redone, const std::string& label);
// Nothing to undo (or to redo), with the error tone.
void show_nothing_to_undo_box(bool redo);

}  // namespace shell
