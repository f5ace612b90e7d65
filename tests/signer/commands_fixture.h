/*
 * Runs signer commands in a test the way a window would call them and hands back what the window
 * would be told. A call goes through the dispatcher, its window rules and the signer rows, and the
 * Reply callback turns the outcome into an Answer. Tasks and callbacks run inline, so the answer
 * is there when dispatch returns. The store outlives a restart, while cache, state and dispatcher
 * are rebuilt.
 */
#pragma once
// The signer rows behind a real dispatcher, over the in-memory credential
// store, with a clock that steps 1000 ns per read. restart() keeps the store
// and drops everything a process would lose.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "commands/command_table.h"
#include "platform/credential_store_fake.h"
#include "signer/signer_rows.h"

namespace zr::signer::testing {

inline constexpr const char* kAppPage = "zentavrill://app/index.html";

inline shell::Caller main_window() { return {"main", kAppPage, {}}; }
inline shell::Caller market_window() { return {"market:::m1", kAppPage, {}}; }
inline shell::Caller stats_window() { return {"radar-1", kAppPage, {}}; }

struct Answer {
  bool ok;
  std::string text;  // JSON text when ok, the error text otherwise
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << (a.ok ? "ok " : "err ") << a.text; }
};
inline Answer ok(std::string json_text) { return {true, std::move(json_text)}; }
inline Answer err(std::string_view text) { return {false, std::string(text)}; }

// Runs the task before spawn returns; call() looks for its answer right after dispatch and would
// miss one from another thread.
struct InlineRuntime final : cmd::TaskRuntime {
  void spawn(std::function<void()> task) override { task(); }
};

struct SignerCommands {
  rules::MainWindowGone gone;
  rules::WindowRules window_rules{rules::PageTrust::AppOnly, gone};
  std::shared_ptr<platform::FakeCredentialStore> store = std::make_shared<platform::FakeCredentialStore>();
  std::unique_ptr<secrets::SecretsCache> cache;
  std::shared_ptr<SignerState> state;
  // Like gone and clock_ns, this is not reset by restart_over, so a test can see counts from
  // before a restart.
  SignStats stats;
  std::uint64_t clock_ns = 0;
  // Declared last so that it is destroyed first, before the cache, state and stats its rows point
  // to.
  std::unique_ptr<cmd::Dispatcher> dispatcher;

  SignerCommands() { restart(); }

  void restart() { restart_over(store); }

  // A new process over `backing`, the fake store unless a test brings another.
  void restart_over(std::shared_ptr<platform::CredentialStore> backing) {
    // The old rows hold a raw pointer to the cache, so they must go before the cache is replaced.
    dispatcher.reset();
    cache = std::make_unique<secrets::SecretsCache>(
        backing, secrets::SecretsCache::Options{
                     .spawn = [](std::function<void()> body) { body(); }, .warn = [](std::string_view) {}, .now = {}});
    state = std::make_shared<SignerState>();
    cmd::CommandTable table = cmd::table_of(
        signer_rows({.state = state, .cache = cache.get(), .legacy_store = backing, .stats = &stats, .now_ns = [this] {
                       return clock_ns += 1000;
                     }}));
    dispatcher = std::make_unique<cmd::Dispatcher>(std::move(table), window_rules, std::make_shared<InlineRuntime>(),
                                                   [](std::function<void()> fn) { fn(); });
  }

  // The callback writes to answer by reference, so answer is declared before reply and outlives
  // it, even when an unanswered reply rejects in its destructor.
  Answer call(std::string_view name, const shell::Caller& caller, json::Value args = json::Value::object()) {
    std::optional<Answer> answer;
    shell::Reply reply([&answer](bool is_ok, std::string text) { answer = Answer{is_ok, std::move(text)}; });
    if (!dispatcher->dispatch(name, args, caller, reply)) return err("not handled");
    if (!answer) return err("unanswered");
    return *answer;
  }
  Answer call(std::string_view name, json::Value args = json::Value::object()) {
    return call(name, main_window(), std::move(args));
  }

  // Reads the store directly, past the cache, so it shows what was really saved.
  std::optional<std::string> stored_record() const { return store->get("zentavrill-secrets-v1"); }
};

}  // namespace zr::signer::testing
