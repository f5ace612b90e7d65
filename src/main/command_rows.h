#pragma once
// The rows of the command table that have landed, over the managed states.

#include "main/dispatcher.h"
#include "main/managed_states.h"

namespace zr::app {

cmd::CommandTable command_rows(const ManagedStates& states);

}  // namespace zr::app
