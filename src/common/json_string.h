#pragma once
// Writes one JSON string the way the canonical writer does: the short escapes
// for '"', '\\', BS, TAB, LF, FF and CR, "\u00xx" in lower case for the other
// characters below U+0020, everything else (also '/' and U+007F up) as it is.
// A template over the output, so that texts holding secrets can be written
// straight into a wiping buffer without a clear-text copy on the way.

#include <string_view>

namespace zr::json {

template <class Out>
void append_json_string(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0x0F]);
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

}  // namespace zr::json
