// The boxes that tell the operator about the register set on disk: a save that failed,
// a data file kept aside, and the journal of unsaved changes. Each opens over the current
// window, waits for one key (or an answer) and removes itself.
#pragma once

#include <string>

#include "disk/disk.h"

namespace shell {

// The failed save: the file and the system's reason.
void show_save_failed_box(const disk::SaveResult& result);
// A data file changed on disk that was kept aside before the save.
void show_kept_aside_box(const disk::KeptAside& kept);

}  // namespace shell
