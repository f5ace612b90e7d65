#pragma once
// The command dispatcher: the one CommandHandler of the shell. It matches the
// name against the command vocabulary (command_names.h), finds the row that
// implements it, and runs every call in this order, the first failure
// answering it:
//
//   calling window -> managed state -> arguments (in the row's order)
//   -> window rule -> body -> one answer.
//
// Arguments come before the rule, so a bad call gets the argument error even
// from a window the rule would refuse. A name without a row is "not handled",
// and the bridge answers "Command NAME not found".
//
// Adding a command is adding a row in the module that owns its body (see
// commands/command_table.h); the matcher never changes:
//
//   rows.push_back(cmd::RowDef{
//       .id = cmd::CommandId::relayer_wallet_key_set,
//       .args = {{"address", cmd::ArgType::Text}, {"value", cmd::ArgType::Text}},
//       .rule = cmd::RuleKind::Main,
//       .body = [cache](const cmd::Call& call) -> cmd::Answer { ... },
//   });
//
// A body runs on the main thread (RunMode::Main) or inside a task on the
// shared runtime (RunMode::Task, where all steps run). Bodies return their
// answer; an exception escaping a body or a rule is caught here and answered
// as a failed command, never passed on.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_names.h"
#include "commands/window_rules.h"
#include "common/json.h"
#include "common/result.h"
#include "shell/ipc.h"

namespace zr::async {
class Runtime;
}

namespace zr::cmd {

// A value resolves the page's promise with its JSON form; an error text
// rejects it with that text.
using Answer = Result<json::Value>;

// The bridge writes a value with its keys sorted and its numbers in its own
// form. A body whose answer must keep a stored record's key order and number
// forms (1e-7, 12.0) hands over the JSON text itself, which is sent as it is.
// A text that is not strict JSON is refused here, never sent.
Answer json_text_answer(std::string text);
// The text carried by an answer made by json_text_answer, or nullopt.
std::optional<std::string_view> answer_json_text(const json::Value& value) noexcept;

// How an argument is read from its camelCase key. "Missing" means the key is
// absent; for the Optional types `null` means absent too.
enum class ArgType {
  Text,                // string; missing or null is an error
  OptionalText,        // string, or absent
  Number,              // any JSON number, read as a double
  Integer,             // non-negative JSON integer up to 2^64 - 1
  U32,                 // non-negative JSON integer up to 2^32 - 1
  Boolean,             // true or false
  OptionalBoolean,     // true, false, or absent
  TextList,            // array of strings
  ByteList,            // array of integers 0 to 255
  Value,               // any JSON value, null included; missing is an error
  Record,              // JSON object (the body checks its fields); null is an error
  List,                // JSON array of any values (the body checks them); null is an error
  OptionalTextRecord,  // JSON object whose values are strings, or absent
  OptionalValue,       // any JSON value but null, or absent (its check says what fits)
};

// What an absent optional argument becomes before the body runs (after the
// rule, which sees the call as sent).
enum class ArgDefault : std::uint8_t {
  None,
  CallerLabel,  // the calling window's label
  True,
};

// A payload's own decoder: the reason it refuses the value, or nullopt.
using ArgCheck = std::optional<std::string> (*)(const json::Value& value);

struct ArgSpec {
  std::string_view key;  // must outlive the row: a string literal
  ArgType type;
  ArgDefault fallback = ArgDefault::None;  // only for the Optional types
  // Run after the type check, with the other arguments' checks: a refusal is
  // the argument error, before any window rule.
  ArgCheck check = nullptr;
  // The argument's own detail, in place of the decoder's, for every refusal
  // of it (missing, wrong type, its check): for callers whose pages already
  // compare the texts they were answered with.
  std::string_view error = {};
};

// The decoded arguments of one call, valid while the rule and body run.
// Read them by key with the accessor of the key's type; a key the row does not
// name, or the wrong accessor, is a programming error that throws
// std::logic_error, answered as a failed command.
class Args {
 public:
  Args(const json::Value& payload, std::span<const ArgSpec> specs) noexcept : payload_(payload), specs_(specs) {}

  const std::string& text(std::string_view key) const;
  std::optional<std::string_view> optional_text(std::string_view key) const;
  double number(std::string_view key) const;
  std::uint64_t integer(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::vector<std::uint8_t> bytes(std::string_view key) const;
  // Value, Record, List, OptionalTextRecord and OptionalValue keys (an absent
  // one reads as null).
  const json::Value& value(std::string_view key) const;

  // The call's arguments as sent, defaults filled in once the rule has passed.
  const json::Value& payload() const noexcept { return payload_; }

 private:
  const json::Value* lookup(std::string_view key, std::initializer_list<ArgType> accepted) const;
  const json::Value& payload_;
  std::span<const ArgSpec> specs_;
};

// Checks `payload` against `specs` in order; the first failure is the
// bridge's argument error: "invalid args `KEY` for command `NAME`: DETAIL".
Status decode_args(std::string_view command, const json::Value& payload, std::span<const ArgSpec> specs);

// What a rule and a body see of the call.
struct Call {
  CommandId id;
  const shell::Caller& caller;
  const Args& args;
  const rules::WindowRules& rules;

  std::string_view name() const noexcept { return command_name(id); }
};

// A rule lets the call go on (nullopt) or answers it in the body's place: a
// refusal text, or a value (a stats window's null) without running the body.
using Rule = std::function<std::optional<Answer>(const Call&)>;
using Body = std::function<Answer(const Call&)>;
// The managed state a command uses is registered; an error text otherwise.
using StateCheck = std::function<Status()>;

enum class RunMode { Main, Task };

struct Row {
  std::vector<ArgSpec> args;  // read in this order
  Rule rule;                  // required: no command goes without one
  RunMode run = RunMode::Main;
  Body body;         // required
  StateCheck state;  // optional
};

// The window rules, as row rules.
std::optional<Answer> rule_main(const Call& call);            // require_main_window
std::optional<Answer> rule_signing(const Call& call);         // require_signing_window
std::optional<Answer> rule_not_stats(const Call& call);       // refuses stats windows
std::optional<Answer> rule_stats_ignored(const Call& call);   // stats windows get null, body skipped
std::optional<Answer> rule_main_or_market(const Call& call);  // "restricted_window" otherwise

// One optional row per command; a command without a row is not handled.
class CommandTable {
 public:
  CommandTable();
  ~CommandTable();
  CommandTable(CommandTable&&) noexcept;
  CommandTable& operator=(CommandTable&&) noexcept;

  // Fails, leaving the table as it was, when the row has no rule or no body.
  Status set(CommandId id, Row row);
  // Keeps the row's arguments, rule and run mode and gives it this body (and
  // state check); fails when the command has no row yet or `body` is empty.
  // Owners of command bodies fill the table's rows this way.
  Status set_body(CommandId id, Body body, StateCheck state = {});
  const Row* find(CommandId id) const noexcept;

 private:
  std::array<std::unique_ptr<Row>, kCommandCount> rows_;
};

// Where asynchronous calls run. spawn() may run the task on any thread, and
// may drop it unrun when shutting down: the call is then still answered, by
// the reply's own guard.
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// A runtime that is made by `make` on the first spawn, and never before.
class LazyTaskRuntime final : public TaskRuntime {
 public:
  explicit LazyTaskRuntime(std::function<std::unique_ptr<TaskRuntime>()> make);
  ~LazyTaskRuntime() override;
  void spawn(std::function<void()> task) override;
  bool started() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A fixed pool of worker threads; joins them on destruction, dropping tasks
// that have not started.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(std::size_t threads);

// The calls' tasks on the application's shared runtime (which starts its
// threads with the first one). `runtime` must outlive the dispatcher's last
// call; destroying it drops the tasks not yet started, whose replies reject.
std::shared_ptr<TaskRuntime> tasks_on(async::Runtime& runtime);

// "Command NAME not found". A name no command could have (longer than the
// longest, or with a byte none holds) is shown with every key-shaped run
// redacted, then cut to at most its first 64 characters and marked "…": the
// page may have put anything there, a pasted key or megabytes of text.
std::string unknown_command_text(std::string_view name);

// Runs a function on the main thread (App::post in the app).
using MainPoster = std::function<void(std::function<void()>)>;

class Dispatcher final : public shell::CommandHandler {
 public:
  // `rules` must outlive every call. The tasks share the table, never
  // `runtime`, so the last owner of a runtime is never one of its own tasks.
  Dispatcher(CommandTable table, const rules::WindowRules& rules, std::shared_ptr<TaskRuntime> runtime,
             MainPoster post_to_main);
  ~Dispatcher() override;

  // Main thread. False, with `reply` untouched, for a name without a row.
  bool dispatch(std::string_view cmd, json::Value& args, const shell::Caller& caller, shell::Reply& reply) override;
  std::string unknown_command_text(std::string_view cmd) const override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<TaskRuntime> runtime_;
};

}  // namespace zr::cmd
