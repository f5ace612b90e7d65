#pragma once
// custom_sound_put, custom_sound_list and custom_sound_delete as rows of the
// command table: synchronous, on the main thread, over one store.

#include "commands/dispatcher.h"
#include "custom_sounds/sound_store.h"

namespace zr::sounds {

// `store` must outlive the table (SOUND_INDEX() in the app).
void register_custom_sound_rows(cmd::CommandTable& table, SoundStore& store);

}  // namespace zr::sounds
