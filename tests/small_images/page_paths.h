#pragma once
// The image-scheme path a page sends for a picture: the size, then the
// picture's address percent-encoded as one component (as encodeURIComponent).

#include <cctype>
#include <string>
#include <string_view>

namespace zr::small_images::test_paths {

inline std::string image_path(int size, std::string_view url) {
  static constexpr const char* hex = "0123456789ABCDEF";
  std::string out = "/" + std::to_string(size) + "/";
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' ||
        c == '(' || c == ')') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace zr::small_images::test_paths
