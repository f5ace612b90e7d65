#pragma once
// custom_sound_put, custom_sound_list and custom_sound_delete as rows of the
// command table: synchronous, on the main thread, over one store.

#include "commands/command_table.h"
#include "custom_sounds/sound_store.h"

namespace zr::sounds {

// `store` must outlive the table; the bodies read it when they run.
cmd::RowList custom_sound_rows(SoundStore* store);

}  // namespace zr::sounds
