#include "shell/bridge_message.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace zr::shell {

struct Reply::State {
  std::mutex mu;
  Sink sink;
  bool answered = false;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (state_) finish(false, std::string(kDropped));
    state_ = std::move(other.state_);
  }
  return *this;
}

Reply::~Reply() {
  if (state_) finish(false, std::string(kDropped));
}

void Reply::ok(const json::Value& value) { finish(true, json::compact(value)); }
void Reply::ok_json_text(std::string json_text) { finish(true, std::move(json_text)); }
void Reply::error(std::string message) { finish(false, std::move(message)); }

bool Reply::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  return state_->answered;
}

void Reply::finish(bool ok, std::string text) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mu);
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(ok, std::move(text));
}

std::string command_not_found(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

Result<BridgeMessage> parse_bridge_message(std::string_view text, json::Value& id_out) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail("invalid IPC message: " + parsed.error());
  json::Value& v = *parsed;
  if (!v.is_object()) return fail("invalid IPC message: not an object");
  if (auto it = v.find("id"); it != v.end()) id_out = *it;
  auto cmd = v.find("cmd");
  if (cmd == v.end() || !cmd->is_string()) return fail("invalid IPC message: missing text `cmd`");
  BridgeMessage msg;
  msg.id = id_out;
  msg.cmd = cmd->get<std::string>();
  if (auto args = v.find("args"); args != v.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid IPC message: `args` must be an object");
    msg.args = std::move(*args);
  } else {
    msg.args = json::Value::object();
  }
  return msg;
}

std::string bridge_answer(const json::Value& id, bool ok, std::string_view text) {
  std::string out = "{\"id\":";
  out += json::compact(id);
  if (ok) {
    out += ",\"ok\":";
    out += text;
  } else {
    out += ",\"err\":";
    out += json::compact(json::Value(std::string(text)));
  }
  out += '}';
  return out;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string s = "window.__zrEvent&&window.__zrEvent(";
  s += json::compact(json::Value(std::string(event)));
  s += ',';
  s += payload_json;
  s += ')';
  return s;
}

}  // namespace zr::shell
