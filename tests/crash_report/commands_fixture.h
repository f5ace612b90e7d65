/*
 * Runs a group of page commands synchronously and hands back their replies, so a test can compare
 * the text and the journal records straight after each call. Commands sends a call through a
 * dispatcher whose task runner and posting function both run their work in place. What a command
 * queues lands in one queue shared by the whole program, and the journal file's path is shared
 * too, so a test has to clear what earlier tests left there.
 */
#pragma once
// Calls the journal's page commands through the real dispatcher, and reads
// what they queued or wrote.

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/window_rules.h"
#include "crash_report/journal.h"

namespace zr::testing {

using json = nlohmann::json;
inline constexpr const char* kAppPage = "zentavrill://app/index.html";

struct Answer {
  bool ok;
  std::string text;
};

struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

// The process's journal queue, published once for the whole program.
inline std::shared_ptr<journal::Queue> test_queue() {
  static const auto queue = [] {
    auto q = std::make_shared<journal::Queue>(journal::kQueueCapacity);
    journal::publish_journal_sender(q);
    return q;
  }();
  return queue;
}

// Everything queued so far.
inline std::vector<json> drain_queue() {
  // A deadline of now makes an empty queue end the loop at once instead of waiting.
  std::vector<json> out;
  while (auto r = test_queue()->receive_until(std::chrono::steady_clock::now())) out.push_back(std::move(*r));
  return out;
}

// The journal file of this program, published once.
inline std::filesystem::path test_journal() {
  static const std::filesystem::path path = [] {
    const auto data = std::filesystem::temp_directory_path() / ("zr-journal-cmds-" + std::to_string(::getpid()));
    journal::publish_journal_path(data);
    return *journal::journal_path();
  }();
  return path;
}

inline std::vector<json> journal_lines() {
  std::vector<json> out;
  std::ifstream in(test_journal());
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

class Commands {
 public:
  explicit Commands(const cmd::RowList& rows)
      : dispatcher_(cmd::table_of(rows), rules_, std::make_shared<InlineRuntime>(),
                    [](std::function<void()> fn) { fn(); }) {}

  // The reply writes to a local of this call, so it must come before dispatch returns; running
  // tasks inline sees to that.
  Answer call(std::string_view name, json args, std::string label) {
    std::optional<Answer> answer;
    shell::Reply reply([&answer](bool ok, std::string text) { answer = Answer{ok, std::move(text)}; });
    const shell::Caller caller{std::move(label), kAppPage, {}};
    if (!dispatcher_.dispatch(name, args, caller, reply)) return {false, "not handled"};
    return answer.value_or(Answer{false, "unanswered"});
  }

 private:
  // Declaration order matters: rules_ is built from gone_, and dispatcher_ from rules_.
  rules::MainWindowGone gone_;
  rules::WindowRules rules_{rules::PageTrust::AppOnly, gone_};
  cmd::Dispatcher dispatcher_;
};

}  // namespace zr::testing
