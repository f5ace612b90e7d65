#pragma once
// Whole writes to a file descriptor, and a rename in a folder made durable:
// the new directory entry reaches the disk.

#include <filesystem>
#include <string_view>

namespace zr {

// Flushes the folder itself; false when it cannot be opened or flushed.
bool sync_folder(const std::filesystem::path& folder);

// Writes every byte, going on after interrupted and partial writes; false on
// the first failure (errno tells which).
bool write_all(int fd, std::string_view bytes);

}  // namespace zr
