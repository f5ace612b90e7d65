#pragma once
// The custom-sound store: the in-memory index behind one mutex, the sound
// files and index.json in <app data>/custom-sounds, and the three command
// bodies. The commands run on the main thread, the scheme on whatever thread
// the web view calls it on; both go through the one lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "custom_sounds/sounds.h"

namespace zr::sounds {

// Error codes, each the whole rejection text.
inline constexpr std::string_view kRestrictedWindow = "restricted_window";
inline constexpr std::string_view kEmptyFile = "empty_file";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kUnsupportedFormat = "unsupported_format";
inline constexpr std::string_view kTooMany = "too_many";
inline constexpr std::string_view kWriteFailed = "write_failed";
inline constexpr std::string_view kNoStorageDir = "no_storage_dir";
inline constexpr std::string_view kLockPoisoned = "lock_poisoned";
inline constexpr std::string_view kBadId = "bad_id";

// The main window or a market window.
bool is_sound_window(std::string_view label) noexcept;

// The file operations of the store, replaceable so tests can fail each one.
class SoundFiles {
 public:
  virtual ~SoundFiles() = default;
  virtual bool make_dirs(const std::filesystem::path& dir) = 0;
  virtual std::optional<std::string> read(const std::filesystem::path& file) = 0;
  // Creates or truncates `file`, writes `bytes` and flushes them to the disk.
  virtual bool write_synced(const std::filesystem::path& file, std::string_view bytes) = 0;
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual bool remove(const std::filesystem::path& file) = 0;
  // Flushes the folder's entries, so a rename in it survives a power loss.
  virtual bool sync_folder(const std::filesystem::path& dir) = 0;
  // The names of the regular files in `dir`; empty when it cannot be read.
  virtual std::vector<std::string> file_names(const std::filesystem::path& dir) = 0;
};

std::shared_ptr<SoundFiles> real_sound_files();

struct SoundStoreDeps {
  // The application's data folder (…/com.zentavrill.ridivedaza), looked up on
  // every use; nothing when the system gives none.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  std::shared_ptr<SoundFiles> files;
  std::function<std::uint64_t()> now = unix_seconds_now;
};

class SoundStore {
 public:
  explicit SoundStore(SoundStoreDeps deps);

  Result<SoundMeta> put(std::string_view label, std::string_view name, std::span<const std::uint8_t> bytes);
  std::vector<SoundMeta> list(std::string_view label);
  // Deleting an id that is not stored succeeds and writes nothing.
  Status remove(std::string_view label, std::string_view id);

  // The stored file of a sound and its media type; nothing when the id is
  // unknown, its record names an extension the store never writes, or the
  // file cannot be read. Reads through a poisoned mark.
  struct Served {
    std::string body;
    std::string mime;
  };
  std::optional<Served> read_sound(std::string_view id);

  // Start-up: removes the sound files the index does not name and every
  // stray ".tmp" file, left by a process killed between the renames of a put
  // or between a delete's index write and its unlink. Does nothing while
  // index.json exists but cannot be read as JSON, so no sound is lost to a
  // damaged index.
  void remove_orphans();

  std::optional<std::filesystem::path> sounds_dir() const;
  std::optional<std::filesystem::path> sound_index_path() const;
  bool poisoned() const noexcept;

 private:
  class Guard;
  SoundIndexMap load_sound_index();
  Status write_sound_index();
  Status write_sound_file(const std::filesystem::path& dir, const std::string& file_name,
                          std::span<const std::uint8_t> data);

  SoundStoreDeps deps_;
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  std::optional<SoundIndexMap> index_;  // under mu_; loaded by the first user
};

// What the application's store works over: the real files, in the
// application data folder.
SoundStoreDeps real_sound_store_deps();

}  // namespace zr::sounds
