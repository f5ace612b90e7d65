/*
 * Answers the image requests of the app's windows. The handler turns away other windows at once
 * and otherwise starts a coroutine on the scheme's executor. That coroutine awaits the pipeline's
 * lookup and hands its outcome to image_answer, whose response goes to the responder.
 */
#include "small_images/image_scheme.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <utility>

#include "commands/window_rules.h"

namespace zr::small_images {
namespace {

shell::SchemeResponse status_only(int status) { return shell::SchemeResponse{status, "", "", {}}; }

}  // namespace

shell::SchemeResponse image_answer(const Result<CachedImage, ImageServeError>& outcome) noexcept {
  try {
    // A failed lookup keeps nothing but its status code.
    if (!outcome) return status_only(image_serve_status(outcome.error()));
    shell::SchemeResponse out;
    out.status = 200;
    // The shell sends the media type first, then these in their order.
    out.content_type = std::string(outcome->content_type);
    out.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", IMAGE_CACHE_CONTROL}};
    out.body.assign(outcome->bytes.begin(), outcome->bytes.end());
    return out;
  } catch (...) {
    return status_only(500);
  }
}

boost::asio::awaitable<void> image_protocol_respond(std::string path, std::shared_ptr<const ImagePipelineDeps> deps,
                                                    shell::SchemeResponder responder) {
  // A starting value that the lookup's result overwrites; when the lookup throws, the answer is a
  // plain 500 and this is not read.
  Result<CachedImage, ImageServeError> outcome = fail(ImageServeError::Upstream);
  try {
    auto lookup = serve_cached_image(std::move(path), std::move(deps));
    outcome = co_await std::move(lookup);
  } catch (...) {
    responder.respond(status_only(500));
    co_return;
  }
  responder.respond(image_answer(outcome));
}

void image_protocol_handler(const ImageScheme& scheme, const shell::SchemeRequest& request,
                            const shell::SchemeResponder& responder) {
  if (request.label != "main" && !rules::is_market_window(request.label)) {
    responder.respond(status_only(403));
    return;
  }
  try {
    // The task owns copies of the path, the pipeline pointer and the responder, because the
    // handler returns without waiting and its reference parameters may be gone when the task runs.
    auto task = [path = request.path, deps = scheme.pipeline, responder]() {
      return image_protocol_respond(path, deps, responder);
    };
    boost::asio::co_spawn(scheme.io, std::move(task), boost::asio::detached);
  } catch (...) {
    responder.respond(status_only(500));
  }
}

}  // namespace zr::small_images
