#pragma once
// The back end's side of the IPC bridge, free of GTK: who called, and the one
// answer every call gets.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace zr::shell {

// Read from the web view that received the message, never from the message.
struct Caller {
  std::string label;
  std::optional<std::string> url;  // absent when the view's address cannot be read
  std::string url_error;           // the shell's reason when `url` is absent
};

// The answer to one call. Move-only; answered exactly once, from any thread: a
// second answer is ignored, and a Reply destroyed unanswered rejects the call,
// so a page promise never hangs.
class Reply {
 public:
  // Receives either a JSON text (ok) or an error string.
  using Sink = std::function<void(bool ok, std::string text)>;

  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(const json::Value& value);
  void ok_json_text(std::string json_text);
  void error(std::string message);
  bool answered() const;

  static constexpr std::string_view kDropped = "command ended without an answer";

 private:
  struct State;
  void finish(bool ok, std::string text);
  std::shared_ptr<State> state_;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Returns false, leaving `reply` untouched, when no command has that name.
  virtual bool dispatch(std::string_view cmd, json::Value& args, const Caller& caller, Reply& reply) = 0;
  // The answer to a name no handler takes; a handler that knows the command
  // vocabulary keeps outside text it cannot vouch for out of it.
  virtual std::string unknown_command_text(std::string_view cmd) const;
};

// The text the bridge answers for a name no handler takes.
std::string command_not_found(std::string_view cmd);

// Script that hands an event to the page's event bus, evaluated in the page.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace zr::shell
