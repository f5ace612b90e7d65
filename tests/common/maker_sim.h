#pragma once
// A run of the exchange simulator for the maker clients' tests: the maker's
// names reached on its loopback ports as a sim build reaches them, only the
// run's CA trusted, and its control port for knobs and what it received.
// Needs ZR_SIM_BINARY and ZR_SIM_SCENARIO, and libcurl.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/window_rules.h"
#include "launcher.h"
#include "tennis_net/net_client.h"

namespace zr::test {

// A call of a simulator run's control port over its CA; the JSON answer
// (null when there is none).
inline nlohmann::json control_call(const std::string& ca, int port, const char* method, const std::string& path,
                                   const std::string& body = {}) {
  CURL* c = curl_easy_init();
  const std::string url = "https://localhost:" + std::to_string(port) + path;
  curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  std::string got;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t n, std::size_t m, void* out) {
        static_cast<std::string*>(out)->append(d, n * m);
        return n * m;
      });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  const CURLcode code = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (code != CURLE_OK) return nullptr;
  return nlohmann::json::parse(got, nullptr, false);
}

class MakerSim {
 public:
  // Null, with the reason in `error`, when the simulator does not start.
  static std::unique_ptr<MakerSim> start(std::string* error) {
    std::ifstream in(ZR_SIM_SCENARIO);
    auto process = sim::SimProcess::start(ZR_SIM_BINARY, nlohmann::json::parse(in), error);
    if (!process) return nullptr;
    auto run = std::unique_ptr<MakerSim>(new MakerSim);
    run->process_ = std::move(process);
    std::ifstream ports(run->process_->run_dir() + "/run/ports.json");
    const auto table = nlohmann::json::parse(ports);
    for (const auto& [name, port] : table["hosts"].items())
      run->options_.connect_to.push_back(name + ":443:127.0.0.1:" + std::to_string(port.get<int>()));
    run->options_.ca_pem = run->process_->ca_pem();
    run->control_port_ = table["ports"]["control"].get<int>();
    return run;
  }

  std::string output() const { return process_->stderr_text(); }
  const std::string& run_dir() const { return process_->run_dir(); }

  // The transport settings of a sim build's maker clients.
  const tennis_net::NetClientOptions& client_options() const { return options_; }

  // A control-port call; its JSON answer (null when there is none).
  nlohmann::json control(const char* method, const std::string& path, const std::string& body = {}) const {
    return control_call(*options_.ca_pem, control_port_, method, path, body);
  }

  // Arms a request knob; false when the simulator refused it.
  bool knob(const nlohmann::json& k) const { return control("POST", "/knobs", k.dump()).contains("id"); }
  void clear_knobs() const { control("DELETE", "/knobs"); }

  // The newest request the service received, as the control port lists it.
  nlohmann::json last_received(const std::string& service) const {
    const auto j = control("GET", "/received-http?service=" + service);
    if (!j.is_object() || j["requests"].empty()) return nullptr;
    return j["requests"].back();
  }

  // A received request's header value by name in any case; none when absent.
  static std::optional<std::string> header_of(const nlohmann::json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
      std::string n = h[0].get<std::string>();
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (n == name) return h[1].get<std::string>();
    }
    return std::nullopt;
  }

 private:
  MakerSim() = default;
  std::unique_ptr<sim::SimProcess> process_;
  tennis_net::NetClientOptions options_;
  int control_port_ = 0;
};

// One command's answer through a dispatcher over `rows`, called by the main
// window of the app page, its tasks run inline.
struct CommandReply {
  bool ok = false;
  std::string text;
};

inline CommandReply dispatch_once(cmd::RowList rows, const char* command, const nlohmann::json& args) {
  struct InlineRuntime final : cmd::TaskRuntime {
    void spawn(std::function<void()> task) override { task(); }
  };
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  cmd::Dispatcher dispatcher(cmd::table_of(std::move(rows)), window_rules, std::make_shared<InlineRuntime>(),
                             [](std::function<void()> fn) { fn(); });
  std::optional<CommandReply> answer;
  shell::Reply reply([&answer](bool ok, std::string text) { answer = CommandReply{ok, std::move(text)}; });
  const shell::Caller caller{"main", "zentavrill://app/index.html", {}};
  json::Value payload = args;
  EXPECT_TRUE(dispatcher.dispatch(command, payload, caller, reply));
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(CommandReply{});
}

// A suite sharing one simulator run; the knobs a case arms end with it.
class MakerSimSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    sim_ = MakerSim::start(&error).release();
    ASSERT_NE(sim_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_, nullptr); }
  void TearDown() override { sim_->clear_knobs(); }

  static inline MakerSim* sim_ = nullptr;
};

}  // namespace zr::test
