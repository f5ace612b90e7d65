/*
 * Carries one WebKitGTK scheme request to sound_protocol_handler and its answer back. The label,
 * path and Origin are copied into a SoundRequest, and the responder turns the handler's status,
 * headers and body into a WebKit response that finishes the request.
 */
#include "custom_sounds/webkit_sound_scheme.h"

#include <webkit2/webkit2.h>

#include "shell/gtk_ptr.h"

namespace zr::sounds {

namespace {

class WebKitResponder final : public SoundResponder {
 public:
  explicit WebKitResponder(WebKitURISchemeRequest* request) : request_(request) {}

  void respond(int status, Headers headers, std::string body) override {
    // The stream owns the bytes and frees them when WebKit is done with them.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    shell::gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so the bytes outlive this release.
    g_bytes_unref(bytes);
    shell::gobject_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      // WebKit takes the content type through its own setter, so this header is set there as well
      // as in the list. The name is matched with exact case.
      if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
      soup_message_headers_append(list, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(),
                                                list);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request_, response.get());
  }

 private:
  // Borrowed: no reference is taken or released here.
  WebKitURISchemeRequest* request_;
};

}  // namespace

void answer_webkit_sound_request(WebKitURISchemeRequest* request, std::string label, SoundStore& store,
                                 const std::vector<std::string>& origins) {
  SoundRequest req;
  req.label = std::move(label);
  if (const gchar* path = webkit_uri_scheme_request_get_path(request)) req.path = path;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) req.origin = origin;
  // The responder lives on this stack frame, so the handler must answer before it returns and must
  // not keep it.
  WebKitResponder responder(request);
  sound_protocol_handler(store, origins, req, responder);
}

}  // namespace zr::sounds
