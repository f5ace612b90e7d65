/*
 * Passes JSON payloads to windows as events, either to one named window or to all that are open.
 * Both paths skip closing windows, build a name for the target window and check it against the
 * shell's character rule before emitting.
 */
#include "streams/relays.h"

#include <array>

#include "shell/event_names.h"
#include "streams/delivery.h"

namespace zr::streams {
namespace {

constexpr std::string_view kSyncLivescores = "sync-livescores";

}  // namespace

bool backend_event_name(std::string_view event) noexcept {
  // "sync-livescores" is listed too, so a page cannot send it through emit_to_window_if_open();
  // emit_livescores_sync() does not consult this list.
  constexpr std::array<std::string_view, 5> own{kStreamDataEvent, kStreamPingEvent, kStreamReconnectingEvent,
                                                kIsConnectedEvent, kSyncLivescores};
  for (std::string_view name : own)
    if (event == name) return true;
  return false;
}

bool emit_to_window_if_open(StreamWindows& windows, std::string_view label, std::string_view event,
                            const json::Value& payload) {
  if (backend_event_name(event)) return false;
  if (windows.is_window_closing(label) || !windows.window_open(label)) return false;
  std::string name = shell::window_event_name(event, label);
  if (shell_accepts_event_name(name)) windows.emit(label, std::move(name), json::compact(payload));
  return true;
}

void emit_livescores_sync(StreamWindows& windows, const json::Value& payload) {
  const std::vector<std::string> labels = windows.window_labels();
  // Encoded once and reused, since only the event name differs between windows.
  const std::string encoded = json::compact(payload);
  for (const std::string& label : labels) {
    if (windows.is_window_closing(label)) continue;
    std::string name = shell::window_event_name(kSyncLivescores, label);
    if (!shell_accepts_event_name(name)) continue;
    windows.emit(label, std::move(name), encoded);
  }
}

}  // namespace zr::streams
