#pragma once
// The maker's release feed as the updater reads it: the latest release's
// description, its signed packages, and the blocked-versions list. Every run
// signs with a key of its own; its public-key file goes into the run folder
// for a sim build to trust. Knobs come through the control port.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rest.h"

namespace zr::sim {

struct ReleaseKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
};

ReleaseKey make_release_key();

// The two-line public-key file.
std::string release_public_key_file(const ReleaseKey& key);

// The four-line signature file of `bytes`: the prehashed Ed25519 signature,
// then the trusted comment and its own signature.
std::string sign_release_package(const ReleaseKey& key, std::string_view bytes, std::string_view trusted_comment);

// What the feed offers. The default is the running 2.0.51: no update.
struct ReleaseOffer {
  std::string version = "2.0.51";
  std::string file = "zentavrill-ridivedaza";
  std::string bytes;
  bool critical = false;
  bool other_key = false;   // signed with a second key the app does not trust
  std::string url_version;  // the version named in the download path; empty: `version`
  bool platform = true;     // the feed lists the "linux-x86_64" entry
  int chunk_ms = 0;         // the package goes out in pieces this far apart
  int feed_status = 200;    // another status: the feed answers it with an error body
};

struct ReleaseFeed {
  ReleaseKey key = make_release_key();
  ReleaseKey other_key = make_release_key();
  ReleaseOffer offer;
  Json blocked = Json::object();  // platform key -> version patterns
  int port = 0;                   // the service's own, for the package addresses
  int feed_requests = 0;
  int package_requests = 0;
  int list_requests = 0;
};

// The blocked-versions list's path on this service (the gist account's folder).
inline constexpr const char* kBlockedVersionsPath = "/zentavrill/blocked-versions.json";

// The answer to one request of the release service; `chunk_ms` is set when
// the body is to go out in paced pieces.
HttpAnswer release_answer(ReleaseFeed& feed, const HttpRequest& r, int& chunk_ms);

// Control port: POST /releases {version?, file?, package_path? | package_base64?, critical?,
// other_key?, url_version?, platform?, chunk_ms?, feed_status?} (fields left out keep the
// default), DELETE /releases, POST /releases/blocked {platforms}, GET /releases.
HttpAnswer release_control(ReleaseFeed& feed, const HttpRequest& r);

}  // namespace zr::sim
