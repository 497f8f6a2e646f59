#include "console/backends.h"

// Stands in until the real terminal backend is built: no backend, so the run ends
// at the first key wait.

namespace console {

std::unique_ptr<Backend> make_terminal_backend() { return nullptr; }

}  // namespace console
