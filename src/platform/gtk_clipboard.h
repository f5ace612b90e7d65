#pragma once
// The desktop's CLIPBOARD selection through GTK. GTK's clipboard lives on the
// main thread, so each call is handed to the main loop and the calling thread
// waits for its answer; it must not be called from the main thread itself.

#include <memory>

#include "platform/clipboard.h"

namespace zr::platform {

std::shared_ptr<Clipboard> make_gtk_clipboard();

}  // namespace zr::platform
