// exchange-sim --scenario FILE --run-dir DIR [--ports fixed|auto]
//
// Writes DIR/ca.pem, DIR/server-cert.pem, DIR/update-key.pub and DIR/ports.json, prints one JSON
// ready line on stdout, and serves until SIGTERM or until stdin closes.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "crypto_events.h"
#include "crypto_targets.h"
#include "maker.h"
#include "scenario.h"
#include "server.h"

namespace {

// 64 is the conventional exit status for a bad command line (EX_USAGE). It stays apart from 1, 2
// and 3, which main returns for later failures.
int usage() {
  std::cerr << "usage: exchange-sim --scenario FILE --run-dir DIR [--ports fixed|auto]\n";
  return 64;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  // Readers poll for these files: write aside, then rename into place.
  const auto tmp = path.string() + ".tmp";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the rename.
    // Otherwise a reader could open the final name while text is still buffered.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  std::error_code ec;
  // The error_code overload reports a failed rename as a return value instead of throwing.
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_file, run_dir, ports_mode = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so an argument in last place is a usage error. This also keeps
    // the argv[++i] reads below in range.
    if (i + 1 >= argc) return usage();
    if (a == "--scenario")
      scenario_file = argv[++i];
    else if (a == "--run-dir")
      run_dir = argv[++i];
    else if (a == "--ports")
      ports_mode = argv[++i];
    else
      return usage();
  }
  if (scenario_file.empty() || run_dir.empty() || (ports_mode != "fixed" && ports_mode != "auto")) return usage();

  auto scenario = zr::sim::load_scenario(scenario_file);
  if (!scenario) {
    std::cerr << scenario.error() << "\n";
    return 2;
  }
  // The clock is read once, so both calls below place their times against the same start.
  const std::int64_t started_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  zr::sim::move_times_to_run(*scenario, started_ms);
  zr::sim::add_bulk_games(*scenario, started_ms);
  if (scenario->crypto_boards) {
    zr::sim::add_crypto_markets(*scenario);
    zr::sim::add_crypto_target_markets(*scenario);
  }
  auto certs = zr::sim::make_run_certificates();
  if (!certs) {
    std::cerr << certs.error() << "\n";
    return 1;
  }
  // Filled in fixed mode alone; in auto mode the server gets a null pointer instead of this table.
  zr::sim::Ports fixed;
  if (ports_mode == "fixed") {
    auto table = zr::sim::fixed_ports();
    if (!table) {
      std::cerr << table.error() << "\n";
      return 1;
    }
    fixed = *table;
  }
  // Block SIGTERM before any thread starts so only the waiter below takes it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGINT);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);

  auto server = zr::sim::Server::start(*scenario, *certs, ports_mode == "fixed" ? &fixed : nullptr);
  if (!server) {
    std::cerr << server.error() << "\n";
    return 3;
  }
  const auto p = (*server)->ports();
  const std::string ports_json = zr::sim::ports_json(p);
  // The sim names the back end reaches through connect-to (the certificate carries them).
  const std::string names = zr::sim::hosts_json(p);
  const std::filesystem::path dir(run_dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The operands run left to right and stop at the first failure, so ports.json comes last:
  // whoever sees it finds the certificate and key files already in place.
  if (!write_file(dir / "ca.pem", certs->ca_pem) || !write_file(dir / "server-cert.pem", certs->server_cert_pem) ||
      !write_file(dir / "update-key.pub", (*server)->release_public_key()) ||
      !write_file(dir / "ports.json",
                  "{\"host\":\"localhost\",\"hosts\":" + names + ",\"ports\":" + ports_json + "}\n")) {
    std::cerr << "run dir " << run_dir << ": cannot write files\n";
    return 1;
  }
  // Printed after the files exist, and std::endl flushes it, so a parent reading a pipe gets the
  // line at once.
  std::cout << "{\"event\":\"ready\",\"host\":\"localhost\",\"hosts\":" << names << ",\"ports\":" << ports_json << "}"
            << std::endl;

  zr::sim::Server* srv = server->get();
  // sigwait takes the blocked signal as an ordinary call, so stop() runs in a normal thread and
  // not inside a signal handler.
  std::thread([srv, term] {
    int sig = 0;
    sigwait(&term, &sig);
    srv->stop();
  }).detach();
  // Input is read and thrown away; fread returns 0 at end of file or on an error. A run started
  // with stdin from /dev/null therefore stops at once.
  std::thread([srv] {
    char buf[256];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    srv->stop();
  }).detach();
  srv->run();
  std::cerr << "exchange-sim: stopped\n";
  return 0;
}
