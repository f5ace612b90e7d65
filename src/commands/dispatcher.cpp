/*
 * Takes a command call from its name to one answer. dispatch matches the name and finds its row,
 * then run_steps goes through state check, argument decoding, window rule, defaults and body,
 * turning a failure or exception into the answer. Main rows do this inline; Task rows do it in a
 * spawned task and hand the answer to the main poster. decode_args has to succeed before the
 * accessors of required arguments are used, because they rely on lookup finding a value. Tasks
 * share the table through Shared, which keeps the row pointer they carry valid.
 */
#include "commands/dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "common/redaction.h"

namespace zr::cmd {

namespace {

// What a value is, for type-mismatch details. Numbers are shown (the bounds
// of an integer argument are the point); texts never are, since an argument
// may carry a key.
std::string describe(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return "a boolean";
    case json::Value::value_t::string:
      return "a string";
    case json::Value::value_t::array:
      return "a list";
    case json::Value::value_t::object:
      return "an object";
    case json::Value::value_t::binary:
      return "bytes";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float:
      // With the integer -3 for an Integer argument, the detail reads "expected a non-negative
      // integer, found the number -3".
      return "the number " + json::compact(v);
    case json::Value::value_t::discarded:
      break;
  }
  return "no value";
}

std::string mismatch(std::string_view expected, const json::Value& found) {
  return "expected " + std::string(expected) + ", found " + describe(found);
}

bool is_non_negative_integer(const json::Value& v) {
  // Both tests are needed because the JSON library stores integers as signed or unsigned: a parsed
  // 5 is unsigned, while a 5 built from an int is signed and has to be checked for its sign.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// The integer test must come first: converting 3.5 would truncate it to 3, which would then pass
// as a byte.
bool is_byte(const json::Value& v) { return is_non_negative_integer(v) && v.get<std::uint64_t>() <= 255; }

constexpr std::string_view kU32Expected = "an integer from 0 to 4294967295";

// The detail of a value of the wrong type, or nothing when it fits.
std::optional<std::string> type_error(ArgType type, const json::Value& v) {
  // The Optional types share the checks of their plain forms where one exists, because refusal_of
  // has already let an absent or null optional argument through before calling this.
  switch (type) {
    case ArgType::Text:
    case ArgType::OptionalText:
      if (!v.is_string()) return mismatch("a string", v);
      break;
    case ArgType::Number:
      if (!v.is_number()) return mismatch("a number", v);
      break;
    case ArgType::Integer:
      if (!is_non_negative_integer(v)) return mismatch("a non-negative integer", v);
      break;
    case ArgType::U32:
      // 4294967295 fits and 4294967296 is refused. This bound is what lets Args::u32 narrow the
      // value without losing bits.
      if (!is_non_negative_integer(v) || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return mismatch(kU32Expected, v);
      break;
    case ArgType::Boolean:
    case ArgType::OptionalBoolean:
      if (!v.is_boolean()) return mismatch("a boolean", v);
      break;
    case ArgType::TextList:
      if (!v.is_array()) return mismatch("a list of strings", v);
      // Stops at the first element that does not fit, so ["a", 7, null] is reported as "expected a
      // string, found the number 7 at index 1". An empty list passes.
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!v[i].is_string()) return mismatch("a string", v[i]) + " at index " + std::to_string(i);
      break;
    case ArgType::ByteList:
      if (!v.is_array()) return mismatch("a list of bytes", v);
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!is_byte(v[i])) return mismatch("an integer from 0 to 255", v[i]) + " at index " + std::to_string(i);
      break;
    case ArgType::Value:
      break;
    case ArgType::Record:
      if (!v.is_object()) return mismatch("an object", v);
      break;
    case ArgType::List:
      if (!v.is_array()) return mismatch("a list", v);
      break;
    case ArgType::OptionalTextRecord:
      if (!v.is_object()) return mismatch("an object of strings", v);
      // The detail names the key of the offending entry but not its text, as describe shows the
      // contents of numbers only.
      for (const auto& [name, item] : v.items())
        if (!item.is_string()) return mismatch("a string", item) + " at key " + name;
      break;
    // Null has already been taken as absent by refusal_of, so whatever arrives here fits;
    // narrowing it further is left to the argument's own check.
    case ArgType::OptionalValue:
      break;
  }
  return std::nullopt;
}

bool is_optional(ArgType type) {
  // Decides in refusal_of whether a missing key or a null is accepted. A new optional ArgType has
  // to be added here, or its absence is refused as a missing required key.
  return type == ArgType::OptionalText || type == ArgType::OptionalBoolean || type == ArgType::OptionalTextRecord ||
         type == ArgType::OptionalValue;
}

std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return s;
}

// Carries the command name alone; what an exception said is not passed to the page.
std::string failed_text(std::string_view command) { return "command " + std::string(command) + " failed"; }

}  // namespace

// ---- arguments

namespace {
// Why the argument is refused, or nullopt.
std::optional<std::string> refusal_of(std::string_view command, const json::Value& payload, const ArgSpec& wanted) {
  // Calling find is limited to objects. Any other payload, such as null or a list, counts as
  // having no keys, so a command without required arguments still accepts it.
  const auto it = payload.is_object() ? payload.find(wanted.key) : payload.end();
  const bool present = payload.is_object() && it != payload.end();
  // Null equals absent only for the Optional types. A null Text argument goes on to the type check
  // and is refused with "expected a string, found null", while a null Value argument passes.
  if (!present || (it->is_null() && is_optional(wanted.type))) {
    if (is_optional(wanted.type)) return std::nullopt;
    return "command " + std::string(command) + " missing required key " + std::string(wanted.key);
  }
  if (auto detail = type_error(wanted.type, *it)) return detail;
  // The custom check runs after the type check, so it can count on the value having the declared
  // type. It is skipped for an absent optional argument.
  if (wanted.check) return wanted.check(*it);
  return std::nullopt;
}
}  // namespace

Status decode_args(std::string_view command, const json::Value& payload, std::span<const ArgSpec> specs) {
  // Checks in row order and stops at the first refusal. The argument's own error text replaces
  // only the detail, so the "invalid args" frame around it stays the same.
  for (const ArgSpec& wanted : specs)
    if (auto detail = refusal_of(command, payload, wanted))
      return fail(arg_error(wanted.key, command, wanted.error.empty() ? *detail : wanted.error));
  return {};
}

const json::Value* Args::lookup(std::string_view key, std::initializer_list<ArgType> accepted) const {
  // The key is looked up among the row's specs before the payload, so a misspelt key or wrong
  // accessor throws on every call, whether or not the page sent that argument.
  const auto wanted = std::find_if(specs_.begin(), specs_.end(), [&](const ArgSpec& s) { return s.key == key; });
  if (wanted == specs_.end() || std::find(accepted.begin(), accepted.end(), wanted->type) == accepted.end())
    throw std::logic_error("argument " + std::string(key) + " is not read that way");
  if (!payload_.is_object()) return nullptr;
  const auto it = payload_.find(key);
  // Absent and null both give nullptr. Accessors of required types can dereference the result
  // because decode_args has refused both cases for them; the optional accessors and value test it.
  if (it == payload_.end() || it->is_null()) return nullptr;
  return &*it;
}

const std::string& Args::text(std::string_view key) const {
  return lookup(key, {ArgType::Text})->get_ref<const std::string&>();
}

std::optional<std::string_view> Args::optional_text(std::string_view key) const {
  const json::Value* v = lookup(key, {ArgType::OptionalText});
  if (!v) return std::nullopt;
  // The view points into the payload, so it is valid only as long as the payload that this Args
  // refers to.
  return std::string_view(v->get_ref<const std::string&>());
}

double Args::number(std::string_view key) const { return lookup(key, {ArgType::Number})->get<double>(); }

std::uint64_t Args::integer(std::string_view key) const {
  // Accepts U32 keys too, since their range lies within 64 bits. The reverse does not hold, so u32
  // refuses Integer keys.
  return lookup(key, {ArgType::Integer, ArgType::U32})->get<std::uint64_t>();
}

std::uint32_t Args::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(lookup(key, {ArgType::U32})->get<std::uint64_t>());
}

bool Args::boolean(std::string_view key) const { return lookup(key, {ArgType::Boolean})->get<bool>(); }

std::optional<bool> Args::optional_boolean(std::string_view key) const {
  const json::Value* v = lookup(key, {ArgType::OptionalBoolean});
  if (!v) return std::nullopt;
  return v->get<bool>();
}

std::vector<std::string> Args::texts(std::string_view key) const {
  return lookup(key, {ArgType::TextList})->get<std::vector<std::string>>();
}

std::vector<std::uint8_t> Args::bytes(std::string_view key) const {
  const json::Value& list = *lookup(key, {ArgType::ByteList});
  std::vector<std::uint8_t> out;
  out.reserve(list.size());
  // The cast keeps the value, because decode_args has already limited each element to 0 through
  // 255.
  for (const auto& b : list) out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  return out;
}

const json::Value& Args::value(std::string_view key) const {
  // Static because the function returns a reference: an absent argument needs a null that outlives
  // the call.
  static const json::Value null_value;
  const json::Value* v = lookup(
      key, {ArgType::Value, ArgType::Record, ArgType::List, ArgType::OptionalTextRecord, ArgType::OptionalValue});
  return v ? *v : null_value;
}

// ---- rules

namespace {
std::optional<Answer> refused_unless(const Status& st) {
  // Turns a window check into a rule's verdict: success becomes nullopt, meaning go on, and a
  // failure becomes the answer, with its text unchanged.
  if (st) return std::nullopt;
  return Answer(fail(st.error()));
}
}  // namespace

std::optional<Answer> rule_main(const Call& call) {
  return refused_unless(call.rules.require_main_window(call.caller));
}

std::optional<Answer> rule_signing(const Call& call) {
  return refused_unless(call.rules.require_signing_window(call.caller));
}

std::optional<Answer> rule_not_stats(const Call& call) { return refused_unless(rules::require_not_stats(call.caller)); }

std::optional<Answer> rule_stats_ignored(const Call& call) {
  // This is a successful null, not a refusal, so the page's promise resolves even though the body
  // is skipped.
  if (rules::is_stats_window(call.caller.label)) return Answer(json::Value());
  return std::nullopt;
}

std::optional<Answer> rule_main_or_market(const Call& call) {
  return refused_unless(rules::require_main_or_market(call.caller));
}

// ---- table

CommandTable::CommandTable() = default;
CommandTable::~CommandTable() = default;
CommandTable::CommandTable(CommandTable&&) noexcept = default;
CommandTable& CommandTable::operator=(CommandTable&&) noexcept = default;

Status CommandTable::set(CommandId id, Row row) {
  // Both checks come before the write, so a refused row leaves any earlier one in place. An
  // accepted row replaces the earlier one; callers that must reject duplicates track them
  // themselves, as put does in command_table.cpp.
  if (!row.rule) return fail("command " + std::string(command_name(id)) + " has no window rule");
  if (!row.body) return fail("command " + std::string(command_name(id)) + " has no body");
  rows_[static_cast<std::size_t>(id)] = std::make_unique<Row>(std::move(row));
  return {};
}

Status CommandTable::set_body(CommandId id, Body body, StateCheck state) {
  // A reference to the slot, so the changes below reach the stored row. An omitted state check
  // clears the previous one.
  auto& row = rows_[static_cast<std::size_t>(id)];
  if (!row) return fail("command " + std::string(command_name(id)) + " has no row");
  if (!body) return fail("command " + std::string(command_name(id)) + " has no body");
  row->body = std::move(body);
  row->state = std::move(state);
  return {};
}

// Null for a command without a row. Each Row has its own heap allocation, so the pointer stays
// valid when the table is moved, until set replaces that row or the table is destroyed.
const Row* CommandTable::find(CommandId id) const noexcept { return rows_[static_cast<std::size_t>(id)].get(); }

// ---- runtime

struct LazyTaskRuntime::State {
  std::function<std::unique_ptr<TaskRuntime>()> make;
  std::once_flag once;
  std::unique_ptr<TaskRuntime> runtime;
  // Separate from the once flag, which cannot be queried, so that started can be asked from any
  // thread without making the runtime.
  std::atomic<bool> started{false};
};

LazyTaskRuntime::LazyTaskRuntime(std::function<std::unique_ptr<TaskRuntime>()> make)
    : state_(std::make_unique<State>()) {
  state_->make = std::move(make);
}

LazyTaskRuntime::~LazyTaskRuntime() = default;

void LazyTaskRuntime::spawn(std::function<void()> task) {
  // Concurrent first spawns wait here until one of them has made the runtime. If make throws or
  // returns null, the exception leaves the flag unset, so the next spawn tries again; in dispatch,
  // that exception becomes a failed command.
  std::call_once(state_->once, [this] {
    auto made = state_->make();
    if (!made) throw std::runtime_error("the task runtime could not be made");
    state_->runtime = std::move(made);
    // Set only after the runtime is stored. The release store pairs with the acquire load in
    // started.
    state_->started.store(true, std::memory_order_release);
  });
  // No lock is needed to read the pointer, because call_once returns only after the runtime is in
  // place and visible to this thread.
  state_->runtime->spawn(std::move(task));
}

bool LazyTaskRuntime::started() const noexcept { return state_->started.load(std::memory_order_acquire); }

// ---- dispatcher

// What a call's task keeps alive. Never the runtime: a task that held the
// last owner of its runtime would destroy the runtime on one of its own threads.
struct Dispatcher::Shared {
  CommandTable table;
  // A reference, unlike the table beside it: sharing this struct does not extend the life of the
  // rules.
  const rules::WindowRules& rules;
  MainPoster post;
};

namespace {

bool has_defaults(std::span<const ArgSpec> specs) {
  // Lets run_steps skip copying the payload for rows that declare no defaults.
  return std::any_of(specs.begin(), specs.end(), [](const ArgSpec& s) { return s.fallback != ArgDefault::None; });
}

// The payload with every absent (or null) defaulted argument filled in.
json::Value with_defaults(const json::Value& payload, std::span<const ArgSpec> specs, const shell::Caller& caller) {
  // Works on a copy, since the payload is const and has already been seen by the rule. A payload
  // that is not an object starts as an empty one, so the defaults have somewhere to go.
  json::Value filled = payload.is_object() ? payload : json::Value::object();
  for (const ArgSpec& wanted : specs) {
    if (wanted.fallback == ArgDefault::None) continue;
    const auto it = filled.find(wanted.key);
    // A value that was sent wins, even false or an empty string; only an absent key or a null is
    // filled.
    if (it != filled.end() && !it->is_null()) continue;
    // None was skipped above, which leaves CallerLabel and True. A call from window "main" without
    // its defaulted label gets "main".
    json::Value value = wanted.fallback == ArgDefault::CallerLabel ? json::Value(caller.label) : json::Value(true);
    filled[std::string(wanted.key)] = std::move(value);
  }
  return filled;
}

// Every step after the calling window, turned into one answer; nothing
// escapes, whatever a rule or body throws.
Answer run_steps(const rules::WindowRules& window_rules, CommandId id, const Row& row, const json::Value& payload,
                 const shell::Caller& caller) noexcept {
  const std::string_view name = command_name(id);
  try {
    // Checked before the arguments, so a call with both missing state and bad arguments gets the
    // state's error text.
    if (row.state)
      if (auto st = row.state(); !st) return fail(st.error());
    if (auto st = decode_args(name, payload, row.args); !st) return fail(st.error());
    const Args args(payload, row.args);
    const Call call{id, caller, args, window_rules};
    // The rule sees the arguments as sent. An omitted label is still absent for it, and the
    // caller's label is filled in only afterwards.
    if (auto verdict = row.rule(call)) return std::move(*verdict);
    if (!has_defaults(row.args)) return row.body(call);
    // These two locals must live until the body returns, because Args holds references to the
    // payload and the specs, not copies.
    const json::Value filled = with_defaults(payload, row.args, caller);
    const Args filled_args(filled, row.args);
    return row.body(Call{id, caller, filled_args, window_rules});
  } catch (...) {
    return fail(failed_text(name));
  }
}

void answer_call(shell::Reply& reply, Answer answer) noexcept {
  try {
    if (!answer) {
      reply.error(std::move(answer).error());
      return;
    }
    // Text is recognised by its marker and sent unchanged; other values go through the bridge's
    // own writer. The view points into the answer, so it is copied into a string before being
    // handed over.
    if (auto text = answer_json_text(*answer))
      reply.ok_json_text(std::string(*text));
    else
      reply.ok(*answer);
  } catch (...) {
    // Unanswered after this: the reply's guard rejects the call.
  }
}

}  // namespace

namespace {
// Marks the byte value that carries an answer's JSON text; no argument or
// body value is ever a byte value otherwise.
constexpr std::uint64_t kJsonTextSubtype = 0x4a54;
}  // namespace

Answer json_text_answer(std::string text) {
  // The parsed value is used only as a test. The original bytes travel on inside a binary value,
  // because an Answer can carry nothing but a JSON value or an error.
  if (!json::parse_strict(text)) return fail("answer is not JSON");
  return json::Value::binary(json::Value::binary_t::container_type(text.begin(), text.end()), kJsonTextSubtype);
}

std::optional<std::string_view> answer_json_text(const json::Value& value) noexcept {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  // A binary value without this subtype is not taken for JSON text, so answer_call sends it as an
  // ordinary value.
  if (!bytes.has_subtype() || bytes.subtype() != kJsonTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Dispatcher::Dispatcher(CommandTable table, const rules::WindowRules& rules, std::shared_ptr<TaskRuntime> runtime,
                       MainPoster post_to_main)
    : shared_(std::make_shared<Shared>(Shared{std::move(table), rules, std::move(post_to_main)})),
      runtime_(std::move(runtime)) {}

Dispatcher::~Dispatcher() = default;

// Shared by the member function below, so the dispatcher and other callers word an unknown name
// alike.
std::string unknown_command_text(std::string_view name) {
  return shell::command_not_found(journal::shown_name(name, kLongestCommandName, is_command_name_byte));
}

// The qualified name reaches the namespace function, which the member would otherwise hide. The
// parameter cmd does not get in the way, because a lookup before :: ignores variables.
std::string Dispatcher::unknown_command_text(std::string_view cmd) const { return cmd::unknown_command_text(cmd); }

bool Dispatcher::dispatch(std::string_view cmd, json::Value& args, const shell::Caller& caller, shell::Reply& reply) {
  const auto id = match_command(cmd);
  if (!id) return false;
  const Row* row = shared_->table.find(*id);
  // An unmatched name and a command without a row both return here, before args or reply is moved
  // from, so the caller can still answer the call.
  if (!row) return false;

  if (row->run == RunMode::Main) {
    // The steps run to completion on the calling thread, so a slow body holds up the main thread
    // until it returns.
    answer_call(reply, run_steps(shared_->rules, *id, *row, args, caller));
    return true;
  }

  // The whole call moves into the task. A task that never runs, or whose
  // answer is never posted, drops the last owner of the reply, which rejects.
  auto held = std::make_shared<shell::Reply>(std::move(reply));
  try {
    // The task may outlive this call, so it owns the payload and a copy of the caller. The raw row
    // pointer is covered by shared, which owns the table. The reply sits behind a shared pointer
    // because std::function needs a copyable callable and the catch blocks need the reply too.
    runtime_->spawn([shared = shared_, id = *id, row, payload = std::move(args), caller, held] {
      auto answer = std::make_shared<Answer>(run_steps(shared->rules, id, *row, payload, caller));
      try {
        // The answer is held through a shared pointer for the same reason, which also lets this
        // non-mutable lambda move it out. Only the posted function touches the reply when posting
        // succeeds.
        shared->post([held, answer] { answer_call(*held, std::move(*answer)); });
      } catch (...) {
        // Posting failed, so the failure is answered directly from the task's thread.
        answer_call(*held, fail(failed_text(command_name(id))));
      }
    });
  } catch (...) {
    // Reached when spawn throws, for instance when LazyTaskRuntime cannot make its runtime. The
    // answer has to go through held, since the caller's reply was already moved from.
    answer_call(*held, fail(failed_text(command_name(*id))));
  }
  // True even after a failed spawn: the command was recognised and its reply taken over, so the
  // caller must not answer it as unknown.
  return true;
}

}  // namespace zr::cmd
