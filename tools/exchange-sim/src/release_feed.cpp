/*
 * Serves an update feed from one ReleaseFeed and lets a test change what it offers.
 * release_control replaces the offer or the blocked list, and release_answer serves whatever is
 * there at that moment, counting requests as it goes. The description is rebuilt and its package
 * signed again on each successful request, so it follows the current offer. Keys are made with the
 * ReleaseFeed and are left alone by both handlers.
 */
#include "release_feed.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "common/json.h"

namespace zr::sim {

namespace {

// The explicit length keeps zero bytes, which keys and signatures may well contain.
std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The index is tested before it is decremented, so the unsigned counter stops after 0 without
// wrapping into the body. An id stored as 01 02 03 04 05 06 07 08 gives "0807060504030201".
std::string hex_id(const ReleaseKey& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Shown most significant byte first, as the key files do.
  for (std::size_t i = key.id.size(); i-- > 0;) {
    out.push_back(kHex[key.id[i] >> 4]);
    out.push_back(kHex[key.id[i] & 15]);
  }
  return out;
}

// Both the advertised address and the request match in release_answer come from here, so they
// cannot drift apart. Setting `url_version` changes the path while the description still states
// `version`.
std::string package_path_of(const ReleaseOffer& o) {
  return "/releases/download/v" + (o.url_version.empty() ? o.version : o.url_version) + "/" + o.file;
}

Json feed_json(const ReleaseFeed& feed) {
  const ReleaseOffer& o = feed.offer;
  // The signature carries the signer's own id too, so with `other_key` both the id and the
  // signature differ from those of the main key.
  const ReleaseKey& signer = o.other_key ? feed.other_key : feed.key;
  const std::string comment = "timestamp:1765000000\tfile:" + o.file;
  Json j = {{"version", o.version},
            {"notes", "Release " + o.version},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms", Json::object()}};
  if (o.critical) j["critical"] = true;
  // Without the platform entry "platforms" stays an empty object, and nothing is signed.
  if (o.platform)
    j["platforms"]["linux-x86_64"] = {{"signature", zr::base64_encode(sign_release_package(signer, o.bytes, comment))},
                                      {"url", "https://localhost:" + std::to_string(feed.port) + package_path_of(o)}};
  return j;
}

}  // namespace

ReleaseKey make_release_key() {
  // sodium_init may be called repeatedly: it returns 1 when already set up and a negative value
  // only on failure. ReleaseFeed calls this from its member initializers, once per key.
  if (sodium_init() < 0) std::abort();
  ReleaseKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

std::string release_public_key_file(const ReleaseKey& key) {
  // The raw record is 2 + 8 + 32 = 42 bytes: algorithm mark, key id, public key. That encodes to
  // 56 base64 characters with no padding.
  std::string raw = "Ed" + bytes_of(key.id.data(), key.id.size()) + bytes_of(key.public_key.data(), 32);
  return "untrusted comment: minisign public key " + hex_id(key) + "\n" + zr::base64_encode(raw) + "\n";
}

std::string sign_release_package(const ReleaseKey& key, std::string_view bytes, std::string_view trusted_comment) {
  unsigned char hash[64];
  // The package is hashed to 64 bytes and the hash is signed, not the package itself. The "ED"
  // mark below tells a minisign verifier to do the same; "Ed" would mean a signature over the raw
  // bytes.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, hash, sizeof hash, key.secret_key.data());
  const std::string sig_bytes = bytes_of(sig, 64);
  // The second signature covers the first signature's 64 bytes followed by the comment, in that
  // order. This ties the comment to this one package: a changed comment or a swapped signature
  // fails the check.
  const std::string signed_comment = sig_bytes + std::string(trusted_comment);
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), key.secret_key.data());
  return "untrusted comment: signature from the release key\n" +
         zr::base64_encode("ED" + bytes_of(key.id.data(), key.id.size()) + sig_bytes) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + zr::base64_encode(bytes_of(global, 64)) + "\n";
}

// `chunk_ms` is written only on the package route, so the caller must give it a starting value.
HttpAnswer release_answer(ReleaseFeed& feed, const HttpRequest& r, int& chunk_ms) {
  if (r.method != "GET") return error_answer(405, "only GET");
  if (r.path == "/releases/latest/download/latest.json") {
    // Counted before the status check, so requests answered with a set failure count too.
    ++feed.feed_requests;
    if (feed.offer.feed_status != 200) return error_answer(feed.offer.feed_status, "release feed failure");
    return json_answer(200, feed_json(feed));
  }
  // Only the current offer's path matches; after a new offer with another version or file name,
  // the earlier path answers 404.
  if (r.path == package_path_of(feed.offer)) {
    ++feed.package_requests;
    chunk_ms = feed.offer.chunk_ms;
    HttpAnswer a;
    a.body = feed.offer.bytes;
    a.headers = {{"Content-Type", "application/octet-stream"}};
    return a;
  }
  if (r.path == kBlockedVersionsPath) {
    ++feed.list_requests;
    return json_answer(200, {{"platforms", feed.blocked}});
  }
  return error_answer(404, "no such release file");
}

// GET and DELETE on /releases are handled before the body is parsed, as they need none. Any other
// request must carry a JSON object, so an unknown route with a bad body gets 400, not 404.
HttpAnswer release_control(ReleaseFeed& feed, const HttpRequest& r) {
  if (r.method == "GET" && r.path == "/releases")
    return json_answer(200, {{"feed_requests", feed.feed_requests},
                             {"package_requests", feed.package_requests},
                             {"list_requests", feed.list_requests},
                             {"version", feed.offer.version}});
  if (r.method == "DELETE" && r.path == "/releases") {
    // The request counters, keys and port survive a reset.
    feed.offer = ReleaseOffer{};
    feed.blocked = Json::object();
    return json_answer(200, Json::object());
  }
  auto j = zr::json::parse_strict(r.body);
  if (!j || !j->is_object()) return error_answer(400, "expected a JSON object");
  if (r.method == "POST" && r.path == "/releases/blocked") {
    const auto p = j->find("platforms");
    if (p == j->end() || !p->is_object()) return error_answer(422, "platforms: expected an object");
    feed.blocked = *p;
    return json_answer(200, Json::object());
  }
  if (r.method != "POST" || r.path != "/releases") return error_answer(404, "no such release control");
  // Starts from the defaults, not from the current offer, and is moved into the feed only after
  // the last check. A refused request therefore leaves the old offer in place.
  ReleaseOffer next;
  std::string bad;
  // A missing key keeps the default, while a null or other wrong type sets `bad`. Reading goes on
  // after an error, so with several bad fields the last one read is reported.
  const auto text = [&](const char* key, std::string& out) {
    const auto it = j->find(key);
    if (it == j->end()) return;
    if (!it->is_string())
      bad = std::string(key) + ": expected a text";
    else
      out = it->get<std::string>();
  };
  const auto flag = [&](const char* key, bool& out) {
    const auto it = j->find(key);
    if (it == j->end()) return;
    if (!it->is_boolean())
      bad = std::string(key) + ": expected true or false";
    else
      out = it->get<bool>();
  };
  const auto number = [&](const char* key, int& out) {
    const auto it = j->find(key);
    if (it == j->end()) return;
    if (!it->is_number_integer())
      bad = std::string(key) + ": expected a whole number";
    else
      out = it->get<int>();
  };
  std::string package_base64, package_path;
  text("version", next.version);
  text("file", next.file);
  text("url_version", next.url_version);
  text("package_base64", package_base64);
  text("package_path", package_path);
  flag("critical", next.critical);
  flag("other_key", next.other_key);
  flag("platform", next.platform);
  number("chunk_ms", next.chunk_ms);
  number("feed_status", next.feed_status);
  if (!bad.empty()) return error_answer(422, bad);
  // Inline bytes win over a path when both are given. With neither, the package is empty.
  if (!package_base64.empty()) {
    auto bytes = zr::base64_decode(package_base64);
    if (!bytes) return error_answer(422, "package_base64: not base64");
    next.bytes = std::move(*bytes);
  } else if (!package_path.empty()) {
    // The file is read now, so later changes to it do not reach the offer. Binary mode keeps the
    // bytes exact for signing.
    std::ifstream in(package_path, std::ios::binary);
    if (!in) return error_answer(422, "package_path: cannot read the file");
    std::ostringstream all;
    all << in.rdbuf();
    next.bytes = all.str();
  }
  // The name becomes the last segment of the download path, so it may not hold a slash.
  if (next.file.empty() || next.file.find('/') != std::string::npos)
    return error_answer(422, "file: expected a file name");
  if (next.chunk_ms < 0 || next.chunk_ms > 10'000) return error_answer(422, "chunk_ms: expected 0 to 10000");
  if (next.feed_status < 200 || next.feed_status > 599)
    return error_answer(422, "feed_status: expected an HTTP status");
  feed.offer = std::move(next);
  return json_answer(200, {{"version", feed.offer.version}});
}

}  // namespace zr::sim
