// Marker secrets go through every back-end path that touches them, the
// stream subscribe against a run of the exchange simulator included; then
// every file written under the test's own data and cache folders, everything
// printed to standard output and error, every command answer and every event
// a window received is searched
// for each marker in every form a careless line could give it: lower case,
// upper case, with and without "0x", and in base64.

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/async/runtime.h"
#include "common/maker_sim.h"
#include "common/redaction.h"
#include "crash_report/journal.h"
#include "crash_report/panic.h"
#include "launcher.h"
#include "main/app_commands.h"
#include "platform/credential_store_fake.h"
#include "platform/platform.h"
#include "secrets_bundle/relayer_rows.h"
#include "secrets_bundle/secrets_bundle.h"
#include "signer/signer_state.h"
#include "sim_scenario.h"
#include "streams/block_on.h"
#include "streams/channel_task.h"
#include "streams/debug_state.h"
#include "streams/diag.h"
#include "streams/registry.h"
#include "streams/subscription.h"
#include "streams/wire.h"
#include "test_runtime.h"
#include "ws_connect/connect.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// A valid test key and texts shaped like the exchange's credentials.
constexpr const char* kPrivateKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kApiKey = "7f3c2e1a-9b8d-4c6e-a5f4-3d2c1b0a9e8f";
constexpr const char* kApiSecret = "c2VjcmV0LW1hcmtlci1mb3ItdGhlLWxlYWstc2Nhbg==";
constexpr const char* kPassphrase = "b1d4e6f80a2c4e6f8a0c2e4f6a8c0e2f4a6c8e0a2c4e6f8a0c2e4f6a8c0e2f4a";
constexpr const char* kSessionToken = "sess.eyJ3YWxsZXQiOiJtYXJrZXIifQ.Zx81qLm0PzT4kWv9";
// The maker's identity refresh cookie (stored, then one the service sets)
// and the aux host's bearer, sent to the simulator through both doors.
constexpr const char* kRefreshValue = "zvr-marker-3b7f0e9a4c21d8";
constexpr const char* kRefreshFromService = "zvr-marker-given-5e8a1c3f70b2";
constexpr const char* kAuxToken = "aux-marker-token-9c4e2a7b1d60";

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string cased(std::string s, int (*f)(int)) {
  for (char& c : s) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return s;
}

struct Needle {
  std::string marker;  // which secret, for the report
  std::string form;
};

// The base64 characters that `form` alone decides when it starts `shift`
// bytes into a longer encoded text: the characters shared with the bytes
// before or after it are left out, so the form is found at any position.
std::string base64_core(const std::string& form, std::size_t shift) {
  std::string enc = base64(std::string(shift, '\0') + form);
  while (!enc.empty() && enc.back() == '=') enc.pop_back();
  const std::size_t bits = 8 * (shift + form.size());
  if (bits % 6 != 0 && !enc.empty()) enc.pop_back();
  const std::size_t skip = (8 * shift + 5) / 6;
  return enc.size() > skip ? enc.substr(skip) : std::string();
}

// Every form each marker is searched in.
std::vector<Needle> needles() {
  std::vector<Needle> out;
  for (std::string m :
       {kPrivateKey, kApiKey, kApiSecret, kPassphrase, kSessionToken, kRefreshValue, kRefreshFromService, kAuxToken}) {
    const std::string bare = m.rfind("0x", 0) == 0 ? m.substr(2) : m;
    for (const std::string& base : {bare, "0x" + bare}) {
      for (const std::string& form : {base, cased(base, ::tolower), cased(base, ::toupper)}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
          Needle n{m, shift == 3 ? form : base64_core(form, shift)};
          // A form already listed (an all-digit key cased) would report twice.
          const bool seen = std::any_of(out.begin(), out.end(), [&](const Needle& o) { return o.form == n.form; });
          if (!seen) out.push_back(std::move(n));
        }
      }
    }
  }
  return out;
}

// Standard output and error into files for the length of the test.
class CapturedStreams {
 public:
  explicit CapturedStreams(const fs::path& dir) : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    EXPECT_TRUE(std::freopen(out_.c_str(), "w", stdout));
    EXPECT_TRUE(std::freopen(err_.c_str(), "w", stderr));
  }
  ~CapturedStreams() { restore(); }
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

 private:
  fs::path out_, err_;
  int saved_out_ = -1, saved_err_ = -1;
};

struct Queue {
  std::deque<std::function<void()>> items;
  void drain() {
    while (!items.empty()) {
      auto fn = std::move(items.front());
      items.pop_front();
      fn();
    }
  }
};

struct QueuedRuntime final : cmd::TaskRuntime {
  Queue& queue;
  explicit QueuedRuntime(Queue& q) : queue(q) {}
  void spawn(std::function<void()> task) override { queue.items.push_back(std::move(task)); }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where each text came from, for the failure message.
using Places = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> hits_in(const Places& places) {
  std::vector<std::string> hits;
  const auto forms = needles();
  for (const auto& [where, text] : places)
    for (const auto& n : forms)
      if (text.find(n.form) != std::string::npos) hits.push_back(where + ": holds " + n.marker + " as " + n.form);
  return hits;
}

// The windows of the shell as the stream code sees them: every label open,
// every event recorded.
class RecordingWindows final : public streams::StreamWindows {
 public:
  bool window_open(std::string_view) const override { return true; }
  bool is_window_closing(std::string_view) const override { return false; }
  void forget_closing_window(std::string_view) override {}
  std::vector<std::string> window_labels() const override { return {"main"}; }
  bool has_web_window(std::string_view) const override { return true; }
  void emit(std::string_view label, std::string event_name, std::string payload_json) override {
    {
      std::lock_guard lock(m_);
      events_.emplace_back("event " + event_name + " to " + std::string(label), std::move(payload_json));
    }
    changed_.notify_all();
  }
  // Waits until some event's payload holds `text`.
  bool wait_for_payload(std::string_view text, std::chrono::seconds limit) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, limit, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [&](const auto& e) { return e.second.find(text) != std::string::npos; });
    });
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(m_);
    return events_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// The subscribe command's body with the stored session's credentials, the
// real channel tasks against the simulator, the diagnostics, then the stop.
void subscribe_against_the_simulator(Places& places, app::AppServices& services) {
  std::string error;
  // The exchange names an order's owner by its API key, and every event the
  // engine makes for this channel would echo the key: the exchange's data,
  // not a leak. So the channel hears a raw order line of another owner
  // instead, and any marker seen in an event came from this program.
  auto scenario = streams::testing::channel_scenario(nlohmann::json::array(), 0, {kApiKey, kApiSecret, kPassphrase});
  scenario["raw_user_messages"] = nlohmann::json::array({{{"at_ms", 0},
                                                          {"message",
                                                           {{"event_type", "order"},
                                                            {"id", "o2"},
                                                            {"market", "0xc1"},
                                                            {"asset_id", "t1"},
                                                            {"owner", "another-owner"}}}}});
  auto sim = sim::SimProcess::start(ZR_SIM_BINARY, scenario, &error);
  ASSERT_TRUE(sim) << error;
  ASSERT_TRUE(ws_connect::add_trusted_ca(sim->ca_pem()).ok());
  const std::string sim_base = "wss://127.0.0.1:" + std::to_string(sim->ports().ws);

  ws_connect::testing::TestRuntime connector;
  async::Runtime runtime;
  RecordingWindows windows;
  streams::StreamOutlet outlet{windows};
  streams::StreamTaskEnv env{&outlet, &services.stream_registry, &streams::stream_console(), &connector.rt, {}};
  // The exchange's own addresses, sent to the simulator by path.
  streams::StreamManager manager{services.stream_registry, windows,
                                 [&](streams::ChannelTaskRequest req) {
                                   req.url = sim_base + req.url.substr(req.url.find("/ws/"));
                                   return streams::start_stream_task(runtime.executor(), env, std::move(req));
                                 },
                                 services.stream_gate, services.scope_locks};
  const auto update = [&](std::vector<std::string> assets, std::vector<std::string> markets, const char* what) {
    streams::SubscribeRequest req;
    req.scope = "main";
    req.asset_ids = std::move(assets);
    req.condition_ids = std::move(markets);
    auto answer =
        streams::block_on(runtime.executor(), streams::update_stream_subscription(manager, "main", true, req));
    ASSERT_TRUE(answer.has_value()) << what;
    places.emplace_back(what, *answer ? **answer : "err " + answer->error());
  };

  update({"t1", "t2"}, {"0xc1"}, "answer of the stream subscribe");
  // The user order comes only after the simulator accepted the credentials.
  EXPECT_TRUE(windows.wait_for_payload("another-owner", std::chrono::seconds(20)));
  EXPECT_TRUE(windows.wait_for_payload("book", std::chrono::seconds(20)));
  places.emplace_back("subscription diagnostics", streams::debug_subscription_state(services.stream_registry).dump());
  update({}, {}, "answer of the stream stop");
  for (auto& e : windows.events()) places.push_back(std::move(e));
}

TEST(LeakScan, NoMarkerSecretLeavesThePathsThatHandleIt) {
  const fs::path root = fs::temp_directory_path() / ("zr-leak-scan-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const char* d : {"data", "cache", "captured"}) fs::create_directories(root / d);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  // The journal goes where start-up puts it: under the real data folder rule.
  journal::publish_journal_path(platform::make_linux_platform()->app_data_dir());

  Places places;
  {
    CapturedStreams captured(root / "captured");

    rules::MainWindowGone gone;
    rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
    auto store = std::make_shared<platform::FakeCredentialStore>();
    app::AppServices services{store, {.spawn = [](std::function<void()> body) { body(); }, .warn = {}, .now = {}}};
    secrets::NoWalletSignedIn no_wallet;
    app::ManagedStates states{std::make_shared<app::SignerState>(), std::make_shared<app::WindowSlotsState>()};
    Queue tasks, main_queue;
    // Both maker doors with the real client, against a run of the simulator by its sim names.
    std::string sim_error;
    auto maker = test::MakerSim::start(&sim_error);
    ASSERT_TRUE(maker) << sim_error;
    app::CommandDeps deps{states, services, no_wallet, store};
    deps.net.domains = {"zentavrill.test", "zentavrill-aux.test"};
    deps.net.app_version = "2.0.51";
    deps.net.make_client = [o = maker->client_options()] { return tennis_net::make_curl_net_client(o); };
    deps.identity.origin = "https://identity.zentavrill.test";
    deps.identity.make_client = [o = maker->client_options()] { return tennis_net::make_curl_net_client(o); };
    cmd::Dispatcher d(app::command_table(deps), window_rules, std::make_shared<QueuedRuntime>(tasks),
                      [&main_queue](std::function<void()> fn) { main_queue.items.push_back(std::move(fn)); });
    const shell::Caller main{"main", "zentavrill://app/index.html", "gone"};

    auto call = [&](const std::string& name, const nlohmann::json& args) {
      auto answer = std::make_shared<std::string>("unanswered");
      json::Value a = args;
      shell::Reply reply([answer](bool ok, std::string text) { *answer = (ok ? "ok " : "err ") + text; });
      ASSERT_TRUE(d.dispatch(name, a, main, reply)) << name;
      tasks.drain();
      main_queue.drain();
      places.emplace_back("answer of " + name, *answer);
    };
    const std::string digest(64, 'a');
    call("keychain_save_pk", {{"privateKey", kPrivateKey}});
    call("keychain_pk_address", nlohmann::json::object());
    call("signer_load_from_keychain", nlohmann::json::object());
    call("signer_address", nlohmann::json::object());
    call("signer_sign_hash", {{"digestHex", "0x" + digest}});
    call("signer_sign_personal_message", {{"messageHex", "0x48656c6c6f"}});
    call("signer_preview_address", {{"privateKey", kPrivateKey}});
    // Each malformed key raises a signer error, which must not quote it.
    call("signer_load", {{"privateKey", std::string(kPrivateKey) + "zz"}});
    call("signer_load", {{"privateKey", std::string(kPrivateKey).substr(2) + "g"}});
    call("keychain_save_pk", {{"privateKey", std::string(kPrivateKey) + "0"}});
    call("zentavrill_session_set", {{"token", kSessionToken}});
    call("set_ridivedaza_auth_session",
         {{"apiKey", kApiKey}, {"apiSecret", kApiSecret}, {"apiPassphrase", kPassphrase}});
    call("set_ridivedaza_auth_session", {{"apiKey", kApiKey}, {"apiSecret", ""}, {"apiPassphrase", kPassphrase}});
    subscribe_against_the_simulator(places, services);

    // The stored refresh value and aux bearer go to the maker's hosts; the
    // service then sets a new refresh value, which is stored.
    ASSERT_TRUE(secrets::mutate_bundle(services.secrets, [](secrets::SecretsBundle& b) -> Result<secrets::Write> {
      b.refresh = SecretString(kRefreshValue);
      b.ridi_token = SecretString(kAuxToken);
      return secrets::Write::save;
    }));
    ASSERT_TRUE(
        maker->knob({{"action", "set_cookie"},
                     {"service", "identity"},
                     {"path", "/wallets/lookup"},
                     {"values", {std::string("zv_refresh=") + kRefreshFromService + "; Path=/auth; HttpOnly"}}}));
    call("zentavrill_api_request", {{"method", "GET"},
                                    {"url", "https://identity.zentavrill.test/wallets/lookup?address=0x1"},
                                    {"includeRefreshCookie", true}});
    call("zentavrill_api_request", {{"method", "POST"},
                                    {"url", "https://identity.zentavrill.test/auth/trader/siwe/nonce"},
                                    {"headers", {{"Authorization", std::string("Bearer ") + kAuxToken}}},
                                    {"body", "{}"},
                                    {"includeRefreshCookie", true}});
    call("net_request", {{"method", "GET"}, {"url", "https://aux.zentavrill-aux.test/tennis"}});
    call("net_request", {{"method", "POST"}, {"url", "https://aux.zentavrill-aux.test/tennis"}, {"body", "{}"}});
    const auto refresh_now =
        secrets::mutate_bundle(services.secrets, [](secrets::SecretsBundle& b) -> Result<secrets::Write> {
          EXPECT_TRUE(b.refresh && b.refresh->view() == kRefreshFromService);
          return secrets::Write::skip;
        });
    EXPECT_TRUE(refresh_now);
    for (const char* service : {"identity", "aux"})
      places.emplace_back(std::string("simulator's received ") + service,
                          maker->control("GET", std::string("/received-http?service=") + service).dump());
    places.emplace_back("simulator's output", maker->output());
    for (const auto& entry : fs::recursive_directory_iterator(maker->run_dir()))
      if (entry.is_regular_file())
        places.emplace_back("simulator run " + entry.path().string(), read_all(entry.path()));

    // What the subscription diagnostics show of the user channel's subscribe.
    streams::StreamParams params;
    params.user_url = "wss://ws.ridivedaza.com/ws/user";
    params.condition_ids = {"0x01"};
    params.api_key = SecretString(kApiKey);
    params.api_secret = SecretString(kApiSecret);
    params.api_passphrase = SecretString(kPassphrase);
    const auto shown = streams::build_user_subscribe_redacted(params);
    ASSERT_TRUE(shown);
    places.emplace_back("redacted user subscribe", *shown);
    places.emplace_back("secret preview", streams::secret_preview(kApiSecret));
    places.emplace_back("redacted secret", streams::redact_secret(kPassphrase));
    streams::record_frame_stats(services.stream_registry, "leak-scan", "user",
                                std::string(R"({"auth":{"secret":")") + kApiSecret + "\"}}",
                                std::chrono::system_clock::now());

    // A panic whose message carries the key, and a crash event full of it.
    app::FatalInfo fatal{std::string("signing failed for ") + kPrivateKey, "leak_scan_test.cpp", 1};
    journal::record_panic(fatal);
    nlohmann::json event = {
        {"message", std::string("pk=") + kPrivateKey},
        {"extra", {{"key", cased(kPrivateKey, ::toupper)}, {"bare", std::string(kPrivateKey).substr(2)}}}};
    places.emplace_back("scrubbed crash event", journal::scrub_crash_event(event).dump());
    // Records built from the page's objects: the key as a member name, in a
    // breadcrumb's data and in a journal record, at different depths.
    nlohmann::json breadcrumbs = {
        {"breadcrumbs",
         {{{"message", "wallet"}, {"data", {{kPrivateKey, 1}, {cased(kPrivateKey, ::toupper), {{"x", 2}}}}}}}}};
    places.emplace_back("scrubbed breadcrumbs", journal::scrub_crash_event(breadcrumbs).dump());
    journal::append_journal_record(
        {{"ev", "leak-scan"}, {"phases", {{std::string(kPrivateKey).substr(2), 12}, {"nested", {{kPrivateKey, 3}}}}}});

    call("clear_ridivedaza_auth_session", nlohmann::json::object());
    call("keychain_clear_pk", nlohmann::json::object());
    call("signer_clear", nlohmann::json::object());
    captured.restore();
  }

  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    places.emplace_back(fs::relative(entry.path(), root).string(), read_all(entry.path()));
  }
  // The panic record and the two captured streams, at the least.
  EXPECT_GE(files, 3u);
  const auto hits = hits_in(places);
  std::string report;
  for (const auto& h : hits) report += h + "\n";
  EXPECT_TRUE(hits.empty()) << report;
  journal::publish_journal_path(std::nullopt);
  fs::remove_all(root);
}

// The scan itself: a marker planted in any of its forms is found, and named
// with where it was.
TEST(LeakScan, FindsAPlantedMarkerInEveryForm) {
  const std::string key = std::string(kPrivateKey).substr(2);
  const std::vector<std::string> planted = {
      std::string("log: ") + kPrivateKey,
      "log: " + key,
      "log: 0X" + cased(key, ::toupper),
      "log: " + base64(std::string("x") + kApiSecret + "!"),  // at another alignment
      "log: " + base64(kSessionToken),
      std::string("{\"k\":\"") + kPassphrase + "\"}",
  };
  for (const auto& text : planted) {
    const auto hits = hits_in({{"line", text}});
    EXPECT_FALSE(hits.empty()) << text;
    if (!hits.empty()) {
      EXPECT_EQ(hits.front().rfind("line: holds ", 0), 0u) << hits.front();
    }
  }
  EXPECT_TRUE(hits_in({{"line", "address 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23"}}).empty());
}

}  // namespace
}  // namespace zr
