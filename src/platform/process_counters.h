#pragma once
// Counters of this process for the journal's heartbeats and environment
// records. Each is optional: a counter that cannot be read is absent.
//
// How the counters map onto Linux:
// - private memory: RssAnon + VmSwap of /proc/self/status, the anonymous
//   memory the process owns in RAM or swap. It is the closest Linux figure to
//   a commit charge: file-backed pages (code, mapped files) are left out, as
//   they are there.
// - handles: the entries of /proc/self/fd (open file descriptors).
// - threads: "Threads:" of /proc/self/status, this process only.
// - graphics and window-system object counts have no Linux form: they are
//   always absent (a count of 0, which the records write as null).

#include <cstdint>
#include <optional>
#include <string_view>

namespace zr::platform {

struct ProcessCounters {
  std::optional<std::uint64_t> private_bytes;
  std::optional<std::uint64_t> handles;
  std::optional<std::uint64_t> threads;
};

class ProcessCounterSource {
 public:
  virtual ~ProcessCounterSource() = default;
  virtual ProcessCounters read() const = 0;
};

// Reads /proc/self.
const ProcessCounterSource& linux_process_counters();

// The private bytes and thread count out of a /proc/<pid>/status text.
// Private bytes need RssAnon; a missing VmSwap counts as 0.
ProcessCounters parse_proc_status(std::string_view status);

class FakeProcessCounters final : public ProcessCounterSource {
 public:
  ProcessCounters counters;
  ProcessCounters read() const override { return counters; }
};

}  // namespace zr::platform
