// The system's reason for a failed call (an errno value) as the messages, boxes and
// reports of this program give it: in Russian, the same words wherever it is told.
#pragma once

#include <string>

namespace text {

// The reason for `error`, in UTF-8; "системная ошибка N" for one without words of its own.
std::string system_reason(int error);

}  // namespace text
