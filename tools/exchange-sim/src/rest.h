#pragma once
// REST answers of the gamma API and the CLOB's public reads, as pure
// functions of the exchange state, so they test without sockets.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exchange.h"

namespace zr::sim {

struct HttpRequest {
  std::string method;
  std::string path;                                        // decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order, repeats kept
  std::string body;
  std::string origin;                                        // Origin header, or empty
  std::string request_headers;                               // Access-Control-Request-Headers, or empty
  std::vector<std::pair<std::string, std::string>> headers;  // every header, as received

  std::vector<std::string> all(const std::string& key) const;
  const std::string* first(const std::string& key) const;
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent in chunks, with no length declared.
  bool chunked = false;
  // When set: only a head declaring this length goes out, then the connection closes.
  std::uint64_t declared_only = 0;
  // When set: the head declares the whole body, only its first half goes out, then the connection closes.
  bool truncated = false;
  // When set: the head declares the whole body, which then goes out in
  // pieces this many milliseconds apart.
  int paced_ms = 0;
};

// Splits "path?query" and percent-decodes both; fails on bad escapes.
Result<HttpRequest> parse_target(std::string method, std::string_view target, std::string body);

// ASCII lower case (addresses, header names, hex).
std::string lower(std::string s);

HttpAnswer json_answer(int status, const Json& body);
HttpAnswer error_answer(int status, const std::string& text);

HttpAnswer gamma_answer(const Exchange& x, const HttpRequest& r);
HttpAnswer clob_answer(const Exchange& x, const HttpRequest& r);

// Page cursors of the CLOB: the decimal offset in base64, "MA==" first and
// "LTE=" (-1) past the end.
std::string clob_cursor(long offset);
Result<long> clob_offset(const std::string& cursor);

// Cross-origin rules for the page's own fetches: an admitted origin is
// echoed back; a preflight from any other origin is refused.
bool is_preflight(const HttpRequest& r);
HttpAnswer preflight_answer(const Scenario& s, const HttpRequest& r);
void add_cors(const Scenario& s, const HttpRequest& r, HttpAnswer& a);

}  // namespace zr::sim
