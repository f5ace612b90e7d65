#pragma once
// The image cache's folder on disk: reading a thumbnail back (and marking it
// used), storing a new one atomically, and keeping the folder's size in
// bounds by dropping the least recently used files. Every call blocks and
// none reports an error: a failure is a miss, or a thumbnail not kept. Run
// them on the blocking pool.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zr::small_images {

// A prune deletes only above the high mark, and then down to the low one, so
// that one prune frees room for many writes.
inline constexpr std::uint64_t IMAGE_CACHE_HIGH_WATER_BYTES = 100'663'296;  // 96 MiB
inline constexpr std::uint64_t IMAGE_CACHE_LOW_WATER_BYTES = 67'108'864;    // 64 MiB
// The first write of a process prunes, then every 32nd after it.
inline constexpr std::uint64_t IMAGE_CACHE_PRUNE_EVERY = 32;

struct CachedImage {
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;  // "image/jpeg" or "image/png", static text
};

// "image/jpeg" or "image/png" by the leading bytes; nothing for anything else.
std::optional<std::string_view> cached_image_type(std::span<const std::uint8_t> bytes) noexcept;

// Successful writes of this process; never persisted.
std::atomic<std::uint64_t>& IMAGE_CACHE_WRITES();

// The whole file when it starts like a JPEG or PNG file; then its last-write
// time becomes now (nothing else of it changes). A file with other content is
// deleted; a file that cannot be read is left alone. Either is a miss.
std::optional<CachedImage> read_cached_image(const std::filesystem::path& file);

// A seam for tests: called with the complete temporary file just before it is
// renamed into place.
struct CacheWriteHooks {
  std::function<void(const std::filesystem::path& temp)> before_rename;
};

// Creates the folder when missing, writes a temporary file beside `file` and
// renames it over `file`, so that the name only ever holds a complete picture.
// The temporary name carries the process id and a number of its own, so two
// writers of one key never share one. A failure leaves neither file behind.
void write_cached_image(const std::filesystem::path& folder, const std::filesystem::path& file,
                        std::span<const std::uint8_t> bytes, const CacheWriteHooks& hooks = {});

// Deletes files of any extension but "img", then, when the remaining files
// total more than the high mark, the least recently written until the total
// is at most the low mark. Folders and links are left alone.
void prune_image_cache(const std::filesystem::path& folder);

}  // namespace zr::small_images
