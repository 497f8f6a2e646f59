// The journal of the run's changes, as the save sees it. Only src/disk includes this
// header.
#pragma once

#include <string>

namespace disk {

// The journal file of this run, or "" when the run has written none.
std::string journal_path();
// The save that removed the journal as part of its commit has succeeded.
void journal_saved();

}  // namespace disk
