#pragma once
// Makes a rename in a folder durable: the new directory entry reaches the disk.

#include <filesystem>

namespace zr {

// Flushes the folder itself; false when it cannot be opened or flushed.
bool sync_folder(const std::filesystem::path& folder);

}  // namespace zr
