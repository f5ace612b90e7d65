/*
 * Reads this process's memory, thread and descriptor counts from /proc/self. The status file is
 * loaded whole and parse_proc_status picks numbers out of the text, so parsing can run without
 * /proc; descriptors are counted from a directory listing. The two sources are independent: when
 * one cannot be read, its counters stay absent and the other's are still filled in.
 */
#include "platform/process_counters.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace zr::platform {
namespace {

// The number after `key` on its line ("RssAnon:\t  1234 kB"), in its own unit.
std::optional<std::uint64_t> status_number(std::string_view status, std::string_view key) {
  std::size_t at = 0;
  while (at < status.size()) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    // The key carries its colon and must stand at the start of a line, so a longer field name with
    // the same beginning does not match.
    if (line.substr(0, key.size()) == key) {
      line.remove_prefix(key.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      std::uint64_t v = 0;
      // Parsing stops at the first non-digit: "VmSwap:\t  12 kB" loses its key and blanks, and 12
      // is read from "12 kB".
      const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
      if (ec != std::errc() || p == line.data()) return std::nullopt;
      return v;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> read_small_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; end of file or another error ends the loop with
    // the text gathered so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<std::uint64_t> count_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  std::uint64_t n = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  // The directory stream's own descriptor is not one of the process's.
  return n > 0 ? n - 1 : 0;
}

class LinuxProcessCounters final : public ProcessCounterSource {
 public:
  ProcessCounters read() const override {
    ProcessCounters out;
    // This assignment replaces the whole record, so the handle count must be filled in after it.
    if (auto status = read_small_file("/proc/self/status")) out = parse_proc_status(*status);
    out.handles = count_fds();
    return out;
  }
};

}  // namespace

ProcessCounters parse_proc_status(std::string_view status) {
  ProcessCounters out;
  if (auto anon = status_number(status, "RssAnon:")) {
    const auto swap = status_number(status, "VmSwap:").value_or(0);
    // For example, 1000 kB anonymous and 24 kB swapped give 1024 * 1024 = 1048576 bytes.
    out.private_bytes = (*anon + swap) * 1024;  // the file gives kB
  }
  out.threads = status_number(status, "Threads:");
  return out;
}

const ProcessCounterSource& linux_process_counters() {
  static const LinuxProcessCounters source;
  return source;
}

}  // namespace zr::platform
