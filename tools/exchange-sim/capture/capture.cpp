// Records what a market window receives while a script trades on a run of
// the simulator: the back end's own subscribe command and channel tasks (both
// channels, one scope), with a recording window in place of a web page. Every
// `stream-data` payload goes to the fixture in order, with its event name and
// label, for the interface's intake and user-channel tests.
//
//   exchange-sim-capture --script <script.json> --out <fixture.json>
//                        [--scenario <scenario.json>] [--sim <exchange-sim>]
//
// The script (docs/trading.md, "Capture"): {"market", "steps": [...]}; each step
// does one of
//   {"order": {"token", "side", "price", "size", "type"?}, "name"?}  a signed POST /order
//   {"cancel": name}                                               DELETE /order of a named order
//   {"control": "METHOD /path", "body"?}                           a control-port call ("$name" in
//                                                                  the body is that order's id)
// then, with "advance": n, runs n walk steps (n seconds of the scenario clock),
// and waits until the window has heard nothing for a moment.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/eip712.h"
#include "auth/levels.h"
#include "common/async/runtime.h"
#include "common/json.h"
#include "exchange_sim/signed_order.h"
#include "exchange_sim/sim_client.h"
#include "launcher.h"
#include "scenario.h"
#include "shell/event_names.h"
#include "signer/signer.h"
#include "streams/block_on.h"
#include "streams/channel_task.h"
#include "streams/delivery.h"
#include "streams/subscription.h"
#include "ws_connect/connect.h"

namespace {

using namespace zr;
using namespace std::chrono_literals;
using sim::Json;

// One string serves as the window's label, the subscription's scope and the only entry of
// window_labels, so the subscribe command and the recorder agree on who is listening.
constexpr const char* kLabel = "capture";

// One window that is always open: every event kept, the stream-data ones for
// the fixture.
class RecordingWindow final : public streams::StreamWindows {
 public:
  bool window_open(std::string_view) const override { return true; }
  bool is_window_closing(std::string_view) const override { return false; }
  void forget_closing_window(std::string_view) override {}
  std::vector<std::string> window_labels() const override { return {kLabel}; }
  bool has_web_window(std::string_view) const override { return true; }
  void emit(std::string_view label, std::string event_name, std::string payload_json) override {
    // Deliveries come in while main waits or polls on its own thread, so the mutex guards the
    // clock and the rows together.
    std::lock_guard lock(m_);
    // The time is taken before the name filter below, so an event that is not kept for the fixture
    // still restarts the quiet period that settle measures.
    last_ = std::chrono::steady_clock::now();
    ++heard_;
    if (event_name != shell::window_event_name(streams::kStreamDataEvent, label)) return;
    Json row = {{"event", event_name}, {"label", label}};
    // A payload that parses strictly is stored as its JSON value, so a JSON string is kept
    // decoded; one that does not parse is kept as raw text and nothing is dropped.
    row["payload"] = zr::json::parse_strict(payload_json).value_or(Json(payload_json));
    rows_.push_back(std::move(row));
    changed_.notify_all();
  }
  // Waits until a payload holds `text`.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    // The predicate runs once before any waiting, so a payload that came before the call counts
    // too. The result is false when the limit passes without a match.
    return changed_.wait_for(lock, limit, [&] {
      // Only payloads stored as strings are searched; one that was parsed into an object or array
      // is passed over.
      for (const Json& r : rows_)
        if (r["payload"].is_string() && r["payload"].get<std::string>().find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Returns once nothing has come for `quiet`, at most after `limit`.
  void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    // Silence is measured from the last event, not from the call: with a quiet of 300 ms and an
    // event 100 ms ago, the return comes about 200 ms later. Events that keep coming cannot hold
    // the caller past the limit by more than one sleep.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        // The inner block releases the lock before the sleep; holding it there would block emit,
        // and the silence would be of our own making.
        std::lock_guard lock(m_);
        if (std::chrono::steady_clock::now() - last_ >= quiet) return;
      }
      if (std::chrono::steady_clock::now() >= end) return;
      std::this_thread::sleep_for(20ms);
    }
  }
  // Returns a copy made under the lock, so the caller can write it out while events may still
  // arrive.
  Json rows() const {
    std::lock_guard lock(m_);
    return rows_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable changed_;
  // Starts at construction, so settle has a moment to measure from before the first event.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::size_t heard_ = 0;
  // Starts as an array, so a recording without events is written as [] and not as null.
  Json rows_ = Json::array();
};

// A file that cannot be opened and one that is not strict JSON give the same empty result; the
// callers name the path in their message.
std::optional<Json> read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  auto j = zr::json::parse_strict(s.str());
  if (!j) return std::nullopt;
  return *j;
}

// Returns the exit status, so main can report and leave in one return statement.
int give_up(const std::string& why) {
  std::fprintf(stderr, "exchange-sim-capture: %s\n", why.c_str());
  return 1;
}

// Thousandths of a dollar from "0.45"; base units of shares from "10" or "10.5".
std::optional<std::int64_t> decimal_units(const Json& v, int digits) {
  // Amounts must be JSON strings: a bare number such as 0.45 is refused, which keeps floating
  // point out of the order's amounts.
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  const auto dot = s.find('.');
  std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  // Too many places is an error and not a rounding: "0.4555" with three digits is refused, as is
  // ".5", which has no whole part.
  if (whole.empty() || static_cast<int>(frac.size()) > digits) return std::nullopt;
  // Padding the fraction to full width makes the joined digits the scaled integer: "0.45" with
  // three digits becomes "0" and "450", so 450; "10.5" with six becomes 10500000.
  frac.append(static_cast<std::size_t>(digits) - frac.size(), '0');
  // Signs and a second dot, which stays in the fraction, fail here, so a result is never negative.
  for (char c : whole + frac)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(whole + frac);
}

// The signed-in wallet. The ports are held by reference and must outlive it; creds and now_s start
// empty and have to be filled by main before level2 or post is called.
struct Trader {
  const sim::testing::SimPorts& ports;
  std::string ca;
  signer::ParsedKey key;
  std::string exchange;
  Json creds;
  // The run's answer to GET /time, read once; the level-1 message and each level-2 header set use
  // this same text.
  std::string now_s;

  // The signature covers time, method, path and body, so the body given here must be byte for byte
  // the text that is sent. The secret only makes the signature and is not itself a header.
  std::vector<std::pair<std::string, std::string>> level2(const std::string& method, const std::string& path,
                                                          const std::string& body) const {
    return {
        {"RIDI_ADDRESS", sim::auth::checksum_address(key.address)},
        {"RIDI_API_KEY", creds["apiKey"].get<std::string>()},
        {"RIDI_PASSPHRASE", creds["passphrase"].get<std::string>()},
        {"RIDI_TIMESTAMP", now_s},
        {"RIDI_SIGNATURE", *sim::auth::level2_signature(creds["secret"].get<std::string>(), now_s, method, path, body)},
        {"Content-Type", "application/json"}};
  }

  // The order id, or the reason it was refused.
  std::pair<std::string, std::string> post(const Json& step_order, int salt) const {
    // Price is read in thousandths and size in millionths. A missing field arrives as null, which
    // decimal_units refuses, so it ends in the bad-step answer below.
    const auto price = decimal_units(step_order.value("price", Json()), 3);
    const auto size = decimal_units(step_order.value("size", Json()), 6);
    const std::string side = step_order.value("side", "BUY");
    const auto token = sim::auth::parse_uint256(step_order.value("token", ""));
    if (!price || !size || !token || (side != "BUY" && side != "SELL"))
      return {"", "bad order step " + step_order.dump()};
    // Dividing by 1000 takes the price's scale out again: size "10" at "0.45" is 10000000 × 450 /
    // 1000 = 4500000, or 4.5 dollars in millionths. A remainder is cut off.
    const std::int64_t cash = *size * *price / 1000;
    sim::testing::OrderTerms terms;
    terms.token = step_order["token"].get<std::string>();
    terms.buy = side == "BUY";
    // The maker amount is what the trader gives: cash when buying, shares when selling. The taker
    // amount is the other side, so the two swap with the side.
    terms.maker_amount = terms.buy ? cash : *size;
    terms.taker_amount = terms.buy ? *size : cash;
    terms.order_type = step_order.value("type", "GTC");
    terms.exchange = exchange;
    const std::string text = sim::testing::signed_order_body(key, creds["apiKey"].get<std::string>(), salt, terms);
    const auto r = sim::testing::https(ports.clob, "POST", "/order", ca, text, level2("POST", "/order", text));
    const Json j = r.json();
    // A refusal can also come with status 200 and success false, so both are checked; the empty id
    // tells the caller to read the second string.
    if (r.status != 200 || !j.value("success", false)) return {"", "order refused: " + r.body};
    return {j.value("orderID", ""), ""};
  }
};

// "$name" strings in a control body become the named order's id.
void put_ids(Json& v, const std::map<std::string, std::string>& ids) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // The whole string must be "$" and a known name. An unknown name is left as written, and text
    // with "$" further in is not touched.
    if (s.starts_with("$"))
      if (auto it = ids.find(s.substr(1)); it != ids.end()) v = it->second;
  } else if (v.is_structured()) {
    // Walks arrays and objects alike; for an object the loop gives its values, so keys are not
    // replaced.
    for (Json& e : v) put_ids(e, ids);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string script_path, out_path, scenario_path = ZR_CAPTURE_SCENARIO, sim_binary = ZR_SIM_BINARY;
  // Flags are read in pairs, so a last flag without a value is not looked at; if it was a required
  // one, the usage check below ends the run.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--script")
      script_path = argv[i + 1];
    else if (flag == "--out")
      out_path = argv[i + 1];
    else if (flag == "--scenario")
      scenario_path = argv[i + 1];
    else if (flag == "--sim")
      sim_binary = argv[i + 1];
    else
      return give_up("unknown flag " + flag);
  }
  if (script_path.empty() || out_path.empty()) return give_up("usage: --script <file> --out <file>");
  const auto script = read_json(script_path);
  if (!script || !script->contains("steps") || !(*script)["steps"].is_array())
    return give_up("no script in " + script_path);
  // The scenario is read twice: the raw JSON starts the simulator and holds the wallet's key,
  // while the loaded form gives the markets and the contract addresses.
  const auto scenario_json = read_json(scenario_path);
  const auto scenario = sim::load_scenario(scenario_path);
  if (!scenario_json || !scenario) return give_up("no scenario in " + scenario_path);
  const std::string key_text = scenario_json->at("wallets").at(0).value("private_key", "");
  auto key = signer::parse_private_key(key_text);
  if (!key) return give_up("the scenario's first wallet has no test key");

  std::string error;
  auto run = sim::SimProcess::start(sim_binary, *scenario_json, &error);
  if (!run) return give_up("the simulator did not start: " + error);
  const std::string ca = run->ca_pem();
  // The https helper gets the CA as an argument, but the channel connector does not, so it has to
  // be registered before the first wss connection.
  if (!ws_connect::add_trusted_ca(ca).ok()) return give_up("the run's CA was not taken");

  // Signed in as the app signs in: a level-1 derive of the wallet's key.
  Trader t{run->ports(), ca, std::move(*key), scenario->contracts.exchange, {}, {}};
  // The time comes from the run and not from this machine, as the signatures are checked against a
  // scenario that has its own clock.
  t.now_s = sim::testing::https(t.ports.clob, "GET", "/time", ca).body;
  sim::auth::ClobAuth m;
  m.address = t.key.address;
  m.timestamp = t.now_s;
  const auto l1 = signer::format_signature(*signer::sign_digest(*t.key.key, sim::auth::clob_auth_digest(m)));
  t.creds = sim::testing::https(t.ports.clob, "GET", "/auth/derive-api-key", ca, "",
                                {{"RIDI_ADDRESS", sim::auth::checksum_address(t.key.address)},
                                 {"RIDI_SIGNATURE", l1},
                                 {"RIDI_TIMESTAMP", t.now_s},
                                 {"RIDI_NONCE", "0"}})
                .json();
  if (!t.creds.contains("secret")) return give_up("no API key for the wallet");

  // The market's tokens, as the window knows them from its catalogue.
  const std::string market = script->value("market", "");
  std::vector<std::string> assets;
  // The order is yes token, then no token; it goes into both the subscription and the fixture's
  // "assets".
  for (const auto& mk : scenario->markets)
    if (mk.condition_id == market) assets = {mk.yes_token, mk.no_token};
  if (assets.empty()) return give_up("the scenario has no market " + market);

  // Locals are destroyed in reverse order, so the manager and env go before the window, registry
  // and runtime they refer to. Keep this order of declarations.
  async::Runtime runtime;
  ws_connect::Runtime connector{runtime.executor(), runtime.blocking_executor(), {}};
  RecordingWindow window;
  streams::StreamOutlet outlet{window};
  streams::GuardedRegistry registry;
  async::AsyncRwLock gate;
  streams::ScopeLocks scope_locks;
  streams::StreamTaskEnv env{&outlet, &registry, &streams::stream_console(), &connector, {}};
  // The start callback keeps a channel's address only from "/ws/" on and puts this base before it,
  // so each channel keeps its path but reaches the local run.
  const std::string base = "wss://127.0.0.1:" + std::to_string(t.ports.ws);
  streams::StreamManager manager{registry, window,
                                 [&](streams::ChannelTaskRequest req) {
                                   // The exchange's own addresses, sent to the run by path.
                                   req.url = base + req.url.substr(req.url.find("/ws/"));
                                   return streams::start_stream_task(runtime.executor(), env, std::move(req));
                                 },
                                 gate, scope_locks};
  // With false the request carries the scope alone, with no assets, markets or credentials, which
  // is how the recording is ended.
  auto subscribe = [&](bool on) {
    streams::SubscribeRequest req;
    req.scope = kLabel;
    if (on) {
      req.asset_ids = assets;
      req.condition_ids = {market};
      req.api_key = SecretString(t.creds["apiKey"].get<std::string>());
      req.api_secret = SecretString(t.creds["secret"].get<std::string>());
      req.api_passphrase = SecretString(t.creds["passphrase"].get<std::string>());
      req.funder_address = sim::auth::checksum_address(t.key.address);
    }
    return streams::block_on(runtime.executor(), streams::update_stream_subscription(manager, kLabel, false, req));
  };
  const auto started = subscribe(true);
  // Two failures are told apart by the type but end alike: no result at all, and a result of
  // false.
  if (!started || !*started) return give_up("the subscribe command refused");
  // Settling alone could end in the silence before the channels connect, so a first book is
  // awaited; the settle after it lets the rest of the opening data in before any step acts.
  if (!window.wait_for("\"book\"", 10s)) return give_up("no books reached the window");
  window.settle(300ms, 5s);

  std::map<std::string, std::string> ids;
  // Grows with each order, so two steps with the same terms still sign different orders.
  int salt = 1;
  for (const Json& step : (*script)["steps"]) {
    if (step.contains("order")) {
      auto [id, why] = t.post(step["order"], salt++);
      if (id.empty()) return give_up(why);
      // Later cancel and control steps look the id up by this name; using a name again replaces
      // the earlier id.
      if (step.contains("name")) ids[step["name"].get<std::string>()] = id;
    } else if (step.contains("cancel")) {
      const std::string id = ids[step.value("cancel", "")];
      // Dumped once, so the text that is signed and the text that is sent are the same.
      const std::string body = Json{{"orderID", id}}.dump();
      const auto r =
          sim::testing::https(t.ports.clob, "DELETE", "/order", ca, body, t.level2("DELETE", "/order", body));
      if (r.status != 200) return give_up("cancel refused: " + r.body);
    } else if (step.contains("control")) {
      const std::string call = step.value("control", "");
      // Splits "METHOD /path" at the first space.
      const auto space = call.find(' ');
      Json body = step.value("body", Json::object());
      put_ids(body, ids);
      const auto r = sim::testing::https(t.ports.control, call.substr(0, space), call.substr(space + 1), ca,
                                         body.dump(), {{"Content-Type", "application/json"}});
      if (r.status != 200) return give_up(call + " answered " + std::to_string(r.status) + ": " + r.body);
    } else {
      return give_up("a step without an action: " + step.dump());
    }
    // Runs after the step's own action, so the order or call is in place before the clock moves;
    // zero or a missing value leaves the clock alone.
    if (const int n = step.value("advance", 0); n > 0) {
      const auto r = sim::testing::https(t.ports.control, "POST", "/step?n=" + std::to_string(n), ca);
      if (r.status != 200) return give_up("the walk did not step");
    }
    // Each step settles, with or without an advance, so its events are recorded ahead of those of
    // the next step.
    window.settle(300ms, 5s);
  }
  (void)subscribe(false);

  const std::string text = Json{{"market", market}, {"assets", assets}, {"events", window.rows()}}.dump(2) + "\n";
  // The fixture holds what the exchange sends; the key's secrets never.
  for (const char* field : {"secret", "passphrase"})
    if (text.find(t.creds[field].get<std::string>()) != std::string::npos)
      return give_up(std::string("the API ") + field + " reached the fixture");
  // Searched without its first two characters, so the key is also found where it stands without
  // the 0x prefix.
  if (text.find(key_text.substr(2)) != std::string::npos) return give_up("the wallet key reached the fixture");
  // Opened only after the checks above, so a run that gives up leaves an existing fixture as it
  // was. Binary mode keeps the line ends the same on each platform.
  std::ofstream out(out_path, std::ios::binary);
  out << text;
  if (!out) return give_up("could not write " + out_path);
  std::printf("%zu stream-data payloads written to %s\n", window.rows().size(), out_path.c_str());
  return 0;
}
