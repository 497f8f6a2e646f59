#include "disk/journal.h"

namespace disk {

std::string journal_path() { return ""; }
void journal_saved() {}

}  // namespace disk
