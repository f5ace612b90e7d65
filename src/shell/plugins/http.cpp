/*
 * Carries out HTTPS requests for the pages on a small pool of worker threads. A `fetch` checks the
 * arguments and stores a request under a number; `fetch_send` queues it for a worker, which
 * follows redirects by hand and answers with status and headers; `fetch_read_body` then hands over
 * the body once and drops the request. Cancelling sets a flag that the running transfer polls. One
 * mutex guards the table of requests and another the job queue, and replies to sent requests come
 * from the worker threads.
 */
#include "shell/plugins/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "shell/plugins/http_scope.h"

namespace zr::plugins {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Touches ASCII letters alone, so the result does not depend on the process's locale. Header names
// are compared in this form throughout.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Headers the page may not set: they would change where the request goes
// or how it is framed, behind the allow-list's back.
bool forbidden_header(const std::string& name) {
  // Names are compared without regard to case, as HTTP does, so "HOST" and "Host" are caught
  // alike.
  const std::string n = lower_ascii(name);
  return n == "host" || n == "content-length" || n == "transfer-encoding" || n == "connection" || n == "upgrade" ||
         n == "expect";
}

// A line break would end the header and let the rest pass as another one, and a NUL would cut the
// text short where it is handed to libcurl as a C string.
bool valid_header_text(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// Shared between the table and the job that sends it, so it survives removal from the table while
// a worker still uses it. The url, method, headers, body and scope are not changed after `fetch`
// has built it.
struct Request {
  std::string owner;
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
  std::chrono::milliseconds timeout{0};
  std::vector<std::string> scope;
  // Atomic because a worker reads it during the transfer while other threads set it; it is never
  // set back to false.
  std::atomic<bool> cancelled{false};
  // Set once, under the table's mutex, so that one request cannot be queued twice.
  bool sent = false;
  // Empty until a final response has arrived, and empty again once the body was read. An engaged
  // but zero-length text is a real, empty body.
  std::optional<std::string> response_body;
};

// The result of a single exchange, before anyone decides whether it is a redirect. Header names
// are stored in lower case.
struct Hop {
  long status = 0;
  std::string status_text;
  Headers headers;
  std::string body;
};

std::string status_text_of(const std::string& line) {
  // "HTTP/1.1 200 OK" -> "OK"; HTTP/2 has no reason phrase.
  const auto first = line.find(' ');
  // A line with fewer than two spaces has no reason phrase: "HTTP/2 200" followed directly by the
  // line end gives an empty text. A phrase with spaces, as in "404 Not Found", is kept whole
  // because just the second space is searched for.
  if (first == std::string::npos) return "";
  const auto second = line.find(' ', first + 1);
  if (second == std::string::npos) return "";
  std::string text = line.substr(second + 1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// libcurl's global setup must happen once per process, however many plugins are made.
std::once_flag curl_init;

}  // namespace

// Holds all that the workers touch. It is shared so that queued jobs can refer to it weakly.
struct HttpPlugin::Impl {
  HttpOptions options;
  std::string ca_blob;  // the system's roots and the extra CA, when one is given

  std::mutex mu;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests;
  // Counts up and is not reused, so a number from a finished request cannot reach a later one.
  std::uint64_t next_rid = 1;

  std::mutex pool_mu;
  std::condition_variable pool_cv;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::vector<std::thread> workers;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(pool_mu);
      queue.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    pool_cv.notify_one();
  }

  // The job runs outside the lock, so one slow transfer does not block posting or the other
  // workers. On shutdown a worker leaves when the queue is empty, not at once: jobs still waiting
  // are run, find their request cancelled, and answer their callers.
  void work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(pool_mu);
        pool_cv.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
    }
  }

  std::shared_ptr<Request> find(const json::Value& args) {
    const auto rid = args.find("rid");
    // A missing, negative or fractional number is treated as an unknown request, so later code may
    // read `rid` as unsigned without checking again.
    if (rid == args.end() || !rid->is_number_unsigned()) return nullptr;
    std::lock_guard lock(mu);
    const auto it = requests.find(rid->get<std::uint64_t>());
    return it == requests.end() ? nullptr : it->second;
  }

  void forget(std::uint64_t rid) {
    std::lock_guard lock(mu);
    requests.erase(rid);
  }

  // The commands, one each; all but fetch work on a request it made.
  void fetch(const json::Value& args, const std::string& owner, const std::vector<std::string>& scope,
             shell::Reply& reply);
  static void fetch_send(const std::shared_ptr<Impl>& self, const std::shared_ptr<Request>& req, std::uint64_t rid,
                         shell::Reply& reply);
  void fetch_read_body(const std::shared_ptr<Request>& req, std::uint64_t rid, shell::Reply& reply);
  // fetch_cancel, or fetch_cancel_body when `body`.
  void fetch_cancel(const std::shared_ptr<Request>& req, std::uint64_t rid, bool body, shell::Reply& reply);

  Result<Hop> perform(const Request& req, const std::string& url, const std::string& method, const std::string& body,
                      const Headers& headers) {
    // One fresh handle per hop: no option, cookie or connection carries over from an earlier
    // exchange. What libcurl is given by pointer below, such as the body, the header list, the
    // error buffer and the sinks, must stay alive until the transfer has ended.
    CURL* curl = curl_easy_init();
    if (!curl) return fail("the HTTP client could not start");
    Hop hop;
    std::string status_line;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // libcurl adds "Expect: 100-continue" to larger bodies; an empty value removes it.
    list = curl_slist_append(list, "Expect:");
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_blob.empty()) {
      // NOCOPY makes libcurl read straight from `ca_blob`, which is filled before the workers
      // start and not changed afterwards. With no extra CA the option stays unset and libcurl uses
      // its default roots.
      curl_blob blob{const_cast<char*>(ca_blob.data()), ca_blob.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Keeps libcurl from using signals for timeouts, which would not be sound with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Counts for this one exchange, so a redirected request starts the limit anew at each hop.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (method == "HEAD")
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // These three methods carry a body even when it is empty, so that a length of 0 is sent. For
    // the others a body is sent just when there is one.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      // With an explicit size the body may hold NUL bytes; otherwise libcurl would measure it as a
      // C string.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      // Setting the post fields turns the request into a POST, so the real method name has to be
      // put back: a PUT would go out as a POST without this.
      if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    using WriteFn = size_t (*)(char*, size_t, size_t, void*);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, static_cast<WriteFn>([](char* p, size_t s, size_t n, void* ud) {
                       // libcurl treats a returned count other than the one it offered as a write
                       // error, so the full count is returned. The body is collected whole in
                       // memory.
                       static_cast<std::string*>(ud)->append(p, s * n);
                       return s * n;
                     }));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop.body);
    struct HeaderSink {
      Hop* hop;
      std::string* status_line;
    } sink{&hop, &status_line};
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, static_cast<WriteFn>([](char* p, size_t s, size_t n, void* ud) {
                       auto* sk = static_cast<HeaderSink*>(ud);
                       std::string line(p, s * n);
                       if (line.rfind("HTTP/", 0) == 0) {
                         *sk->status_line = line;  // a new response (after 100 Continue, say)
                         // Headers of an interim response must not mix with those of the final
                         // one: after "103 Early Hints" its Link headers are dropped when the 200
                         // line arrives.
                         sk->hop->headers.clear();
                       } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                         std::string value = line.substr(colon + 1);
                         while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
                         while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
                         // Stored in lower case so that `send` can find "location" with a plain
                         // comparison. Repeated headers stay separate entries, in the order
                         // received.
                         sk->hop->headers.emplace_back(lower_ascii(line.substr(0, colon)), value);
                       }
                       return s * n;
                     }));
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    using ProgressFn = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // libcurl calls the progress function just when progress is switched on, and without it a
    // running transfer could not be cancelled.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     static_cast<ProgressFn>([](void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                       // A value other than zero makes libcurl stop with
                       // CURLE_ABORTED_BY_CALLBACK, which is reported below as a cancelled
                       // request.
                       return static_cast<const Request*>(ud)->cancelled.load() ? 1 : 0;
                     }));
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &req);

    const CURLcode rc = curl_easy_perform(curl);
    // Read before the cleanup, as the handle is gone afterwards. The header list is freed last,
    // because the handle refers to it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
    // The flag is tested as well as the code: a cancel that arrives as the transfer ends would
    // otherwise be reported as a success or as a network error.
    if (rc == CURLE_ABORTED_BY_CALLBACK || req.cancelled.load()) return fail("Request cancelled");
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail("Request timed out");
    if (rc != CURLE_OK) {
      std::string text = "Network error: ";
      text += error[0] ? error : curl_easy_strerror(rc);
      return fail(text);
    }
    hop.status_text = status_text_of(status_line);
    return hop;
  }

  // Follows redirects itself, checking each hop against the scope before it
  // is sent; the first hop outside it ends the request.
  Result<json::Value> send(Request& req) {
    // Works on copies, since a redirect may change the address, method, body and headers while the
    // stored request stays as the page described it.
    std::string url = req.url, method = req.method, body = req.body;
    Headers headers = req.headers;
    for (int hop = 0;; ++hop) {
      auto r = perform(req, url, method, body, headers);
      if (!r) return fail(r.error());
      const long s = r->status;
      const bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
      std::optional<std::string> location;
      for (const auto& [name, value] : r->headers)
        if (name == "location") location = value;
      // A redirect status without a Location header cannot be followed and is handed to the page
      // like any other response. The answer names the address of the last hop, not the first.
      if (!redirect || !location) {
        json::Value hs = json::Value::array();
        for (const auto& [name, value] : r->headers) hs.push_back({name, value});
        req.response_body = std::move(r->body);
        return json::Value{{"status", s}, {"statusText", r->status_text}, {"url", url}, {"headers", hs}};
      }
      // The first exchange has number 0, so the limit counts redirects and not requests: a limit
      // of 5 would allow six exchanges.
      if (hop == kMaxRedirects) return fail("Too many redirects");
      auto next = resolve(url, *location);
      if (!next) return fail(next.error());
      auto checked = check_http_scope(*next, req.scope);
      if (!checked) return fail("Redirect refused: " + checked.error());
      // The port belongs to the comparison, with 443 filled in when none is written, so an address
      // with ":443" equals one without, while port 8443 on the same name counts as another host.
      const auto host_of = [](const std::string& u) {
        auto p = parse_https_url(u);
        return p ? p->host + ":" + std::to_string(p->port.value_or(443)) : std::string();
      };
      if (host_of(*checked) != host_of(url)) {
        // Credentials meant for one host do not follow the request to another.
        std::erase_if(headers, [](const auto& h) {
          const auto n = lower_ascii(h.first);
          return n == "authorization" || n == "cookie";
        });
      }
      // A 303 asks for the result to be fetched with GET, and a POST answered by 301 or 302 is
      // treated likewise. A 307 or 308 repeats method and body unchanged, as does a 301 for PUT.
      // Once the body is dropped its content type would describe nothing, so it goes too.
      if (s == 303 || ((s == 301 || s == 302) && method == "POST")) {
        method = method == "HEAD" ? "HEAD" : "GET";
        body.clear();
        std::erase_if(headers, [](const auto& h) { return lower_ascii(h.first) == "content-type"; });
      }
      url = *checked;
    }
  }

  // Setting a second URL on a handle that already has one resolves it against the first, so "/b"
  // on a page under "/a" gives "/b" on the same host. Schemes libcurl does not support are let
  // through the parsing, and the scope check that follows decides on the result.
  static Result<std::string> resolve(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    if (!u) return fail("the HTTP client could not start");
    std::string out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      char* text = nullptr;
      if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = text;
      curl_free(text);
    }
    curl_url_cleanup(u);
    if (out.empty()) return fail("Redirect refused: the new address cannot be read");
    return out;
  }
};

// A CA blob replaces libcurl's default roots instead of adding to them, so the system's roots have
// to be in the same text. The line break keeps the two parts apart if the file does not end with
// one. If the file cannot be read, just the extra CA remains.
std::string ca_bundle_with(const std::string& extra_pem) {
  std::ifstream roots("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
  std::ostringstream all;
  all << roots.rdbuf();
  return all.str() + "\n" + extra_pem;
}

HttpPlugin::HttpPlugin(HttpOptions options) : impl_(std::make_shared<Impl>()) {
  std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->options = std::move(options);
  if (impl_->options.extra_ca_pem) impl_->ca_blob = ca_bundle_with(*impl_->options.extra_ca_pem);
  // Started last, after the options and CA text are in place, because workers read them without a
  // lock. At least one is started even when 0 is configured, or queued requests would wait for
  // good. They take a plain pointer, since the destructor joins them before the Impl can go.
  for (unsigned i = 0; i < std::max(1u, impl_->options.workers); ++i)
    impl_->workers.emplace_back([impl = impl_.get()] { impl->work(); });
}

HttpPlugin::~HttpPlugin() {
  {
    // Cancelling comes before stopping, so running transfers end early and queued ones are
    // answered without being sent. Otherwise the joins below could wait for whole transfers.
    std::lock_guard lock(impl_->mu);
    for (auto& [rid, req] : impl_->requests) req->cancelled = true;
  }
  {
    std::lock_guard lock(impl_->pool_mu);
    impl_->stopping = true;
  }
  impl_->pool_cv.notify_all();
  for (auto& t : impl_->workers) t.join();
}

void HttpPlugin::window_destroyed(std::string_view owner) {
  std::lock_guard lock(impl_->mu);
  // The flag is set before the entry goes: a worker may still hold the request, and this is the
  // last chance to reach it through the table.
  std::erase_if(impl_->requests, [&](auto& entry) {
    if (entry.second->owner != owner) return false;
    entry.second->cancelled = true;
    return true;
  });
}

namespace {

// An argument error, as the bridge words it.
std::string bad_arg(std::string_view command, std::string_view key, std::string_view want) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
         std::string(want);
}

// The request `fetch` describes, checked against the caller's allow-list.
Result<std::shared_ptr<Request>> fetch_request(const json::Value& args, const std::string& owner,
                                               const std::vector<std::string>& scope, const HttpOptions& options) {
  const auto bad = [](std::string_view key, std::string_view want) { return fail(bad_arg("fetch", key, want)); };
  const json::Value& c =
      args.contains("clientConfig") && args["clientConfig"].is_object() ? args["clientConfig"] : args;
  auto req = std::make_shared<Request>();
  req->owner = owner;
  req->scope = scope;
  const auto url = c.find("url");
  if (url == c.end() || !url->is_string()) return bad("url", "a text");
  auto checked = check_http_scope(url->get_ref<const std::string&>(), scope);
  if (!checked) return fail("http.fetch: " + checked.error());
  // The address returned by the check is the one sent, not the page's own text, so what was
  // checked and what is requested are the same.
  req->url = *checked;
  req->method = "GET";
  if (auto m = c.find("method"); m != c.end() && !m->is_null()) {
    if (!m->is_string() || m->get_ref<const std::string&>().empty()) return bad("method", "a text");
    req->method = m->get<std::string>();
    // Methods are upper-cased first, so "post" is taken as "POST" and matches the comparisons in
    // `perform`. A name with a hyphen or a digit is refused.
    for (char& ch : req->method)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (req->method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
      return bad("method", "a method name");
  }
  if (auto h = c.find("headers"); h != c.end() && !h->is_null()) {
    if (!h->is_array()) return bad("headers", "a list of [name, value]");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return bad("headers", "a list of [name, value]");
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      // A colon in the name would shift the point where name and value are split, so the header
      // sent would not be the one checked just below.
      if (name.empty() || !valid_header_text(name) || !valid_header_text(value) || name.find(':') != std::string::npos)
        return bad("headers", "header names and values without line breaks");
      if (forbidden_header(name)) return fail("http.fetch: the header " + name + " may not be set");
      req->headers.emplace_back(name, value);
    }
  }
  if (auto b = c.find("bodyBase64"); b != c.end() && !b->is_null()) {
    if (!b->is_string()) return bad("bodyBase64", "a base64 text");
    auto bytes = base64_decode(b->get_ref<const std::string&>());
    if (!bytes) return bad("bodyBase64", "a base64 text");
    req->body = std::move(*bytes);
  }
  req->timeout = options.default_timeout;
  if (auto t = c.find("timeoutMs"); t != c.end() && !t->is_null()) {
    // Values below 1 are refused because they would be cut to 0 milliseconds, which libcurl takes
    // as no limit at all.
    if (!t->is_number() || t->get<double>() < 1) return bad("timeoutMs", "a positive number");
    // Any page number is a valid limit; past about 24 days it is no limit
    // that matters, and a larger one would not fit the client's own type.
    constexpr double kLongestMs = 2147483647.0;
    req->timeout = std::chrono::milliseconds(static_cast<long long>(std::min(t->get<double>(), kLongestMs)));
  }
  return req;
}

}  // namespace

void HttpPlugin::Impl::fetch(const json::Value& args, const std::string& owner, const std::vector<std::string>& scope,
                             shell::Reply& reply) {
  // Validation needs no shared state and runs before the lock. A refused request uses up no number
  // and leaves nothing in the table.
  auto req = fetch_request(args, owner, scope, options);
  if (!req) return reply.error(req.error());
  std::lock_guard lock(mu);
  const auto rid = next_rid++;
  requests.emplace(rid, std::move(*req));
  reply.ok(rid);
}

void HttpPlugin::Impl::fetch_send(const std::shared_ptr<Impl>& self, const std::shared_ptr<Request>& req,
                                  std::uint64_t rid, shell::Reply& reply) {
  {
    std::lock_guard lock(self->mu);
    if (req->sent) return reply.error("http.fetch_send: the request was already sent");
    req->sent = true;
  }
  // std::function needs a copyable job and the reply can just be moved, so it is put behind a
  // shared pointer. From here on the caller's own reply is empty, and the job has to answer.
  auto pending = std::make_shared<shell::Reply>(std::move(reply));
  std::weak_ptr<Impl> weak = self;
  self->post([weak, req, rid, pending] {
    auto impl = weak.lock();
    if (!impl) return;  // the pending reply rejects on its own
    // Covers a cancel that came while the job waited in the queue: nothing is sent and the entry
    // is removed here.
    if (req->cancelled) {
      impl->forget(rid);
      return pending->error("Request cancelled");
    }
    auto out = impl->send(*req);
    if (!out) {
      impl->forget(rid);
      return pending->error(out.error());
    }
    (*out)["rid"] = rid;
    // On success the entry stays in the table, holding the body until it is read, cancelled, or
    // the window goes.
    pending->ok(*out);
  });
}

void HttpPlugin::Impl::fetch_read_body(const std::shared_ptr<Request>& req, std::uint64_t rid, shell::Reply& reply) {
  std::optional<std::string> body;
  {
    std::lock_guard lock(mu);
    body = std::move(req->response_body);
    // Moving from an optional leaves it engaged with an emptied text, so without the reset a
    // second read could succeed with an empty body.
    req->response_body.reset();
  }
  if (!body) return reply.error("http.fetch_read_body: the request has no body to read");
  // Runs after the block above has released the mutex, because `forget` takes the same one and it
  // cannot be locked twice by one thread.
  forget(rid);
  reply.ok(base64_encode(*body));
}

void HttpPlugin::Impl::fetch_cancel(const std::shared_ptr<Request>& req, std::uint64_t rid, bool body,
                                    shell::Reply& reply) {
  // Set before the entry is dropped, so a worker that already holds the request sees it.
  req->cancelled = true;
  // A request on its way is answered "Request cancelled" by its worker.
  if (body || !req->sent) forget(rid);
  reply.ok(nullptr);
}

void HttpPlugin::call(std::string_view command, const json::Value& args, const std::string& owner,
                      const std::vector<std::string>& scope, shell::Reply& reply) {
  if (command == "fetch") return impl_->fetch(args, owner, scope, reply);
  // Every other command works on a request `fetch` made; a granted command
  // this build does not have still names a request first.
  auto req = impl_->find(args);
  if (!req) return reply.error("http." + std::string(command) + ": no request with that rid");
  // The lookup has already shown that `rid` is present and unsigned, so it can be read directly.
  const auto rid = args["rid"].get<std::uint64_t>();
  if (command == "fetch_send") return Impl::fetch_send(impl_, req, rid, reply);
  if (command == "fetch_read_body") return impl_->fetch_read_body(req, rid, reply);
  if (command == "fetch_cancel" || command == "fetch_cancel_body")
    return impl_->fetch_cancel(req, rid, command == "fetch_cancel_body", reply);
  reply.error("http." + std::string(command) + ": not available in this build");
}

}  // namespace zr::plugins
