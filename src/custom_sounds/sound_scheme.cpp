#include "custom_sounds/sound_scheme.h"

#include <algorithm>

namespace zr::sounds {

namespace {

// The id is what lies between the leading slashes and the first dot; the
// extension in the address is not trusted, the record's own is served.
std::string_view id_from_path(std::string_view path) {
  path = path.substr(0, path.find('?'));
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  return path.substr(0, path.find('.'));
}

}  // namespace

std::vector<std::string> app_page_origins(rules::PageTrust trust) {
  // The dev server's port is the window rules' own: a candidate they do not
  // trust is left out.
  const std::string candidates[] = {std::string(shell::kPageScheme) + "://" + std::string(shell::kPageHost),
                                    "http://localhost:5173", "http://127.0.0.1:5173"};
  std::vector<std::string> out;
  for (const auto& origin : candidates)
    if (rules::is_trusted_app_url(origin, trust)) out.push_back(origin);
  return out;
}

void sound_protocol_handler(SoundStore& store, const std::vector<std::string>& origins, const SoundRequest& request,
                            SoundResponder& responder) noexcept {
  int status = 500;
  Headers headers;
  std::string body;
  try {
    if (!is_sound_window(request.label)) {
      status = 403;
    } else {
      const std::string_view id = id_from_path(request.path);
      // Granted only to an origin equal byte for byte to one of our own pages.
      const bool echo_origin =
          request.origin && std::find(origins.begin(), origins.end(), *request.origin) != origins.end();
      // The read runs under the index lock on the calling thread. It is
      // bounded (one file of at most 512 KiB), and holding the lock keeps a
      // put or delete from changing the file under the read.
      auto served = is_valid_sound_id(id) ? store.read_sound(id) : std::nullopt;
      if (!served) {
        status = 404;
      } else {
        headers = {{"Content-Type", served->mime},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Vary", "Origin"},
                   {"Cache-Control", "no-cache"}};
        if (echo_origin) headers.emplace_back("Access-Control-Allow-Origin", *request.origin);
        body = std::move(served->body);
        status = 200;
      }
    }
  } catch (...) {
    status = 500;
    headers.clear();
    body.clear();
  }
  try {
    responder.respond(status, std::move(headers), std::move(body));
  } catch (...) {
    // A responder that throws has no answer to give: nothing more can be done.
  }
}

shell::SchemeResponse serve_sound_request(SoundStore& store, const std::vector<std::string>& origins,
                                          const SoundRequest& request) {
  struct Collect final : SoundResponder {
    shell::SchemeResponse out;
    void respond(int status, Headers headers, std::string body) override {
      out.status = status;
      out.body = std::move(body);
      for (auto& header : headers) {
        if (header.first == "Content-Type")
          out.content_type = std::move(header.second);
        else
          out.headers.push_back(std::move(header));
      }
    }
  } collect;
  sound_protocol_handler(store, origins, request, collect);
  return std::move(collect.out);
}

}  // namespace zr::sounds
