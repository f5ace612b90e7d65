#pragma once
// Events that a window's page sends to other windows through the back end.
// Main thread; the caller has been checked by the signing-window rule (a
// refused caller gets false or null from the command layer, not an error).

#include <string_view>

#include "common/json.h"
#include "streams/manager.h"

namespace zr::streams {

// The events only the back end itself sends; a page may not relay them.
bool backend_event_name(std::string_view event) noexcept;

// False for a back-end event name, a closing or missing window; true once
// sent, also when the shell refuses the name.
bool emit_to_window_if_open(StreamWindows& windows, std::string_view label, std::string_view event,
                            const json::Value& payload);

// "sync-livescores" to every open window that is not closing, the caller's
// own included.
void emit_livescores_sync(StreamWindows& windows, const json::Value& payload);

}  // namespace zr::streams
