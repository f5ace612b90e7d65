#pragma once
// A toolkit window's place in physical pixels, and the conversion the window
// commands share: the toolkit works in logical pixels, one integer scale per
// window, while callers speak physical pixels.

#include <cstdint>
#include <optional>

#include "shell/gtk_types.h"
#include "shell/window_geometry.h"

namespace zr::shell {

// Main thread. `window` is GtkBackend::window_parts's `window`, or a bare
// window in tests. None for a null window or an unusable scale.
// A window not yet realised reports the position and size the toolkit will
// give it, neither minimised nor maximised.
std::optional<WindowGeometry> read_window_geometry(GtkWindow* window);

// A physical coordinate or length in logical pixels at `scale` (below 1
// counts as 1), rounded to the nearest, halves away from zero.
std::int32_t logical_from_physical(std::int64_t physical, int scale);

}  // namespace zr::shell
