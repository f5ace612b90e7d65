#pragma once
// The zvimg scheme: a window's page loads zvimg://localhost/<size>/<image
// address> and gets a small thumbnail of that picture, kept on disk.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "common/async/awaitable.h"
#include "common/result.h"
#include "shell/app.h"
#include "small_images/image_pipeline.h"

namespace zr::small_images {

// Seven days, and no revalidation within them.
inline constexpr const char* IMAGE_CACHE_CONTROL = "max-age=604800, immutable";

struct ImageScheme {
  boost::asio::any_io_executor io;  // where each request's task runs
  std::shared_ptr<const ImagePipelineDeps> pipeline;
};

// The answer to a lookup: 200 with the thumbnail and exactly its media type,
// "nosniff" and the cache lifetime; a failure's status with no header and no
// body; 500 when the answer cannot be put together.
shell::SchemeResponse image_answer(const Result<CachedImage, ImageServeError>& outcome) noexcept;

// The task of one request: the lookup, then exactly one answer.
boost::asio::awaitable<void> image_protocol_respond(std::string path, std::shared_ptr<const ImagePipelineDeps> deps,
                                                    shell::SchemeResponder responder);

// Called for every request of every window where the view delivers it.
// Windows other than main and the market windows get 403 at once; any other
// request becomes a task on `scheme.io`, and this returns without waiting.
void image_protocol_handler(const ImageScheme& scheme, const shell::SchemeRequest& request,
                            const shell::SchemeResponder& responder);

}  // namespace zr::small_images
