#include "shell/bridge_message.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <vector>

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

std::string CommandHandler::unknown_command_text(std::string_view cmd) const { return command_not_found(cmd); }

namespace {

constexpr std::string_view kArgumentsTooDeep = "arguments nested too deeply";

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// The end of the JSON value that starts at `at` (npos when it runs off the
// text), read without a stack and without checking what is inside: strings
// are skipped by their quotes and escapes, objects and arrays by counting.
std::size_t skip_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
      if (at >= text.size()) return std::string_view::npos;
      if (depth == 0) return at + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;  // the end of the enclosing value
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return at;
    }
  }
  return depth == 0 ? at : std::string_view::npos;
}

struct Member {
  std::string_view name;  // the name's JSON text, quotes included
  std::string_view value;
};

// The members of the object whose text is `object`, in order, as far as they
// can be told apart: a text cut short (a conversion that stopped at a bad
// character) still gives the members before the cut, and the member it cut
// keeps what is left of its value. Nullopt when it is not an object at all.
std::optional<std::vector<Member>> members_of(std::string_view object) {
  std::size_t at = skip_space(object, 0);
  if (at >= object.size() || object[at] != '{') return std::nullopt;
  std::vector<Member> out;
  at = skip_space(object, at + 1);
  while (at < object.size() && object[at] == '"') {
    const std::size_t name_end = skip_value(object, at);
    if (name_end == std::string_view::npos) break;
    Member m{object.substr(at, name_end - at), {}};
    at = skip_space(object, name_end);
    if (at >= object.size() || object[at] != ':') break;
    at = skip_space(object, at + 1);
    const std::size_t value_end = skip_value(object, at);
    if (value_end == std::string_view::npos) {
      m.value = object.substr(at);
      out.push_back(m);
      break;
    }
    m.value = object.substr(at, value_end - at);
    out.push_back(m);
    at = skip_space(object, value_end);
    if (at >= object.size() || object[at] != ',') break;
    at = skip_space(object, at + 1);
  }
  return out;
}

bool is_plain_argument_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

const Member* find_member(const std::vector<Member>& members, std::string_view name) {
  for (const auto& m : members) {
    auto text = json::parse_strict(m.name);
    if (text && text->is_string() && text->get_ref<const std::string&>() == name) return &m;
  }
  return nullptr;
}

// A message that does not parse as a whole: its id is still read when the
// rest of its envelope can be walked, and the arguments are searched for the
// one that is wrong, so the call is answered with its own id and a reason.
std::string salvage(std::string_view text, const std::string& parse_error, json::Value& id_out) {
  std::string generic = "invalid IPC message: " + parse_error;
  const auto top = members_of(text);
  if (!top) return generic;
  if (const Member* id = find_member(*top, "id")) {
    if (auto v = json::parse_strict(id->value); v && (v->is_number() || v->is_string())) id_out = std::move(*v);
  }
  const Member* args = find_member(*top, "args");
  if (!args) return generic;
  if (parse_error == json::kNestedTooDeeply) return std::string(kArgumentsTooDeep);
  const auto arg_members = members_of(args->value);
  if (!arg_members) return generic;
  for (const auto& m : *arg_members) {
    auto name = json::parse_strict(m.name);
    if (!name || !name->is_string()) return "invalid text in an argument";
    if (json::parse_strict(m.value).ok()) continue;
    // Named only when the name is one a command could have: the page may
    // have put anything in it.
    const auto& shown = name->get_ref<const std::string&>();
    return is_plain_argument_name(shown) ? "invalid text in argument `" + shown + "`" : "invalid text in an argument";
  }
  return generic;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text, json::Value& id_out) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail(salvage(text, parsed.error(), id_out));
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
