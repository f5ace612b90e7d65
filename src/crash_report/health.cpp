/*
 * Takes counters reported by windows, checks them against fixed field tables and turns them into a
 * breadcrumb or a journal record. Each command names one payload shape twice: its argument check
 * decodes the value and reports the first error, and its body decodes it again to get a complete
 * object with defaults filled in. The record builders rely on that complete object and do no
 * checks of their own. Window labels are reduced to a kind and stream names to a short token
 * before they are recorded.
 */
#include "crash_report/health.h"

#include <array>
#include <chrono>
#include <limits>

#include "crash_report/client.h"
#include "crash_report/journal.h"
#include "crash_report/window_records.h"

namespace zr::journal {

namespace {

using json = nlohmann::json;
using enum FieldType;

// The order in these tables is part of the format: a payload sent as an array is matched to the
// fields by position. Inserting or moving a field changes what existing array payloads mean.
constexpr std::array kBreadcrumbFields{PayloadField{"listener_count", U32}, PayloadField{"uptime_sec", Count},
                                       PayloadField{"window_count", U32}, PayloadField{"window_label", Text}};
constexpr std::array kStallFields{PayloadField{"count", Count}, PayloadField{"worstMs", Count},
                                  PayloadField{"totalMs", Count}, PayloadField{"windowMs", Count},
                                  PayloadField{"severe", Count}};
constexpr std::array kOpenFields{PayloadField{"navMs", Count}, PayloadField{"seedMs", Count},
                                 PayloadField{"paintMs", Count}, PayloadField{"readsMs", Count},
                                 PayloadField{"owed", Count}};
constexpr std::array kMemoryFields{PayloadField{"heapMb", Count},
                                   PayloadField{"heapTotalMb", Count},
                                   PayloadField{"heapLimitMb", Count},
                                   PayloadField{"domNodes", Count},
                                   PayloadField{"queueBatches", Count},
                                   PayloadField{"taskBatches", Count},
                                   PayloadField{"workerBusyMs", Count},
                                   PayloadField{"workerRecycled", Count},
                                   PayloadField{"workerSendFailed", Count},
                                   PayloadField{"stream", Text},
                                   PayloadField{"seq", Count}};
constexpr std::array kEgressFields{PayloadField{"modeProxy", Flag},        PayloadField{"warmOk", Count},
                                   PayloadField{"warmFail", Count},        PayloadField{"pingLt100", Count},
                                   PayloadField{"pingLt300", Count},       PayloadField{"pingLt1000", Count},
                                   PayloadField{"pingGe1000", Count},      PayloadField{"orderOk", Count},
                                   PayloadField{"orderTimeout", Count},    PayloadField{"blockShaped", Count},
                                   PayloadField{"degraded", Count},        PayloadField{"otherReject", Count},
                                   PayloadField{"rateLimited", Count},     PayloadField{"gatewayWarmOk", Count},
                                   PayloadField{"gatewayWarmFail", Count}, PayloadField{"gatewayWarmLatched", Count},
                                   PayloadField{"readBackoff", Count},     PayloadField{"standdownArmed", Count},
                                   PayloadField{"standdownSkips", Count},  PayloadField{"staleHeld", Count},
                                   PayloadField{"stream", Text},           PayloadField{"seq", Count}};

// Supplies the words for error messages. Arrays and objects fall under "value".
std::string_view json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    default:
      return "value";
  }
}

// A count as the parser gives it: an unsigned integer, never a float (so no
// 2.0, 1e3 or a value past 2^64 - 1, which parse as floats).
std::optional<std::uint64_t> whole_count(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A value built in code from a signed int is stored as a signed integer even when it is not
  // negative, so 5 is accepted here and -5 is not.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Returns the error text, or nothing when the value fits. A `count` of -1 gives "invalid integer
// for `count`, expected a whole number from 0 to 18446744073709551615".
std::optional<std::string> field_error(const PayloadField& f, const json& v) {
  const auto refuse = [&](std::string_view expected) {
    return "invalid " + std::string(json_kind(v)) + " for `" + std::string(f.name) + "`, expected " +
           std::string(expected);
  };
  switch (f.type) {
    case Count:
      if (!whole_count(v)) return refuse("a whole number from 0 to 18446744073709551615");
      return std::nullopt;
    case U32: {
      const auto n = whole_count(v);
      // The number is read at 64 bits first, so 4294967296 is refused here instead of wrapping to
      // 0.
      if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return refuse("a whole number from 0 to 4294967295");
      return std::nullopt;
    }
    case Text:
      if (!v.is_string()) return refuse("a string");
      return std::nullopt;
    case Flag:
      if (!v.is_boolean()) return refuse("a boolean");
      return std::nullopt;
  }
  return std::nullopt;
}

// Each default has to pass field_error for its own type, because the builders read defaults and
// sent values in the same way. A new field type needs a case both here and there.
json default_of(FieldType type) {
  switch (type) {
    case Count:
    case U32:
      return std::uint64_t{0};
    case Text:
      return "";
    case Flag:
      return false;
  }
  return nullptr;
}

// Dereferences without a test, so `decoded` must come from decode_payload and `name` must be one
// of its Count or U32 fields. A name missing from the object makes at() throw.
std::uint64_t count(const json& decoded, const char* name) { return *whole_count(decoded.at(name)); }

// The payload's own check, for the dispatcher's argument step.
template <const PayloadShape& Shape>
std::optional<std::string> check_payload(const json& v) {
  // The shape is a template argument, so each shape gets a plain function that needs nothing but
  // the value. The decoded object is dropped; the command's body decodes again.
  auto decoded = decode_payload(Shape, v);
  if (!decoded) return decoded.error();
  return std::nullopt;
}

// A payload already checked by the dispatcher.
json decoded(const PayloadShape& shape, const json& v) { return *decode_payload(shape, v); }

}  // namespace

const PayloadShape kHealthBreadcrumb{"struct HealthBreadcrumb", kBreadcrumbFields};
const PayloadShape kStallCounts{"struct StallCounts", kStallFields};
const PayloadShape kMarketOpenPhases{"struct MarketOpenPhases", kOpenFields};
const PayloadShape kWindowMemory{"struct WindowMemory", kMemoryFields};
const PayloadShape kEgressCounts{"struct EgressCounts", kEgressFields};

// Accepts an object by field name or an array by position, and answers an object that holds every
// field of the shape. The first field that does not fit, in table order, decides the error.
Result<json> decode_payload(const PayloadShape& shape, const json& value) {
  json out = json::object();
  // Defaults go in first, so a field left out of the payload still exists for the builders.
  for (const PayloadField& f : shape.fields) out[std::string(f.name)] = default_of(f.type);
  if (value.is_object()) {
    for (const PayloadField& f : shape.fields) {
      const auto it = value.find(f.name);
      // An absent key keeps its default, but a key present with null goes on to the type check and
      // is refused. Keys the shape does not know are not looked at and do not reach the result.
      if (it == value.end()) continue;
      if (auto e = field_error(f, *it)) return fail(*e);
      out[std::string(f.name)] = *it;
    }
    return out;
  }
  if (value.is_array()) {
    // A shorter array is fine, a longer one is not. For the stall shape, [3, 120] gives count 3
    // and worstMs 120 with the rest 0, while six elements give "invalid length 6, expected struct
    // StallCounts with 5 elements".
    if (value.size() > shape.fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(shape.type_name) +
                  " with " + std::to_string(shape.fields.size()) + " elements");
    for (std::size_t i = 0; i < value.size(); ++i) {
      const PayloadField& f = shape.fields[i];
      if (auto e = field_error(f, value[i])) return fail(*e);
      out[std::string(f.name)] = value[i];
    }
    return out;
  }
  return fail("invalid type: " + std::string(json_kind(value)) + ", expected " + std::string(shape.type_name));
}

// Lets through exactly eight lowercase hex digits and replaces anything else with "x", so free
// text from a window cannot reach the journal this way. "00c0ffee" stays, while "00C0FFEE" and the
// empty default become "x".
std::string anon_token(std::string_view stream) {
  if (stream.size() != 8) return "x";
  for (char c : stream)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "x";
  return std::string(stream);
}

// Like the other builders below, expects an object from decode_payload. A raw payload with a field
// left out would make the lookup throw.
json stall_record(const json& c) {
  return {{"k", "stall"},
          {"n", count(c, "count")},
          {"worstMs", count(c, "worstMs")},
          {"totalMs", count(c, "totalMs")},
          {"windowMs", count(c, "windowMs")},
          {"severe", count(c, "severe")}};
}

json market_open_record(const json& p) {
  return {{"k", "open"},
          {"navMs", count(p, "navMs")},
          {"seedMs", count(p, "seedMs")},
          {"paintMs", count(p, "paintMs")},
          {"readsMs", count(p, "readsMs")},
          {"owed", count(p, "owed")}};
}

// The label is that of the calling window as the dispatcher knows it, not a field of the payload,
// so a window cannot report memory under another kind through its arguments.
json window_memory_record(const json& m, std::string_view caller_label) {
  return {{"k", "mem"},
          {"kind", window_kind_of_label(caller_label)},
          {"heap", count(m, "heapMb")},
          {"heapTot", count(m, "heapTotalMb")},
          {"heapLim", count(m, "heapLimitMb")},
          {"dom", count(m, "domNodes")},
          {"q", count(m, "queueBatches")},
          {"tq", count(m, "taskBatches")},
          {"busyMs", count(m, "workerBusyMs")},
          {"wRe", count(m, "workerRecycled")},
          {"wSendFail", count(m, "workerSendFailed")},
          {"s", anon_token(m.at("stream").get_ref<const std::string&>())},
          {"n", count(m, "seq")}};
}

// The four ping counts go into one array without names, so their order is part of the record:
// pingLt100, pingLt300, pingLt1000, pingGe1000. Counts of 5, 2, 0 and 1 are written as [5,2,0,1].
// A missing modeProxy decodes to false and is written as "direct".
json egress_record(const json& c) {
  return {{"k", "egress"},
          {"mode", c.at("modeProxy").get<bool>() ? "proxy" : "direct"},
          {"wOk", count(c, "warmOk")},
          {"wFail", count(c, "warmFail")},
          {"pB",
           json::array({count(c, "pingLt100"), count(c, "pingLt300"), count(c, "pingLt1000"), count(c, "pingGe1000")})},
          {"oOk", count(c, "orderOk")},
          {"oTo", count(c, "orderTimeout")},
          {"blk", count(c, "blockShaped")},
          {"deg", count(c, "degraded")},
          {"oth", count(c, "otherReject")},
          {"rl", count(c, "rateLimited")},
          {"gwOk", count(c, "gatewayWarmOk")},
          {"gwFail", count(c, "gatewayWarmFail")},
          {"gwL", count(c, "gatewayWarmLatched")},
          {"rb", count(c, "readBackoff")},
          {"sdA", count(c, "standdownArmed")},
          {"sdS", count(c, "standdownSkips")},
          {"stale", count(c, "staleHeld")},
          {"s", anon_token(c.at("stream").get_ref<const std::string&>())},
          {"n", count(c, "seq")}};
}

// With 4 listeners, 3600 seconds and 2 windows the message reads "listeners=4 uptime=3600s
// windows=2". The label itself is left out of both message and data; just its kind goes into the
// data.
HealthCrumb health_breadcrumb(const json& p) {
  const std::uint64_t listeners = count(p, "listener_count");
  const std::uint64_t uptime = count(p, "uptime_sec");
  const std::uint64_t windows = count(p, "window_count");
  HealthCrumb crumb;
  crumb.message = "listeners=" + std::to_string(listeners) + " uptime=" + std::to_string(uptime) +
                  "s windows=" + std::to_string(windows);
  crumb.data = {{"listener_count", listeners},
                {"uptime_sec", uptime},
                {"window_count", windows},
                {"window_kind", window_kind_of_label(p.at("window_label").get_ref<const std::string&>())}};
  return crumb;
}

cmd::RowList health_rows() {
  cmd::RowList rows;
  rows.push_back(cmd::RowDef{
      .id = cmd::CommandId::record_health_breadcrumb,
      .args = {{"payload", cmd::ArgType::Value, cmd::ArgDefault::None, check_payload<kHealthBreadcrumb>}},
      .rule = cmd::RuleKind::StatsIgnored,
      .body = [](const cmd::Call& call) -> cmd::Answer {
        // The call still carries the value as it was sent, so it is decoded again for the
        // defaults. The result is dereferenced untested, which holds because the argument check
        // used the same shape.
        HealthCrumb made = health_breadcrumb(decoded(kHealthBreadcrumb, call.args.value("payload")));
        crash::Breadcrumb crumb;
        // The breadcrumb's timestamp is in whole seconds, so the clock's finer ticks are cut off.
        crumb.timestamp = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        crumb.type = "default";
        crumb.category = "app.health";
        crumb.level = "info";
        crumb.message = std::move(made.message);
        crumb.data = std::move(made.data);
        // This row feeds the crash client's breadcrumbs; the rows below write to the journal
        // instead.
        crash::add_breadcrumb(std::move(crumb));
        return nlohmann::json();
      },
  });
  // Makes one journal row from a builder. `build` is a plain function pointer, which lambdas
  // without captures convert to, and its second parameter is the caller's label, which just the
  // memory record uses.
  const auto record_row = [&rows](cmd::CommandId id, std::string_view key, cmd::ArgCheck check,
                                  json (*build)(const json&, std::string_view), const PayloadShape& shape) {
    rows.push_back(cmd::RowDef{
        .id = id,
        .args = {{key, cmd::ArgType::Value, cmd::ArgDefault::None, check}},
        .rule = cmd::RuleKind::StatsIgnored,
        .body = [key, build, &shape](const cmd::Call& call) -> cmd::Answer {
          queue_journal_record(build(decoded(shape, call.args.value(key)), call.caller.label));
          return nlohmann::json();
        },
    });
  };
  // The shape given to check_payload and the one passed last must be the same. With two different
  // ones, a payload could pass the check and then fail the untested decode in the body.
  record_row(
      cmd::CommandId::record_main_thread_stalls, "counts", check_payload<kStallCounts>,
      [](const json& v, std::string_view) { return stall_record(v); }, kStallCounts);
  record_row(
      cmd::CommandId::record_market_open, "phases", check_payload<kMarketOpenPhases>,
      [](const json& v, std::string_view) { return market_open_record(v); }, kMarketOpenPhases);
  // window_memory_record already has the builder's signature, so it needs no lambda around it.
  record_row(cmd::CommandId::record_window_memory, "memory", check_payload<kWindowMemory>, window_memory_record,
             kWindowMemory);
  record_row(
      cmd::CommandId::record_egress_counters, "counts", check_payload<kEgressCounts>,
      [](const json& v, std::string_view) { return egress_record(v); }, kEgressCounts);
  return rows;
}

}  // namespace zr::journal
