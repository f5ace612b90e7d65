#pragma once
// Bridge message texts, shared by the GTK back end and its tests.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace zr::shell {

// One message from the page: {"id": <number>, "cmd": <text>, "args": <object>?}.
struct BridgeMessage {
  json::Value id;  // echoed back untouched so the page can match the answer
  std::string cmd;
  json::Value args;
};
Result<BridgeMessage> parse_bridge_message(std::string_view text, json::Value& id_out);

// The answer text sent back to the page: {"id":…,"ok":…} or {"id":…,"err":"…"}.
std::string bridge_answer(const json::Value& id, bool ok, std::string_view text);

}  // namespace zr::shell
