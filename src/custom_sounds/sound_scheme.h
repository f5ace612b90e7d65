#pragma once
// The zvsound scheme: a window's page plays a stored sound by loading
// zvsound://…/<id>.<ext>. Only reads the store.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/window_rules.h"
#include "custom_sounds/sound_store.h"
#include "shell/app.h"

namespace zr::sounds {

struct SoundRequest {
  std::string label;                  // the window whose page asked
  std::string path;                   // of the request URI; a query after it is ignored
  std::optional<std::string> origin;  // the Origin header, when sent
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Receives the one answer of a request.
class SoundResponder {
 public:
  virtual ~SoundResponder() = default;
  virtual void respond(int status, Headers headers, std::string body) = 0;
};

// The origins of the application's own pages, the only ones a sound answer
// grants to: the page scheme's origin, and in a build that trusts the
// interface's dev server, that server's origins.
std::vector<std::string> app_page_origins(rules::PageTrust trust);

// Answers exactly once before it returns: 200 with the file, 403 for a window
// that is neither main nor a market window, 404 for anything not found, 500
// when the answer cannot be put together; the failures have no body and no
// headers.
void sound_protocol_handler(SoundStore& store, const std::vector<std::string>& origins, const SoundRequest& request,
                            SoundResponder& responder) noexcept;

// The handler's answer in the shell's scheme form: the media type goes in
// `content_type` (the shell sends it first), the other headers follow in
// their order.
shell::SchemeResponse serve_sound_request(SoundStore& store, const std::vector<std::string>& origins,
                                          const SoundRequest& request);

}  // namespace zr::sounds
