/*
 * Provides an exclusive file lock, thread names within the kernel's limit, and the data folder
 * derived from the environment. A lock lives as long as one descriptor: try_acquire opens and
 * locks it, moves hand it on, and the destructor closes it. The real and the fake platform differ
 * only in how they look up a variable; both pass the same two to app_data_dir_from, so tests
 * exercise the real folder rule.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/platform.h"

namespace zr::platform {

// The source is left with -1, so only one object ever closes the descriptor.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this check a self-assignment would close the held descriptor and drop the lock.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the flock
}

Result<FileLock> FileLock::try_acquire(const std::filesystem::path& path) {
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold the
  // lock after this process let go.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot open lock file " + path.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The error number is saved first because close may overwrite it.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return fail("lock file " + path.string() + " is held elsewhere");
    return fail("cannot lock " + path.string() + ": " + std::strerror(e));
  }
  return FileLock(fd);
}

void set_current_thread_name(std::string_view name) {
  // With 14 ASCII letters followed by a two-byte character, the cut at 15 bytes splits that
  // character. The loop sees a continuation byte next and drops one byte, leaving 14.
  std::string cut(name.substr(0, 15));
  // Never leave half of a UTF-8 sequence at the end.
  while (!cut.empty() && cut.size() < name.size() && (static_cast<unsigned char>(name[cut.size()]) & 0xC0) == 0x80)
    cut.pop_back();
  if (cut.size() < name.size()) std::clog << "[thread] " << cut << " is " << name << "\n";
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buf[16] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

std::optional<std::filesystem::path> app_data_dir_from(const std::optional<std::string>& xdg_data_home,
                                                       const std::optional<std::string>& home) {
  // Relative values are invalid by the base-directory rules and are ignored.
  if (xdg_data_home && !xdg_data_home->empty() && (*xdg_data_home)[0] == '/')
    return std::filesystem::path(*xdg_data_home) / kAppIdentifier;
  if (home && !home->empty() && (*home)[0] == '/')
    return std::filesystem::path(*home) / ".local" / "share" / kAppIdentifier;
  return std::nullopt;
}

namespace {

class LinuxPlatform final : public Platform {
 public:
  std::optional<std::filesystem::path> app_data_dir() const override {
    return app_data_dir_from(env("XDG_DATA_HOME"), env("HOME"));
  }
  std::optional<std::string> env(std::string_view name) const override {
    // A string_view need not end in a zero byte, which getenv requires, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
};

}  // namespace

std::unique_ptr<Platform> make_linux_platform() { return std::make_unique<LinuxPlatform>(); }

std::optional<std::filesystem::path> FakePlatform::app_data_dir() const {
  return app_data_dir_from(env("XDG_DATA_HOME"), env("HOME"));
}

std::optional<std::string> FakePlatform::env(std::string_view name) const {
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

}  // namespace zr::platform
