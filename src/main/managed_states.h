#pragma once
// The two states the application keeps for the commands, each behind its own
// lock and alive as long as the application.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/slots_bootstrap.h"
#include "signer/signer_state.h"
#include "window_slots/slot_store.h"

namespace zr::app {

// The loaded wallet key. Registered empty; the signer commands fill it.
using SignerState = signer::SignerState;

// Remembered places of market windows: the slot store, loaded at start-up.
using WindowSlotsState = window_slots::WindowSlots;

struct ManagedStates {
  std::shared_ptr<SignerState> signer;
  std::shared_ptr<WindowSlotsState> window_slots;
};

}  // namespace zr::app
