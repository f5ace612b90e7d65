#pragma once
// The exchange's image-upload storage as the back end's image cache fetches
// it: pictures of every kind the cache takes, made at start, and the answers
// it must refuse (failures, redirect chains, pages, oversized bodies).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rest.h"

namespace zr::sim {

// The storage's sim name (the run's certificate carries it; the back end
// reaches it through connect-to).
inline constexpr const char* kImageStorageHost = "images.zentavrill.test";
// The cache's download limit; the storage's bodies straddle it.
inline constexpr std::uint64_t kImageLimitBytes = 25'165'824;

struct ImagePictures {
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> (media type, bytes)
};

// Opaque and transparent PNG, JPEG, GIF and WebP, plus a 1000x500 PNG.
ImagePictures make_image_pictures();

// The answer to one GET. A body that is only declared (no byte follows) or
// streamed in chunks is marked on the answer for the server to send so.
HttpAnswer image_storage_answer(const ImagePictures& pictures, const HttpRequest& r);

}  // namespace zr::sim
