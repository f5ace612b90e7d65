/*
 * Builds crash events as JSON and posts them to the configured address through libcurl. init
 * stores the configuration and, on its first call, hooks the fatal handler; add_breadcrumb fills a
 * bounded ring that report_fatal_event copies into its event. capture_event sends on a thread of
 * its own, while a fatal event is sent on the calling thread unless a forwarder takes it.
 * Configuration, ring and running captures each have their own mutex, and send_event does its
 * network work with none of them held.
 */
#include "crash_report/client.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <random>
#include <thread>

#include "app_state/fatal.h"

namespace zr::crash {
namespace {

struct Config {
  std::string address;
  std::string release;
  BeforeSend before_send;
  ClientOptions options;
};

std::mutex& config_mu() {
  static std::mutex mu;
  return mu;
}
Config& config() {
  static Config c;
  return c;
}
// Callers work on a snapshot, so a slow send does not hold the lock and a later init cannot change
// the strings in use.
Config config_copy() {
  std::lock_guard lock(config_mu());
  return config();
}

std::mutex& ring_mu() {
  static std::mutex mu;
  return mu;
}
std::deque<Breadcrumb>& ring() {
  static std::deque<Breadcrumb> r;
  return r;
}

// The captures still sending, each on its own thread. A thread is joined once
// its send has returned, so none is left half-way through its TLS clean-up
// when the program ends. Never destroyed: a send still hanging at exit must
// not meet a destroyed registry.
struct Capture {
  std::thread thread;
  bool done = false;
};
struct Captures {
  std::mutex mu;
  std::condition_variable cv;
  std::list<Capture> running;
};
Captures& captures() {
  static auto* c = new Captures;
  return *c;
}

// Takes the captures whose send has returned off the list, to be joined
// outside the lock; their threads only have their own exit left.
std::list<Capture> take_finished(Captures& c) {
  std::list<Capture> finished;
  for (auto it = c.running.begin(); it != c.running.end();) {
    // The successor is read first because splice moves the node to the other list. Splicing
    // relinks nodes without copying, so the iterator a capture thread holds stays valid.
    auto next = std::next(it);
    if (it->done) finished.splice(finished.end(), c.running, it);
    it = next;
  }
  return finished;
}

void join_all(std::list<Capture>& finished) {
  for (auto& f : finished) f.thread.join();
}

std::atomic<FatalForwarder> g_fatal_forwarder{nullptr};
std::atomic<BreadcrumbForwarder> g_crumb_forwarder{nullptr};

std::string random_event_id() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(32, '0');
  for (std::size_t i = 0; i < id.size(); i += 8) {
    // Four 32-bit draws fill the 32 hex digits, lowest nibble first: 0x1234ABCD becomes
    // "dcba4321".
    std::uint32_t v = rd();
    for (std::size_t k = 0; k < 8; ++k, v >>= 4) id[i + k] = kHex[v & 0xF];
  }
  return id;
}

}  // namespace

nlohmann::json breadcrumb_json(const Breadcrumb& b) {
  return {{"timestamp", b.timestamp}, {"type", b.type},       {"category", b.category},
          {"level", b.level},         {"message", b.message}, {"data", b.data}};
}

Breadcrumb breadcrumb_of_json(const nlohmann::json& j) {
  Breadcrumb b;
  // Anything but an object gives a default Breadcrumb; below, an absent member falls back to 0 or
  // an empty text, and absent data stays as constructed.
  if (!j.is_object()) return b;
  b.timestamp = j.value("timestamp", std::uint64_t{0});
  b.type = j.value("type", "");
  b.category = j.value("category", "");
  b.level = j.value("level", "");
  b.message = j.value("message", "");
  if (auto it = j.find("data"); it != j.end()) b.data = *it;
  return b;
}

void init(std::string address, std::string release, BeforeSend before_send, ClientOptions options) {
  static std::once_flag handler_once;
  {
    std::lock_guard lock(config_mu());
    // A repeated init replaces the whole configuration; the handler installed once below reads it
    // when it fires, so it sees the latest.
    config() = Config{std::move(address), std::move(release), std::move(before_send), std::move(options)};
  }
  std::call_once(handler_once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    app::install_fatal_handler([](const app::FatalInfo& info) { report_fatal_event(info.message.value_or("")); });
  });
}

std::string current_release() { return config_copy().release; }

void add_breadcrumb(Breadcrumb crumb) {
  // Forwarded before the ring's lock is taken, so the forwarder does not run under it, and before
  // the crumb is moved from.
  if (auto fwd = g_crumb_forwarder.load()) fwd(crumb);
  std::lock_guard lock(ring_mu());
  ring().push_back(std::move(crumb));
  while (ring().size() > kBreadcrumbCap) ring().pop_front();
}

std::vector<Breadcrumb> breadcrumbs() {
  std::lock_guard lock(ring_mu());
  return {ring().begin(), ring().end()};
}

nlohmann::json make_event(const std::string& message, const std::vector<ExceptionInfo>& exceptions,
                          const std::vector<Breadcrumb>& crumbs, const std::string& release) {
  nlohmann::json ex = nlohmann::json::array();
  for (const auto& e : exceptions) ex.push_back({{"type", e.type}, {"value", e.value}});
  nlohmann::json bc = nlohmann::json::array();
  for (const auto& b : crumbs) bc.push_back(breadcrumb_json(b));
  return {{"event_id", random_event_id()},
          {"release", release},
          {"message", message},
          {"exception", {{"values", ex}}},
          {"breadcrumbs", {{"values", bc}}}};
}

bool send_event(nlohmann::json event, std::chrono::milliseconds timeout) {
  const Config c = config_copy();
  if (c.address.empty()) return false;
  if (c.before_send) event = c.before_send(std::move(event));
  // before_send can drop an event by returning null; the send then counts as failed.
  if (event.is_null()) return false;
  // Invalid UTF-8 is replaced instead of making dump throw. libcurl does not copy POSTFIELDS, so
  // this string must live until the transfer ends.
  const std::string body = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty Expect header stops libcurl from waiting for a 100 Continue before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, c.address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // NOCOPY leaves the certificate bytes in the local configuration copy, which outlives the
  // handle.
  curl_blob blob{const_cast<char*>(c.options.ca_pem.data()), c.options.ca_pem.size(), CURL_BLOB_NOCOPY};
  if (!c.options.ca_pem.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  // Keeps libcurl from using signals for timeouts, which matters as sends run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  using WriteFn = size_t (*)(char*, size_t, size_t, void*);
  // Without a callback libcurl would write the answer to stdout; returning the full size reports
  // it as consumed.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   static_cast<WriteFn>([](char*, size_t s, size_t n, void*) { return s * n; }));
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && status >= 200 && status < 300;
}

void capture_event(nlohmann::json event) {
  const auto timeout = config_copy().options.send_timeout;
  Captures& c = captures();
  std::list<Capture> finished;
  {
    std::lock_guard lock(c.mu);
    finished = take_finished(c);
    try {
      auto at = c.running.emplace(c.running.end());
      try {
        // Started under the lock, so the thread finds its entry in place.
        at->thread = std::thread([&c, at, event = std::move(event), timeout]() mutable {
          send_event(std::move(event), timeout);
          {
            std::lock_guard done_lock(c.mu);
            // Once the lock is released another thread may take and join this entry, so nothing
            // after it touches the entry.
            at->done = true;
          }
          c.cv.notify_all();
        });
      } catch (...) {
        // An entry without a thread would never become done, and wait_for_captures would then run
        // into its bound.
        c.running.erase(at);
        throw;
      }
    } catch (...) {
      // No thread: the event is dropped rather than blocking the caller.
    }
  }
  join_all(finished);
}

bool wait_for_captures(std::chrono::milliseconds bound) {
  Captures& c = captures();
  std::list<Capture> finished;
  bool all_done = false;
  {
    std::unique_lock lock(c.mu);
    // Finished entries still on the list count as done, and an empty list gives true at once.
    all_done = c.cv.wait_for(lock, bound, [&] {
      for (const auto& r : c.running)
        if (!r.done) return false;
      return true;
    });
    finished = take_finished(c);
  }
  join_all(finished);
  return all_done;
}

void report_fatal_event(const std::string& value) {
  const Config c = config_copy();
  auto event = make_event(value, {{"fatal", value}}, breadcrumbs(), c.release);
  // A forwarder that returns true has taken the event; otherwise it is sent here, with
  // fatal_send_bound as the timeout.
  if (auto fwd = g_fatal_forwarder.load(); fwd && fwd(event)) return;
  send_event(std::move(event), c.options.fatal_send_bound);
}

void set_fatal_forwarder(FatalForwarder forwarder) { g_fatal_forwarder.store(forwarder); }
void set_breadcrumb_forwarder(BreadcrumbForwarder forwarder) { g_crumb_forwarder.store(forwarder); }

}  // namespace zr::crash
