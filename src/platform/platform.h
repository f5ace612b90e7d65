#pragma once
// The operating-system layer: one interface, a Linux implementation and a
// fake for tests. Feature code asks this, never the OS directly.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::platform {

inline constexpr std::string_view kAppIdentifier = "com.zentavrill.ridivedaza";

// An exclusive lock on a file, held until destroyed. Built on flock(), whose
// locks belong to the open file: two opens in one process conflict, and
// closing some other descriptor of the same file does not drop the lock.
class FileLock {
 public:
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // One attempt, never waits: fails when another holder has it.
  static Result<FileLock> try_acquire(const std::filesystem::path& path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Names the calling thread. Linux keeps 15 bytes of a thread name: the name
// is cut there (at a UTF-8 boundary) and the full name goes to the log line.
void set_current_thread_name(std::string_view name);
std::string current_thread_name();

class Platform {
 public:
  virtual ~Platform() = default;
  // The application's data folder: $XDG_DATA_HOME (else ~/.local/share) plus
  // the identifier. Absent when neither can be had.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
  virtual std::optional<std::string> env(std::string_view name) const = 0;
};

// Reads the real environment.
std::unique_ptr<Platform> make_linux_platform();

// The data folder rule on its own, over any environment lookup.
std::optional<std::filesystem::path> app_data_dir_from(const std::optional<std::string>& xdg_data_home,
                                                       const std::optional<std::string>& home);

// For tests: an environment given as a map.
class FakePlatform final : public Platform {
 public:
  std::map<std::string, std::string, std::less<>> environment;
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::optional<std::string> env(std::string_view name) const override;
};

}  // namespace zr::platform
