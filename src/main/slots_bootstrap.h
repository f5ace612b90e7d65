#pragma once
// The window slots as start-up finds them on disk: the main file, else its
// backup, else empty; and the clean-up of temporary files that an interrupted
// save left behind, done only while no other instance holds the slots lock.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window_slots/slot_store.h"

namespace zr::app {

inline constexpr std::string_view kSlotsFileName = "window-slots.json";

struct LoadedSlots {
  window_slots::SlotData data;  // slots, seen and imported as read; generation 0
  bool imported = false;
};

// Decodes a slots file; none when it cannot be decoded.
using SlotsDecoder = std::function<std::optional<LoadedSlots>(std::string_view text)>;

// The slot store's reader: UTF-8 text holding a JSON object, its bad
// entries dropped one by one.
std::optional<LoadedSlots> decode_slots_document(std::string_view text);

struct SlotsAtStart {
  std::optional<std::filesystem::path> path;  // absent: nothing is read or ever saved
  std::optional<LoadedSlots> content;         // absent: empty slots
  bool imported = false;                      // the import-done flag of the empty or loaded slots
};

SlotsAtStart load_slots_at_start(const std::optional<std::filesystem::path>& app_data_dir,
                                 const SlotsDecoder& decode = decode_slots_document);

// Deletes "<file name>.<anything>.tmp" beside the slots file when the slots
// lock can be taken with one attempt; gives how many were deleted, or none
// when the lock was held elsewhere.
std::optional<int> clean_stale_slot_temporaries(const std::filesystem::path& slots_path);

}  // namespace zr::app
