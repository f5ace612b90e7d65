#pragma once
// Health reports of the pages: the breadcrumb that travels with crash reports
// and the four telemetry records of the journal. Payloads are decoded
// strictly: every field optional, counts plain non-negative JSON integers,
// unknown keys ignored, a wrong type refusing the whole call.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "common/result.h"

namespace zr::journal {

enum class FieldType : std::uint8_t { Count, U32, Text, Flag };

struct PayloadField {
  std::string_view name;
  FieldType type;
};

// A payload family: its type's name in the decoder's reasons and its fields
// in positional order.
struct PayloadShape {
  std::string_view type_name;  // "struct StallCounts"
  std::span<const PayloadField> fields;
};

extern const PayloadShape kHealthBreadcrumb;
extern const PayloadShape kStallCounts;
extern const PayloadShape kMarketOpenPhases;
extern const PayloadShape kWindowMemory;
extern const PayloadShape kEgressCounts;

// An object read by key or an array by position, into an object holding
// every field (absent ones at their defaults: 0, "", false); the reason on
// refusal.
Result<nlohmann::json> decode_payload(const PayloadShape& shape, const nlohmann::json& value);

// `stream` kept when it is exactly eight of [0-9a-f], else "x".
std::string anon_token(std::string_view stream);

// The journal records of the four telemetry payloads, decoded first ("k"
// and the record's short keys; "mem" also "kind", the caller's window kind).
nlohmann::json stall_record(const nlohmann::json& counts);
nlohmann::json market_open_record(const nlohmann::json& phases);
nlohmann::json window_memory_record(const nlohmann::json& memory, std::string_view caller_label);
nlohmann::json egress_record(const nlohmann::json& counts);

// The crash-report breadcrumb of a decoded HealthBreadcrumb.
struct HealthCrumb {
  std::string message;
  nlohmann::json data;
};
HealthCrumb health_breadcrumb(const nlohmann::json& payload);

// record_health_breadcrumb and the four record_ rows.
cmd::RowList health_rows();

}  // namespace zr::journal
