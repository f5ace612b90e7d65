#pragma once
// The crash-report client: a release, a ring of the last breadcrumbs and a
// before-send hook; events go out as one JSON POST over verified TLS. No
// memory, environment, user or request data is ever part of an event.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zr::crash {

inline constexpr std::size_t kBreadcrumbCap = 100;

struct Breadcrumb {
  std::uint64_t timestamp = 0;  // seconds since the Unix epoch
  std::string type;
  std::string category;
  std::string level;
  std::string message;
  nlohmann::json data = nlohmann::json::object();
};
nlohmann::json breadcrumb_json(const Breadcrumb& b);
Breadcrumb breadcrumb_of_json(const nlohmann::json& j);

struct ExceptionInfo {
  std::string type;
  std::string value;
};

using BeforeSend = std::function<nlohmann::json(nlohmann::json)>;

struct ClientOptions {
  std::string ca_pem;                                // extra trusted CA (tests, sim builds); empty: the system's
  std::chrono::milliseconds send_timeout{10000};     // a collector that does not answer within this is dropped
  std::chrono::milliseconds fatal_send_bound{2000};  // a fatal event sent without the reporter child
};

// (Re)configures the client. An empty address sends nothing; everything else
// still runs. The first call also puts the client's fatal-error handler on
// the fatal chain.
void init(std::string address, std::string release, BeforeSend before_send, ClientOptions options = {});
std::string current_release();

// Safe from any thread; the oldest of more than 100 is dropped. Forwarded to
// the reporter child when one runs.
void add_breadcrumb(Breadcrumb crumb);
std::vector<Breadcrumb> breadcrumbs();

// An event: message, exceptions, the breadcrumbs given, the release and a
// random event id.
nlohmann::json make_event(const std::string& message, const std::vector<ExceptionInfo>& exceptions,
                          const std::vector<Breadcrumb>& crumbs, const std::string& release);

// Passes the event through the before-send hook and posts it: once, no
// retries, at most `timeout`. True when the collector answered 2xx.
bool send_event(nlohmann::json event, std::chrono::milliseconds timeout);

// Sends on a thread of its own; the caller never waits.
void capture_event(nlohmann::json event);

// Waits up to `bound` for the captures still sending (each gives up at its
// send time-out) and releases their threads; true when none is left. For a
// shutdown that should not cut sends off half-way.
bool wait_for_captures(std::chrono::milliseconds bound);

// The fatal handler's work: one event (message, exception {"fatal", value})
// handed to the reporter child, or sent directly within the fatal bound.
void report_fatal_event(const std::string& value);

// Where a fatal event goes while a reporter child runs; it returns false when
// the event could not be handed over.
using FatalForwarder = bool (*)(const nlohmann::json& event);
void set_fatal_forwarder(FatalForwarder forwarder);
using BreadcrumbForwarder = void (*)(const Breadcrumb& crumb);
void set_breadcrumb_forwarder(BreadcrumbForwarder forwarder);

}  // namespace zr::crash
