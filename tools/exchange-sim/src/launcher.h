#pragma once
// Starts the simulator executable as a child on free ports and stops it:
// for test fixtures, benchmarks and anything else that needs a run of its
// own. The child's stdin is a pipe it watches, so it ends with its parent.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scenario.h"

namespace zr::sim {

struct SimPorts {
  int ws = 0, gamma = 0, clob = 0, control = 0, data = 0;
  int gateway = 0, identity = 0, aux = 0, site = 0, relayer = 0, rpc = 0, status = 0;
  int livedata = 0, live = 0, widgets = 0;
  int rpc2 = 0, rpc3 = 0;
};

class SimProcess {
 public:
  // Writes `scenario` to a fresh run folder and starts `binary` on it; null
  // (with the reason in `error`) when no ready line comes.
  static std::unique_ptr<SimProcess> start(const std::string& binary, const Json& scenario,
                                           std::string* error = nullptr,
                                           const std::vector<std::string>& extra_args = {});
  ~SimProcess();

  const SimPorts& ports() const { return ports_; }
  const std::string& run_dir() const { return run_dir_; }
  std::string ca_pem() const;
  void close_stdin();
  void terminate();
  // Exit code once the process ends within `timeout_ms`, else nullopt.
  std::optional<int> wait_exit(int timeout_ms);
  std::string stderr_text() const;

 private:
  SimProcess() = default;
  int pid_ = -1;
  int stdin_fd_ = -1;
  SimPorts ports_;
  std::string run_dir_;
};

// Runs the executable to completion (for start-up failures).
struct RunResult {
  int exit_code = -1;
  std::string out, err;
};
RunResult run_sim(const std::string& binary, const std::vector<std::string>& args, int timeout_ms = 5000);

}  // namespace zr::sim
