#pragma once
// The zvsound scheme over WebKitGTK: reads the path and Origin of a scheme
// request and answers it with the status, headers and body the handler gives.

#include <string>
#include <vector>

#include "custom_sounds/sound_scheme.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace zr::sounds {

// `label` is the window of the web view that made the request. Main thread.
void answer_webkit_sound_request(WebKitURISchemeRequest* request, std::string label, SoundStore& store,
                                 const std::vector<std::string>& origins);

}  // namespace zr::sounds
