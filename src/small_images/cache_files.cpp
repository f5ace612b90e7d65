#include "small_images/cache_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "common/file_sync.h"
#include "small_images/image.h"

namespace zr::small_images {

namespace fs = std::filesystem;

namespace {

std::optional<std::vector<std::uint8_t>> read_whole_file(const fs::path& file) {
  // Without an access-time update where the platform allows it (the owner's
  // files): a hit changes the last-write time and nothing else.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

// Sets the last-write time to now without touching the access time or the
// bytes. Opening for writing (no create, no truncate) is what the platform
// asks of a caller that changes a file's times.
void mark_used(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::futimens(fd, times);  // a file whose time stays old is only pruned sooner
  ::close(fd);
}

// The part after the last dot; none without a dot or with only a leading one.
std::optional<std::string_view> extension_of(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

struct CountedFile {
  struct timespec written;
  std::uint64_t size;
  std::string name;
};

bool older(const CountedFile& a, const CountedFile& b) noexcept {
  if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
  return a.written.tv_nsec < b.written.tv_nsec;
}

std::atomic<std::uint64_t> next_temp_number{0};

}  // namespace

std::optional<std::string_view> cached_image_type(std::span<const std::uint8_t> bytes) noexcept {
  const auto format = sniff(bytes);
  if (format == Format::jpeg) return "image/jpeg";
  if (format == Format::png) return "image/png";
  return std::nullopt;
}

std::atomic<std::uint64_t>& IMAGE_CACHE_WRITES() {
  static std::atomic<std::uint64_t> writes{0};
  return writes;
}

std::optional<CachedImage> read_cached_image(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  const auto type = cached_image_type(*bytes);
  if (!type) {
    (void)::unlink(file.c_str());  // not a picture: dropped so the next request fetches again
    return std::nullopt;
  }
  mark_used(file);
  return CachedImage{std::move(*bytes), *type};
}

void write_cached_image(const fs::path& folder, const fs::path& file, std::span<const std::uint8_t> bytes,
                        const CacheWriteHooks& hooks) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return;
  fs::path temp = file;
  temp.replace_extension("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(next_temp_number.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Flushed before the rename: after a crash the name holds the old picture
  // or the whole new one, never an empty or partial file.
  bool ok = write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && hooks.before_rename) hooks.before_rename(temp);
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    (void)::unlink(temp.c_str());  // a leftover is a foreign file the next prune deletes
    return;
  }
  if (IMAGE_CACHE_WRITES().fetch_add(1) % IMAGE_CACHE_PRUNE_EVERY == 0) prune_image_cache(folder);
}

void prune_image_cache(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  std::vector<CountedFile> counted;
  std::uint64_t total = 0;
  // Linux listings carry neither size nor time: one stat per entry, of the
  // entry itself, never of what a link points at.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    const auto ext = extension_of(name);
    if (ext && *ext != "img") {
      (void)::unlinkat(dir_fd, entry->d_name, 0);  // may be gone already, by another prune
      continue;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    counted.push_back({st.st_mtim, size, std::string(name)});
    total += size;
  }
  if (total > IMAGE_CACHE_HIGH_WATER_BYTES) {
    std::stable_sort(counted.begin(), counted.end(), older);
    for (const auto& file : counted) {
      if (total <= IMAGE_CACHE_LOW_WATER_BYTES) break;
      // A file that stays keeps its size in the total: newer ones go instead.
      if (::unlinkat(dir_fd, file.name.c_str(), 0) == 0) total -= file.size;
    }
  }
  ::closedir(dir);
}

}  // namespace zr::small_images
