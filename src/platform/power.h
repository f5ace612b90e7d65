#pragma once
// Power and scheduling state of the process.

#include "common/result.h"

namespace zr::platform {

// Keeps the display and the system awake for the life of the process, through
// the desktop's inhibit services (screen saver on the session bus, sleep and
// idle on the system bus). Fails when neither service takes the request.
Status keep_awake(std::string_view app_name, std::string_view reason);

// Raises the process's scheduling priority (a lower nice value).
Status raise_priority();

}  // namespace zr::platform
