/*
 * Stands in for the shell in plugin tests: requests are appended to public vectors and nothing is
 * really opened, launched or ended. A test hands it to the code under test and then reads the
 * vectors. The labels list also feeds back into behaviour, since create_window() checks and
 * extends it and window_labels() returns it.
 */
#pragma once
// A shell that records what the plugins asked of it.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugins/builtins.h"
#include "shell/plugins/host.h"

namespace zr::plugins::testing {

struct Emitted {
  std::string source;
  std::optional<std::string> target;
  std::string event;
  std::string payload;
};

class FakeHost final : public PluginHost {
 public:
  std::vector<std::string> labels{"main"};
  std::vector<shell::WindowOptions> created;
  std::vector<Emitted> emitted;
  std::vector<std::pair<std::string, std::string>> window_calls;  // label, command
  std::vector<int> exits;
  std::vector<std::string> launched;

  Status create_window(const shell::WindowOptions& o) override {
    if (std::find(labels.begin(), labels.end(), o.label) != labels.end())
      return fail("a window labelled " + o.label + " already exists");
    // Reached after the duplicate check, so created holds accepted windows and no refused ones.
    created.push_back(o);
    labels.push_back(o.label);
    return {};
  }
  std::vector<std::string> window_labels() const override { return labels; }
  void emit(std::string source, std::optional<std::string> target, std::string event, std::string payload) override {
    emitted.push_back({std::move(source), std::move(target), std::move(event), std::move(payload)});
  }
  Result<json::Value> window_command(std::string_view label, std::string_view command, const json::Value&) override {
    // Recorded before the command is looked at, so commands that fail as unknown are listed too.
    // The arguments are not kept.
    window_calls.emplace_back(std::string(label), std::string(command));
    if (command == "scale_factor") return json::Value(1);
    if (command == "destroy") return json::Value(nullptr);
    return fail(std::string(kUnknownCommand));
  }
  void exit(int code) override { exits.push_back(code); }
  Status launch_uri(const std::string& uri) override {
    launched.push_back(uri);
    return {};
  }
};

}  // namespace zr::plugins::testing
